#pragma once

// Helpers of the command-line tests: a directory of the test's own, whole-file reads and
// writes, and small layouts written as text, so every run loads its layout through the same
// reader the program uses.

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

namespace kelo::test {

// A fresh directory, removed with everything in it when the test ends.
class TempDirectory {
 public:
  TempDirectory() {
    std::random_device random;
    path_ = std::filesystem::temp_directory_path() /
            ("kelo_cli_test_" + std::to_string(random()) + "_" + std::to_string(random()));
    std::filesystem::create_directories(path_);
  }
  ~TempDirectory() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  TempDirectory(const TempDirectory&) = delete;
  TempDirectory& operator=(const TempDirectory&) = delete;

  const std::filesystem::path& Path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

  // The names in the directory, sorted: what a run left behind.
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(path_)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

 private:
  std::filesystem::path path_;
};

inline void WriteFile(const std::filesystem::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
}

inline std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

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
