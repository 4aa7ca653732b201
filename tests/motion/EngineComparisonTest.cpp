// The indexed engine against the literal reference tick: two copies of a scene, the same clock,
// and after every tick every position, pause state and running state must be the same, bit
// for bit. The scenes are built to hit what an index can get wrong: junctions, several lines
// starting at one point, overlapping, diagonal and zero-length lines, equal ids, baskets at the
// same point, pause points on the ends, negative speeds, running states and geometry changed
// between ticks, baskets added between ticks, and numbers far outside any sensible scene.
#include <gtest/gtest.h>

#include <cinttypes>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "bench/LayoutGenerator.h"
#include "motion/Geometry.h"
#include "motion/MotionEngine.h"
#include "motion/Tick.h"
#include "tests/support/FakeClock.h"

namespace kelo {
namespace {

std::string Hex(const Point3& p) {
  char text[160];
  std::snprintf(text, sizeof text, "(%a, %a, %a)", p.x, p.y, p.z);
  return text;
}

// Bit for bit, except that any two NaNs are the same: which sign an invalid operation gives
// its NaN depends on the instructions the compiler chose (it differs between the normal and
// the sanitizer builds), not on the motion rules.
bool SameBits(double a, double b) { return (std::isnan(a) && std::isnan(b)) || std::memcmp(&a, &b, sizeof a) == 0; }

bool SameBits(const Point3& a, const Point3& b) {
  return SameBits(a.x, b.x) && SameBits(a.y, b.y) && SameBits(a.z, b.z);
}

::testing::AssertionResult SameState(const Scene& expected, const Scene& actual) {
  if (expected.baskets.size() != actual.baskets.size()) return ::testing::AssertionFailure() << "basket counts differ";
  for (std::size_t i = 0; i < expected.baskets.size(); ++i) {
    const Basket& e = expected.baskets[i];
    const Basket& a = actual.baskets[i];
    if (!SameBits(e.position, a.position) || e.pauseStart != a.pauseStart) {
      return ::testing::AssertionFailure() << "basket " << i << ": reference " << Hex(e.position) << " pause "
                                           << e.pauseStart << ", engine " << Hex(a.position) << " pause "
                                           << a.pauseStart;
    }
  }
  for (std::size_t i = 0; i < expected.lines.size(); ++i) {
    if (expected.lines[i].active != actual.lines[i].active) {
      return ::testing::AssertionFailure() << "line " << i << " active differs";
    }
  }
  if (expected.lastStepTick != actual.lastStepTick) return ::testing::AssertionFailure() << "lastStepTick differs";
  return ::testing::AssertionSuccess();
}

// What a run did, so that a comparison of scenes in which nothing happens cannot pass unnoticed.
struct Activity {
  int moves = 0;         // basket positions changed by a tick
  int waits = 0;         // pause waits begun
  int heldBaskets = 0;   // baskets on an active line that a tick with time left unmoved
};

Point3 RandomLatticePoint(std::mt19937& random, int extent) {
  const auto coordinate = [&] { return static_cast<double>(random() % static_cast<unsigned>(extent)); };
  return {coordinate(), coordinate(), random() % 8 == 0 ? 0.5 : 0.0};
}

template <class T, std::size_t N>
T Pick(std::mt19937& random, const T (&values)[N]) {
  return values[random() % N];
}

ConveyorLine RandomLine(std::mt19937& random, const std::vector<ConveyorLine>& earlier, int extent) {
  ConveyorLine line;
  line.active = line.running = random() % 8 == 0 ? 0 : 1;
  line.onlyOne = random() % 3 == 0 ? 1 : 0;
  const double speeds[] = {0.5, 1.0, 2.0, 3.7, -1.0, -0.25, 0.0, 0.3};
  line.speed = Pick(random, speeds);
  // Junctions, fans, overlaps: start where an earlier line starts or ends, or on its middle.
  Point3 from = RandomLatticePoint(random, extent);
  if (!earlier.empty() && random() % 3 != 0) {
    const ConveyorLine& other = earlier[random() % earlier.size()];
    switch (random() % 4) {
      case 0: from = EndPoint(other); break;
      case 1: from = StartPoint(other); break;
      case 2: from = {(StartPoint(other).x + EndPoint(other).x) / 2, (StartPoint(other).y + EndPoint(other).y) / 2,
                      StartPoint(other).z};
              break;
      default: break;
    }
  }
  Point3 to = RandomLatticePoint(random, extent);
  if (random() % 12 == 0) to = from;  // zero length
  // Mostly at the origin; some lines are offset, so their points are sums as in a real file.
  if (random() % 4 == 0) {
    line.position = {0.25, 0.5, 0.0};
    from = {from.x - 0.25, from.y - 0.5, from.z};
    to = {to.x - 0.25, to.y - 0.5, to.z};
  }
  line.start = from;
  line.end = to;
  if (random() % 3 == 0) {
    switch (random() % 4) {
      case 0: line.pausePosition = line.start; break;
      case 1: line.pausePosition = line.end; break;
      case 2: line.pausePosition = {(from.x + to.x) / 2, (from.y + to.y) / 2, (from.z + to.z) / 2}; break;
      default: line.pausePosition = {from.x + 0.3, from.y + 0.7, from.z}; break;  // off the line, mostly
    }
    const double times[] = {0.1, 0.25, 1.0, 0.0, -1.0};
    line.pauseTime = Pick(random, times);
  }
  return line;
}

Basket RandomBasket(std::mt19937& random, const Scene& scene, int extent) {
  Basket basket;
  const double sizes[] = {0.2, 0.4, 0.4, 1.0, 0.05, 0.0, 1.5};
  basket.size = Pick(random, sizes);
  basket.id = static_cast<int32_t>(1 + random() % 4);  // equal ids are common
  const unsigned where = random() % 6;
  if (where == 0 && !scene.baskets.empty()) {
    basket.position = scene.baskets[random() % scene.baskets.size()].position;  // the same point
  } else if (where <= 3 && !scene.lines.empty()) {
    const ConveyorLine& line = scene.lines[random() % scene.lines.size()];
    const double fractions[] = {0.0, 0.25, 0.5, 0.9, 1.0};
    const double f = random() % 2 == 0 ? Pick(random, fractions) : std::uniform_real_distribution<>(0, 1)(random);
    const Point3 s = StartPoint(line);
    const Point3 d = Direction(line);
    basket.position = {s.x + d.x * f, s.y + d.y * f, s.z + d.z * f};
  } else {
    basket.position = RandomLatticePoint(random, extent);
  }
  return basket;
}

void AddBasket(Scene& scene, const Basket& basket) {
  scene.baskets.push_back(basket);
  scene.lastDrawn.push_back(basket.position);
}

// Runs both engines side by side from the same scene for ticks ticks, changing both copies in
// the same way between ticks, and compares them after every tick.
class EngineComparison {
 public:
  EngineComparison(const Scene& start, uint32_t seed) : random_(seed), clock_(100'000, 50'000) {
    Copy(start, reference_);
    Copy(start, indexed_);
  }

  void Run(int ticks, int latticeExtent) {
    const uint32_t intervals[] = {0, 1, 10, 16, 16, 50, 50, 120, 250};
    for (int tick = 0; tick < ticks; ++tick) {
      ChangeBetweenTicks(latticeExtent);
      const Scene& before = reference_;
      std::vector<Point3>& previous = previous_;
      previous.clear();
      for (const Basket& basket : before.baskets) previous.push_back(basket.position);
      const uint32_t interval = Pick(random_, intervals);
      clock_.Advance(interval);

      reference::StepScene(reference_, clock_);
      engine_.StepScene(indexed_, clock_);
      ASSERT_TRUE(SameState(reference_, indexed_)) << "after tick " << tick;
      Count(previous, interval);
    }
  }

  const Activity& activity() const { return activity_; }
  Scene& reference() { return reference_; }

 private:
  static void Copy(const Scene& from, Scene& to) {
    to.lines = from.lines;
    to.baskets = from.baskets;
    to.lastDrawn = from.lastDrawn;
    to.view = from.view;
    to.lastStepTick = from.lastStepTick;
  }

  // The same change to both copies, as the user's commands make them between frames.
  void ChangeBetweenTicks(int latticeExtent) {
    const unsigned roll = random_() % 100;
    if (roll < 10 && !reference_.lines.empty()) {  // switch a line
      const std::size_t i = random_() % reference_.lines.size();
      reference_.lines[i].running = indexed_.lines[i].running = 1 - reference_.lines[i].running;
    } else if (roll < 12 && !reference_.lines.empty()) {  // move a line's end: new geometry
      const std::size_t i = random_() % reference_.lines.size();
      reference_.lines[i].end = indexed_.lines[i].end = RandomLatticePoint(random_, latticeExtent);
    } else if (roll < 14) {  // a basket added
      const Basket basket = RandomBasket(random_, reference_, latticeExtent);
      AddBasket(reference_, basket);
      AddBasket(indexed_, basket);
    } else if (roll < 15 && !reference_.baskets.empty()) {  // a basket put elsewhere
      const std::size_t i = random_() % reference_.baskets.size();
      reference_.baskets[i].position = indexed_.baskets[i].position = RandomLatticePoint(random_, latticeExtent);
    }
  }

  void Count(const std::vector<Point3>& previous, uint32_t interval) {
    for (std::size_t i = 0; i < previous.size() && i < reference_.baskets.size(); ++i) {
      const Basket& basket = reference_.baskets[i];
      if (!SameBits(basket.position, previous[i])) ++activity_.moves;
      if (basket.pauseStart == clock_.processClockMs) ++activity_.waits;
      if (interval == 0 || !SameBits(basket.position, previous[i])) continue;
      for (const ConveyorLine& line : reference_.lines) {
        if (line.active != 0 && line.speed != 0 && IsOnLine(line, basket.position) &&
            !SameBits(basket.position, EndPoint(line))) {
          ++activity_.heldBaskets;
          break;
        }
      }
    }
  }

  std::mt19937 random_;
  test::FakeClock clock_;
  Scene reference_;
  Scene indexed_;
  MotionEngine engine_;
  std::vector<Point3> previous_;
  Activity activity_;
};

// Small tangled layouts on a lattice, where exact junctions and coincident points are common.
TEST(EngineComparisonTest, TangledLatticeLayouts) {
  Activity total;
  for (uint32_t seed = 1; seed <= 60; ++seed) {
    std::mt19937 random(seed);
    constexpr int kExtent = 5;
    Scene scene;
    const int lines = 4 + static_cast<int>(random() % 24);
    for (int i = 0; i < lines; ++i) scene.lines.push_back(RandomLine(random, scene.lines, kExtent));
    const int baskets = 2 + static_cast<int>(random() % 30);
    for (int i = 0; i < baskets; ++i) AddBasket(scene, RandomBasket(random, scene, kExtent));

    EngineComparison comparison(scene, seed * 7919);
    comparison.Run(150, kExtent);
    if (HasFatalFailure()) return;
    total.moves += comparison.activity().moves;
    total.waits += comparison.activity().waits;
    total.heldBaskets += comparison.activity().heldBaskets;
  }
  EXPECT_GT(total.moves, 1000);
  EXPECT_GT(total.waits, 20);
  EXPECT_GT(total.heldBaskets, 100);
}

// The measurement layouts at a small size: dense baskets, gating, pauses, closed loops; plus a
// long diagonal line across the whole layout and a few lines and baskets far from it.
TEST(EngineComparisonTest, GeneratedLayouts) {
  Activity total;
  for (uint32_t seed = 1; seed <= 2; ++seed) {
    Scene scene;
    GenerateLayout({40, 200, seed}, scene);
    ConveyorLine diagonal = scene.lines.front();
    diagonal.start = {0.05, 0.05, 0};
    diagonal.end = {scene.view.area.x - 0.05, scene.view.area.y - 0.05, 0};
    diagonal.position = {};
    scene.lines.push_back(diagonal);
    ConveyorLine far = scene.lines.back();
    far.position = {1e6, -1e6, 0};
    scene.lines.push_back(far);
    Basket lost = scene.baskets.front();
    lost.position = {-1e7, 3e7, 0};
    AddBasket(scene, lost);

    EngineComparison comparison(scene, seed);
    comparison.Run(250, 6);
    if (HasFatalFailure()) return;
    total.moves += comparison.activity().moves;
    total.waits += comparison.activity().waits;
    total.heldBaskets += comparison.activity().heldBaskets;
  }
  EXPECT_GT(total.moves, 10000) << total.moves;
  EXPECT_GT(total.waits, 50) << total.waits;
  EXPECT_GT(total.heldBaskets, 1000) << total.heldBaskets;
}

// Numbers no configuration should hold must still give the reference's results: not-a-number
// and infinite coordinates, speeds and sizes, and coordinates so large that their squares
// overflow. A basket at not-a-number lies on every line, for instance.
TEST(EngineComparisonTest, NumbersOutsideAnySensibleScene) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  for (uint32_t seed = 1; seed <= 8; ++seed) {
    std::mt19937 random(seed);
    constexpr int kExtent = 4;
    Scene scene;
    for (int i = 0; i < 10; ++i) scene.lines.push_back(RandomLine(random, scene.lines, kExtent));
    for (int i = 0; i < 12; ++i) AddBasket(scene, RandomBasket(random, scene, kExtent));

    const double odd[] = {nan, inf, -inf, 1e200, -1e150, 1e300, 5e-324};
    ConveyorLine& a = scene.lines[random() % scene.lines.size()];
    a.end.x = Pick(random, odd);
    ConveyorLine& b = scene.lines[random() % scene.lines.size()];
    b.position.y = Pick(random, odd);
    scene.lines[random() % scene.lines.size()].speed = Pick(random, odd);
    scene.lines.push_back(scene.lines[0]);
    scene.lines.back().start = {1e200, 1e200, 0};
    scene.lines.back().end = {-1e200, -1e200, 0};
    scene.baskets[random() % scene.baskets.size()].position.x = Pick(random, odd);
    scene.baskets[random() % scene.baskets.size()].position.z = Pick(random, odd);
    scene.baskets[random() % scene.baskets.size()].size = Pick(random, odd);
    scene.baskets[random() % scene.baskets.size()].size = 1e90;

    EngineComparison comparison(scene, seed);
    comparison.Run(60, kExtent);
    if (HasFatalFailure()) return;
  }
}

}  // namespace
}  // namespace kelo
