/*
 * Builds synthetic scenes for measurements and writes a scene out as configuration text. Both
 * generators clear the lines, baskets and last drawn positions, add lines in groups of four and
 * place baskets by interpolating along each line. One engine seeded from the parameters passes
 * through the lines in order, so the seed fixes speeds, gates and pauses. The text writer only
 * reads the scene.
 */
#include "bench/LayoutGenerator.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>

namespace kelo {
namespace {

constexpr double kCell = 1.0;    // scene units per grid cell
constexpr double kSide = 0.8;    // length of each line of a group
constexpr double kInset = 0.1;   // gap between a cell's border and its group

struct Segment {
  Point3 from;
  Point3 to;
};

// Four segments, each starting where the one before ends. A loop closes on its start; a
// chain zigzags down and right and stops.
void GroupSegments(bool loop, Segment (&out)[4]) {
  const Point3 a{kInset, kInset, 0.0};
  const Point3 b{kInset + kSide, kInset, 0.0};
  const Point3 c{kInset + kSide, kInset + kSide, 0.0};
  const Point3 d{kInset, kInset + kSide, 0.0};
  if (loop) {
    out[0] = {a, b};
    out[1] = {b, c};
    out[2] = {c, d};
    out[3] = {d, a};
    return;
  }
  // Corners lie at 0.1, 0.5 and 0.9, so a chain's lines are 0.4 long against 0.8 in a loop.
  const double step = kSide / 2.0;
  const Point3 p0{kInset, kInset, 0.0};
  const Point3 p1{kInset + step, kInset, 0.0};
  const Point3 p2{kInset + step, kInset + step, 0.0};
  const Point3 p3{kInset + 2 * step, kInset + step, 0.0};
  const Point3 p4{kInset + 2 * step, kInset + 2 * step, 0.0};
  out[0] = {p0, p1};
  out[1] = {p1, p2};
  out[2] = {p2, p3};
  out[3] = {p3, p4};
}

// Takes exactly three numbers from the engine per line, whatever they turn out to be; adding,
// dropping or reordering a draw changes the lines that follow for the same seed. Remainders of the
// bare engine repeat everywhere, since the standard fixes its sequence, while library
// distributions may differ.
ConveyorLine MakeLine(const Point3& origin, const Segment& segment, int index, std::mt19937& random) {
  ConveyorLine line;
  line.position = origin;
  line.start = segment.from;
  line.end = segment.to;
  line.size = {kCell, kCell, 0.0};
  // Both generators add lines in fours and index counts over the whole scene, so this marks the
  // first line of each group: 0, 4, 8.
  line.frame = index % 4 == 0 ? 1 : 0;
  line.active = 1;
  line.running = 1;
  line.onlyOne = random() % 3 == 0 ? 1 : 0;
  if (random() % 5 == 0) {
    line.pausePosition = {(segment.from.x + segment.to.x) / 2, (segment.from.y + segment.to.y) / 2, 0.0};
    line.pauseTime = 0.2;
  }
  line.speed = 0.3 + 0.1 * static_cast<double>(random() % 5);
  line.order = index;
  // Not "L" + number: GCC 12 warns falsely (its bug 105651) about that at -O3.
  line.name = std::to_string(index + 1);
  line.name.insert(line.name.begin(), 'L');
  return line;
}

// Turns a share of a line into scene coordinates; start and end are relative to the line's
// position. For a line at x 2 running from 0.1 to 0.9, a fraction of 0.5 gives 2 + 0.1 + 0.4 =
// 2.5.
Point3 Along(const ConveyorLine& line, double fraction) {
  const auto at = [&](double p, double s, double e) { return p + s + (e - s) * fraction; };
  return {at(line.position.x, line.start.x, line.end.x), at(line.position.y, line.start.y, line.end.y),
          at(line.position.z, line.start.z, line.end.z)};
}

}  // namespace

void GenerateLayout(const LayoutParameters& parameters, Scene& scene) {
  std::mt19937 random(parameters.seed);
  // Whole groups, rounded up and at least one, so the divisions by lineCount below never meet
  // zero. 10 lines make 3 groups in 2 columns and 2 rows, with one cell left empty; 100 lines make
  // 25 groups, 5 by 5.
  const int groups = std::max(1, (parameters.lineCount + 3) / 4);
  const int columns = static_cast<int>(std::ceil(std::sqrt(static_cast<double>(groups))));
  const int rows = (groups + columns - 1) / columns;

  scene.lines.clear();
  for (int g = 0; g < groups; ++g) {
    const Point3 origin{kCell * (g % columns), kCell * (g / columns), 0.0};
    Segment segments[4];
    GroupSegments(g % 2 == 0, segments);
    for (const Segment& segment : segments) {
      scene.lines.push_back(MakeLine(origin, segment, static_cast<int>(scene.lines.size()), random));
    }
  }

  // Baskets of half the spacing along each line, so neighbours are near enough to hold
  // each other back once the front one stops.
  const int lineCount = static_cast<int>(scene.lines.size());
  const int perLine = std::max(1, (parameters.basketCount + lineCount - 1) / lineCount);
  // A share of a line's length, not a distance. 1000 baskets on 100 lines need 10 places, a
  // spacing of 0.09: fractions run from 0.05 to 0.86, and neighbours on a chain's line stand 0.036
  // apart.
  const double spacing = 0.9 / perLine;
  scene.baskets.clear();
  scene.lastDrawn.clear();
  for (int i = 0; i < parameters.basketCount; ++i) {
    const ConveyorLine& line = scene.lines[static_cast<size_t>(i % lineCount)];
    const double fraction = 0.05 + spacing * (i / lineCount);
    Basket basket;
    basket.position = Along(line, fraction);
    // The shortest lines (a chain's) are kSide / 2 long: the squares must not overlap there.
    basket.size = std::min(0.1, spacing * (kSide / 2) * 0.6);
    basket.id = i + 1;
    scene.baskets.push_back(basket);
    // Keeps lastDrawn parallel to baskets, index for index.
    scene.lastDrawn.push_back(basket.position);
  }
  scene.view.area = {kCell * columns, kCell * rows};
  scene.view.showLine = 3;
}

namespace {

constexpr double kLoopSide = 2.0;     // scene units, each line of a loop
constexpr double kLoopPitch = 3.0;    // scene units between the corners of neighbouring loops
constexpr double kLoopBasket = 0.08;  // basket edge

}  // namespace

void GenerateLoops(const LoopParameters& parameters, Scene& scene) {
  std::mt19937 random(parameters.seed);
  const int loops = std::max(1, parameters.loops);
  const int columns = static_cast<int>(std::ceil(std::sqrt(static_cast<double>(loops))));
  const int rows = (loops + columns - 1) / columns;
  // Rounded down, unlike in GenerateLayout: 42 baskets per loop become 10 a line, 40 in all. Below
  // 4 the minimum applies, so each loop carries at least four.
  const int perLine = std::max(1, parameters.basketsPerLoop / 4);
  const double spacing = kLoopSide / perLine;
  scene.lines.clear();
  scene.baskets.clear();
  scene.lastDrawn.clear();
  const Point3 corners[4] = {{0, 0, 0}, {kLoopSide, 0, 0}, {kLoopSide, kLoopSide, 0}, {0, kLoopSide, 0}};
  for (int g = 0; g < loops; ++g) {
    // The half unit centres a loop in its cell of 3: it spans 0.5 to 2.5 on both axes.
    const Point3 origin{kLoopPitch * (g % columns) + 0.5, kLoopPitch * (g / columns) + 0.5, 0.0};
    for (int side = 0; side < 4; ++side) {
      const int index = static_cast<int>(scene.lines.size());
      ConveyorLine line = MakeLine(origin, {corners[side], corners[(side + 1) % 4]}, index, random);
      line.size = {kLoopPitch, kLoopPitch, 0.0};
      scene.lines.push_back(line);
      for (int k = 0; k < perLine; ++k) {
        Basket basket;
        // The half keeps baskets off the corners where two lines meet: with 10 a line the
        // fractions run from 0.05 to 0.95, 0.2 units apart.
        basket.position = Along(line, (0.5 + k) / perLine);
        basket.size = std::min(kLoopBasket, spacing * 0.6);
        basket.id = static_cast<int32_t>(scene.baskets.size()) + 1;
        scene.baskets.push_back(basket);
        scene.lastDrawn.push_back(basket.position);
      }
    }
  }
  scene.view.area = {kLoopPitch * columns, kLoopPitch * rows};
  scene.view.showLine = 3;
}

namespace {

// Seventeen significant digits let a double read back as the same value; 0.1 comes out as
// 0.10000000000000001.
std::string Number(double value) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.17g", value);
  return buffer;
}

std::string PointText(const Point3& p) {
  return "{\"x\": " + Number(p.x) + ", \"y\": " + Number(p.y) + ", \"z\": " + Number(p.z) + "}";
}

std::string Flag(int32_t value) { return value != 0 ? "true" : "false"; }

}  // namespace

std::string WriteConfigText(const Scene& scene) {
  const ViewSettings& view = scene.view;
  std::string text = "{\n  \"window\": {\"name\": \"" + view.title + "\", \"margin\": {\"x\": " +
                     std::to_string(view.margin.x) + ", \"y\": " + std::to_string(view.margin.y) +
                     "}, \"position\": {\"x\": " + std::to_string(view.position.x) +
                     ", \"y\": " + std::to_string(view.position.y) + "}, \"area\": {\"x\": " + Number(view.area.x) +
                     ", \"y\": " + Number(view.area.y) + "}, \"showline\": " + std::to_string(view.showLine) +
                     "},\n  \"ssx\": [\n";
  for (size_t i = 0; i < scene.lines.size(); ++i) {
    const ConveyorLine& l = scene.lines[i];
    // The running flag goes out under the key "static".
    text += "    {\"name\": \"" + l.name + "\", \"position\": " + PointText(l.position) +
            ", \"size\": " + PointText(l.size) + ", \"start\": " + PointText(l.start) +
            ", \"end\": " + PointText(l.end) + ", \"pause\": {\"position\": " + PointText(l.pausePosition) +
            ", \"time\": " + Number(l.pauseTime) + "}, \"static\": " + Flag(l.running) +
            ", \"frame\": " + Flag(l.frame) + ", \"onlyone\": " + Flag(l.onlyOne) + ", \"speed\": " +
            Number(l.speed) + ", \"order\": " + std::to_string(l.order) + "}";
    text += i + 1 < scene.lines.size() ? ",\n" : "\n";
  }
  text += "  ],\n  \"lk\": [\n";
  for (size_t i = 0; i < scene.baskets.size(); ++i) {
    const Basket& b = scene.baskets[i];
    text += "    {\"position\": " + PointText(b.position) + ", \"size\": " + Number(b.size) +
            ", \"id\": " + std::to_string(b.id) + "}";
    text += i + 1 < scene.baskets.size() ? ",\n" : "\n";
  }
  text += "  ]";
  // Sources and sinks only where there are any: a layout without them is written as before.
  if (!scene.sources.empty() || !scene.sinks.empty()) {
    // Begins with the comma that the "lk" array left out, as only here is it known that more
    // follows. Both arrays are written even when one of them is empty.
    text += ",\n  \"sources\": [\n";
    for (size_t i = 0; i < scene.sources.size(); ++i) {
      const Source& s = scene.sources[i];
      text += "    {\"name\": \"" + s.name + "\", \"position\": " + PointText(s.position) + ", \"size\": " +
              Number(s.size) + ", \"every\": " + Number(s.every) + ", \"first\": " + Number(s.first) +
              ", \"count\": " + std::to_string(s.count) + ", \"random\": " + Flag(s.random ? 1 : 0) + "}";
      text += i + 1 < scene.sources.size() ? ",\n" : "\n";
    }
    text += "  ],\n  \"sinks\": [\n";
    for (size_t i = 0; i < scene.sinks.size(); ++i) {
      const Sink& s = scene.sinks[i];
      text += "    {\"name\": \"" + s.name + "\", \"position\": " + PointText(s.position) + "}";
      text += i + 1 < scene.sinks.size() ? ",\n" : "\n";
    }
    text += "  ]";
  }
  text += "\n}\n";
  return text;
}

}  // namespace kelo
