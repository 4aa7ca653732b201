#pragma once

// Small layouts written as text for the command-line tests, so every run loads its layout
// through the same reader the program uses. The directory they go to, and the whole-file reads
// and writes, are tests/support's.

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/TempDir.h"

namespace kelo::test {

// One "ssx" entry. Points are absolute here: the line's position is its start, so the file's
// start is (0, 0, 0) and its end and pause point are relative to that. The frame matters only
// to the drawing and to clicks: it reaches from the start over the line's extent plus 0.6.
struct LineSpec {
  std::string name;
  double x0, y0, x1, y1;     // from (x0, y0) to (x1, y1), scene units
  double speed = 1.0;        // scene units per second
  bool running = true;       // "static"
  bool onlyOne = false;
  double pauseX = 0, pauseY = 0, pauseTime = 0;  // absolute pause point; time 0: none
};

struct BasketSpec {
  double x, y;
  double size = 0.4;
  int id = 1;
};

inline std::string Number(double value) {
  std::ostringstream out;
  out.precision(17);
  out << value;
  return out.str();
}

inline std::string Point(double x, double y) { return R"({"x": )" + Number(x) + R"(, "y": )" + Number(y) + R"(, "z": 0})"; }

// A layout of a width x height scene drawn at (30, 80), with the lines and baskets given.
inline std::string LayoutText(double width, double height, const std::vector<LineSpec>& lines,
                              const std::vector<BasketSpec>& baskets, const std::string& caption = "cli test") {
  std::string text = R"({ "window": { "name": ")" + caption +
                     R"(", "margin": {"x": 80, "y": 150}, "position": {"x": 30, "y": 80}, "area": {"x": )" +
                     Number(width) + R"(, "y": )" + Number(height) + R"(}, "showline": 2 },)" + "\n  \"ssx\": [";
  for (size_t i = 0; i < lines.size(); ++i) {
    const LineSpec& line = lines[i];
    text += i == 0 ? "\n    " : ",\n    ";
    text += R"({ "name": ")" + line.name + R"(", "position": )" + Point(line.x0, line.y0) +
            R"(, "size": )" + Point(std::abs(line.x1 - line.x0) + 0.6, std::abs(line.y1 - line.y0) + 0.6) +
            R"(, "start": )" + Point(0, 0) + R"(, "end": )" + Point(line.x1 - line.x0, line.y1 - line.y0);
    if (line.pauseTime > 0) {
      text += R"(, "pause": { "position": )" + Point(line.pauseX - line.x0, line.pauseY - line.y0) +
              R"(, "time": )" + Number(line.pauseTime) + " }";
    }
    text += std::string(R"(, "static": )") + (line.running ? "true" : "false") + R"(, "frame": true, "onlyone": )" +
            (line.onlyOne ? "true" : "false") + R"(, "speed": )" + Number(line.speed) + R"(, "order": )" +
            std::to_string(i + 1) + " }";
  }
  text += "\n  ],\n  \"lk\": [";
  for (size_t i = 0; i < baskets.size(); ++i) {
    const BasketSpec& basket = baskets[i];
    text += i == 0 ? "\n    " : ",\n    ";
    text += R"({ "position": )" + Point(basket.x, basket.y) + R"(, "size": )" + Number(basket.size) +
            R"(, "id": )" + std::to_string(basket.id) + " }";
  }
  text += "\n  ]\n}\n";
  return text;
}

}  // namespace kelo::test
