#include "bench/FlowingPlant.h"

#include <cmath>
#include <random>
#include <string>

namespace kelo {
namespace {

constexpr double kSpeed = 0.5;        // scene units a second, every line
constexpr double kBasket = 0.1;       // basket edge
constexpr double kModuleWidth = 26.0;  // scene units
constexpr double kModuleHeight = 3.0;

// The points of one module, relative to its corner: infeed A runs along y = 0.5 to the merge,
// infeed B runs along y = 2.5 and turns down to it; the main line carries on to the transfer,
// which steps up to the outfeed.
constexpr Point3 kAStart{0.5, 0.5, 0};
constexpr Point3 kBStart{0.5, 2.5, 0};
constexpr Point3 kBTurn{6.5, 2.5, 0};
constexpr Point3 kMerge{6.5, 0.5, 0};
constexpr Point3 kTransfer{18.5, 0.5, 0};
constexpr Point3 kOutStart{18.5, 1.0, 0};
constexpr Point3 kSink{24.5, 1.0, 0};

Point3 Plus(const Point3& a, const Point3& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }

ConveyorLine Line(const std::string& name, const Point3& corner, const Point3& from, const Point3& to) {
  ConveyorLine line;
  line.name = name;
  line.position = corner;
  line.start = from;
  line.end = to;
  line.size = {std::abs(to.x - from.x) + 0.2, std::abs(to.y - from.y) + 0.2, 0};
  line.active = 1;
  line.running = 1;
  line.speed = kSpeed;
  return line;
}

// Baskets every `spacing` along the line, from `first` past its start, as the flow leaves them.
void Fill(const ConveyorLine& line, double first, double spacing, Scene& scene) {
  const Point3 d{line.end.x - line.start.x, line.end.y - line.start.y, 0};
  const double length = std::sqrt(d.x * d.x + d.y * d.y);
  for (double at = first; at < length - kBasket; at += spacing) {
    Basket basket;
    basket.position = {line.position.x + line.start.x + d.x * at / length, line.position.y + line.start.y + d.y * at / length, 0};
    basket.size = kBasket;
    basket.id = static_cast<int32_t>(scene.baskets.size()) + 1;
    scene.baskets.push_back(basket);
    scene.lastDrawn.push_back(basket.position);
  }
}

}  // namespace

void GenerateFlowingPlant(const FlowingPlantParameters& parameters, Scene& scene) {
  std::mt19937 random(parameters.seed);
  const int modules = parameters.modules < 1 ? 1 : parameters.modules;
  const int columns = static_cast<int>(std::ceil(std::sqrt(modules / 8.0)));
  const int rows = (modules + columns - 1) / columns;
  scene.lines.clear();
  scene.baskets.clear();
  scene.lastDrawn.clear();
  scene.sources.clear();
  scene.sinks.clear();
  // Each infeed carries one basket per `every` seconds, the main line and the outfeed two.
  const double infeedSpacing = kSpeed * parameters.every;
  const double mainSpacing = infeedSpacing / 2;
  for (int m = 0; m < modules; ++m) {
    const Point3 corner{kModuleWidth * (m % columns), kModuleHeight * (m / columns), 0};
    const std::string name = "M" + std::to_string(m + 1);
    ConveyorLine a = Line(name + " infeed A", corner, kAStart, kMerge);
    ConveyorLine b = Line(name + " infeed B", corner, kBStart, kBTurn);
    ConveyorLine turn = Line(name + " infeed B turn", corner, kBTurn, kMerge);
    ConveyorLine main = Line(name + " main", corner, kMerge, kTransfer);
    if (random() % 3 == 0) {
      main.pausePosition = {12.5, 0.5, 0};
      main.pauseTime = 0.3;
    }
    ConveyorLine transfer = Line(name + " transfer", corner, kTransfer, kOutStart);
    transfer.onlyOne = 1;
    ConveyorLine out = Line(name + " outfeed", corner, kOutStart, kSink);
    Fill(a, infeedSpacing / 2, infeedSpacing, scene);
    Fill(b, infeedSpacing, infeedSpacing, scene);
    Fill(main, mainSpacing, mainSpacing, scene);
    Fill(out, mainSpacing, mainSpacing, scene);
    for (ConveyorLine* line : {&a, &b, &turn, &main, &transfer, &out}) {
      line->order = static_cast<int32_t>(scene.lines.size());
      scene.lines.push_back(*line);
    }
    scene.sources.push_back({name + " A", Plus(corner, kAStart), kBasket, parameters.every, 0.0, 0, true});
    scene.sources.push_back({name + " B", Plus(corner, kBStart), kBasket, parameters.every, parameters.every / 2, 0, true});
    scene.sinks.push_back({name, Plus(corner, kSink)});
  }
  scene.view.area = {kModuleWidth * columns, kModuleHeight * rows};
  scene.view.showLine = 3;
}

}  // namespace kelo
