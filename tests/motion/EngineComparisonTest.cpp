// The indexed engine against the literal reference tick: two copies of a scene, the same clock,
// and after every tick every position, pause state and running state must be the same, bit
// for bit. The scenes are built to hit what an index can get wrong: junctions, several lines
// starting at one point, overlapping, diagonal and zero-length lines, equal ids, baskets at the
// same point, pause points on the ends, negative speeds, running states and geometry changed
// between ticks, baskets added between ticks, and numbers far outside any sensible scene. Runs
// at a steady interval with changes between ticks let baskets come to rest and go again as
// they do when the program runs.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include "bench/LayoutGenerator.h"
#include "motion/Geometry.h"
#include "motion/MotionEngine.h"
#include "motion/StepArithmetic.h"
#include "tests/motion/EngineTwin.h"
#include "tests/support/SimulationDriver.h"

namespace kelo {
namespace {

using test::AppendBasket;
using test::Pick;
using test::RandomBasket;
using test::RandomLatticePoint;
using test::RandomLine;
using test::SameBits;

// What a run did, so that a comparison of scenes in which nothing happens cannot pass unnoticed.
struct Activity {
  int moves = 0;         // basket positions changed by a tick
  int waits = 0;         // pause waits begun
  int heldBaskets = 0;   // baskets on an active line that a tick with time left unmoved
  int wakeUps = 0;       // baskets that moved after standing still for a while
  int startStops = 0;    // baskets a line of negative speed brought onto its start point

  Activity& operator+=(const Activity& other) {
    moves += other.moves;
    waits += other.waits;
    heldBaskets += other.heldBaskets;
    wakeUps += other.wakeUps;
    startStops += other.startStops;
    return *this;
  }
};

// Runs both engines side by side from the same scene for ticks ticks, changing both copies in
// the same way between ticks, and compares them after every tick. The interval is drawn
// afresh for every tick.
class EngineComparison {
 public:
  EngineComparison(const Scene& start, uint32_t seed) : random_(seed), twin_(start) {}

  void Run(int ticks, int latticeExtent) {
    const uint32_t intervals[] = {0, 1, 10, 16, 16, 50, 50, 120, 250};
    for (int tick = 0; tick < ticks; ++tick) {
      ChangeBetweenTicks(latticeExtent);
      previous_.clear();
      for (const Basket& basket : twin_.reference().baskets) previous_.push_back(basket.position);
      const uint32_t interval = Pick(random_, intervals);
      ASSERT_TRUE(twin_.Tick(interval)) << "after tick " << tick;
      Count(interval);
    }
    activity_.wakeUps = twin_.wakeUps();
  }

  const Activity& activity() const { return activity_; }

 private:
  // The same change to both copies, as the user's commands make them between frames.
  void ChangeBetweenTicks(int latticeExtent) {
    Scene& scene = twin_.reference();
    const unsigned roll = random_() % 100;
    if (roll < 10 && !scene.lines.empty()) {  // switch a line
      const std::size_t i = random_() % scene.lines.size();
      twin_.Change([&](Scene& s) { s.lines[i].running = 1 - s.lines[i].running; });
    } else if (roll < 12 && !scene.lines.empty()) {  // move a line's end: new geometry
      const std::size_t i = random_() % scene.lines.size();
      const Point3 end = RandomLatticePoint(random_, latticeExtent);
      twin_.Change([&](Scene& s) { s.lines[i].end = end; });
    } else if (roll < 14) {  // a basket added
      const Basket basket = RandomBasket(random_, scene, latticeExtent);
      twin_.Change([&](Scene& s) { AppendBasket(s, basket); });
    } else if (roll < 15 && !scene.baskets.empty()) {  // a basket put elsewhere
      const std::size_t i = random_() % scene.baskets.size();
      const Point3 to = RandomLatticePoint(random_, latticeExtent);
      twin_.Change([&](Scene& s) { s.baskets[i].position = to; });
    }
  }

  // From a place on a line of negative speed onto its start point.
  static bool CameBackToTheStart(const Scene& scene, const Point3& from, const Point3& to) {
    for (const ConveyorLine& line : scene.lines) {
      if (line.speed < 0 && SameBits(to, StartPoint(line)) && IsOnLine(line, from)) return true;
    }
    return false;
  }

  void Count(uint32_t interval) {
    const Scene& scene = twin_.reference();
    for (std::size_t i = 0; i < previous_.size() && i < scene.baskets.size(); ++i) {
      const Basket& basket = scene.baskets[i];
      const bool moved = !SameBits(basket.position, previous_[i]);
      if (moved) ++activity_.moves;
      if (basket.pauseStart == twin_.clock().processClockMs) ++activity_.waits;
      if (moved && CameBackToTheStart(scene, previous_[i], basket.position)) ++activity_.startStops;
      if (interval == 0 || moved) continue;
      for (const ConveyorLine& line : scene.lines) {
        if (line.active != 0 && line.speed != 0 && IsOnLine(line, basket.position) &&
            !SameBits(basket.position, StopPoint(line.speed, StartPoint(line), EndPoint(line)))) {
          ++activity_.heldBaskets;
          break;
        }
      }
    }
  }

  std::mt19937 random_;
  test::EngineTwin twin_;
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
    for (int i = 0; i < baskets; ++i) AppendBasket(scene, RandomBasket(random, scene, kExtent));

    EngineComparison comparison(scene, seed * 7919);
    comparison.Run(150, kExtent);
    if (HasFatalFailure()) return;
    total += comparison.activity();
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
    AppendBasket(scene, lost);

    EngineComparison comparison(scene, seed);
    comparison.Run(250, 6);
    if (HasFatalFailure()) return;
    total += comparison.activity();
  }
  EXPECT_GT(total.moves, 10000) << total.moves;
  EXPECT_GT(total.waits, 50) << total.waits;
  EXPECT_GT(total.heldBaskets, 1000) << total.heldBaskets;
}

// Every line of the measurement layouts reversed: the loops run backwards, the chains carry
// their baskets back to where they begin and stop them there, one on another, and gated and
// pausing lines meet baskets coming from the other side.
TEST(EngineComparisonTest, ReversedGeneratedLayouts) {
  Activity total;
  for (uint32_t seed = 1; seed <= 2; ++seed) {
    Scene scene;
    GenerateLayout({40, 200, seed}, scene);
    for (ConveyorLine& line : scene.lines) line.speed = -line.speed;

    EngineComparison comparison(scene, seed);
    comparison.Run(400, 6);
    if (HasFatalFailure()) return;
    total += comparison.activity();
  }
  EXPECT_GT(total.moves, 10000) << total.moves;
  EXPECT_GT(total.waits, 50) << total.waits;
  EXPECT_GT(total.heldBaskets, 1000) << total.heldBaskets;
  EXPECT_GT(total.startStops, 300) << total.startStops;
}

// Numbers no configuration should hold must still give the reference's results: not-a-number
// and infinite coordinates, speeds and sizes, and coordinates so large that their squares
// overflow. A basket at not-a-number lies on every line, for instance.
TEST(EngineComparisonTest, NumbersOutsideAnySensibleScene) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  Activity total;
  for (uint32_t seed = 1; seed <= 8; ++seed) {
    std::mt19937 random(seed);
    constexpr int kExtent = 4;
    Scene scene;
    for (int i = 0; i < 10; ++i) scene.lines.push_back(RandomLine(random, scene.lines, kExtent));
    for (int i = 0; i < 12; ++i) AppendBasket(scene, RandomBasket(random, scene, kExtent));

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
    total += comparison.activity();
  }
  // The odd numbers leave most baskets standing, yet enough still move, wait and are held back
  // for the comparison to mean something.
  EXPECT_GT(total.moves, 75) << total.moves;
  EXPECT_GT(total.waits, 10) << total.waits;
  EXPECT_GT(total.heldBaskets, 1500) << total.heldBaskets;
}

}  // namespace
}  // namespace kelo

namespace kelo {
namespace {

// Every kind of change a caller may make between two ticks.
enum ChangeKind : int {
  kSwitchLine,
  kMoveLineEnd,
  kChangeSpeed,
  kChangePause,
  kToggleOnlyOne,
  kAppendBasket,
  kAppendBasketOnAnother,
  kPutBasketElsewhere,
  kResizeBasket,
  kChangeId,
  kChangePauseStart,
  kReplaceBaskets,
  kRemoveLastBaskets,
  kReplaceLines,
  kRestartTickTime,
  kPrepare,
  kProcessClockJump,
  kChangeKinds,
};

// Ticks as the program makes them: the interval steady for long stretches (at the refresh
// rate, or slower), then jittery for a while as the window's timer is, with repeated readings
// of the same time (an interval of 0) among them. Between ticks, now and then, one change of
// any kind. The steady stretches let baskets come to rest (and the engine's memory of what
// held them settle); the changes and the new intervals must set going exactly those they
// concern.
class SteadyRun {
 public:
  SteadyRun(const Scene& start, uint32_t seed) : random_(seed), twin_(start) {}

  void Run(int ticks, int extent, int changePercent) {
    for (int tick = 0; tick < ticks; ++tick) {
      if (--stretchLeft_ <= 0) NextStretch();
      uint32_t interval = interval_;
      if (jittery_) {
        const uint32_t jitter[] = {9, 10, 10, 11, 16, 0, 10, 15};
        interval = Pick(random_, jitter);
      }
      const char* change = "";
      if (static_cast<int>(random_() % 100) < changePercent) change = Change(extent);
      ASSERT_TRUE(twin_.Tick(interval)) << "after tick " << tick << ", interval " << interval << ", change "
                                        << change;
    }
  }

  int wakeUps() const { return twin_.wakeUps(); }
  int moves() const { return twin_.moves(); }
  const int (&changes() const)[kChangeKinds] { return changes_; }

 private:
  void NextStretch() {
    const uint32_t steady[] = {10, 10, 10, 16, 50, 0};
    jittery_ = random_() % 4 == 0;
    interval_ = Pick(random_, steady);
    stretchLeft_ = 10 + static_cast<int>(random_() % 60);
  }

  const char* Change(int extent) {
    Scene& scene = twin_.reference();
    const auto kind = static_cast<ChangeKind>(random_() % kChangeKinds);
    const std::size_t lines = scene.lines.size();
    const std::size_t baskets = scene.baskets.size();
    const std::size_t line = lines == 0 ? 0 : random_() % lines;
    const std::size_t basket = baskets == 0 ? 0 : random_() % baskets;
    if ((lines == 0 && kind <= kToggleOnlyOne) || (baskets == 0 && kind >= kPutBasketElsewhere && kind <= kChangePauseStart)) {
      return "none";
    }
    ++changes_[kind];
    switch (kind) {
      case kSwitchLine:
        twin_.Change([&](Scene& s) { s.lines[line].running = 1 - s.lines[line].running; });
        return "line switched";
      case kMoveLineEnd: {
        const Point3 end = RandomLatticePoint(random_, extent);
        twin_.Change([&](Scene& s) { s.lines[line].end = end; });
        return "line end moved";
      }
      case kChangeSpeed: {
        const double speeds[] = {0.0, 0.5, 2.0, -1.0, 0.3};
        const double speed = Pick(random_, speeds);
        twin_.Change([&](Scene& s) { s.lines[line].speed = speed; });
        return "speed changed";
      }
      case kChangePause: {
        const double times[] = {0.0, 0.1, 0.5};
        const double time = Pick(random_, times);
        twin_.Change([&](Scene& s) {
          s.lines[line].pauseTime = time;
          s.lines[line].pausePosition = s.lines[line].end;
        });
        return "pause point changed";
      }
      case kToggleOnlyOne:
        twin_.Change([&](Scene& s) { s.lines[line].onlyOne = 1 - s.lines[line].onlyOne; });
        return "onlyOne toggled";
      case kAppendBasket: {
        const Basket added = RandomBasket(random_, scene, extent);
        twin_.Change([&](Scene& s) { AppendBasket(s, added); });
        return "basket appended";
      }
      case kAppendBasketOnAnother: {
        if (baskets == 0) return "none";
        Basket added = scene.baskets[basket];
        added.id = static_cast<int32_t>(random_() % 5);
        added.size = random_() % 2 == 0 ? added.size : 0.05;
        added.pauseStart = 0;
        twin_.Change([&](Scene& s) { AppendBasket(s, added); });
        return "basket appended on another";
      }
      case kPutBasketElsewhere: {
        const Point3 to = RandomBasket(random_, scene, extent).position;
        twin_.Change([&](Scene& s) { s.baskets[basket].position = to; });
        return "basket put elsewhere";
      }
      case kResizeBasket: {
        const double sizes[] = {0.05, 0.4, 1.0, 0.0, -0.4};
        const double size = Pick(random_, sizes);
        twin_.Change([&](Scene& s) { s.baskets[basket].size = size; });
        return "basket resized";
      }
      case kChangeId: {
        const auto id = static_cast<int32_t>(random_() % 5);
        twin_.Change([&](Scene& s) { s.baskets[basket].id = id; });
        return "id changed";
      }
      case kChangePauseStart: {
        const int32_t start = random_() % 2 == 0 ? 0 : twin_.clock().processClockMs - 300;
        twin_.Change([&](Scene& s) { s.baskets[basket].pauseStart = start; });
        return "pause start changed";
      }
      case kReplaceBaskets: {
        Scene fresh;
        fresh.lines = scene.lines;
        const std::size_t count = 1 + random_() % (baskets + 4);
        for (std::size_t i = 0; i < count; ++i) AppendBasket(fresh, RandomBasket(random_, fresh, extent));
        twin_.Change([&](Scene& s) {
          s.baskets = fresh.baskets;
          s.lastDrawn = fresh.lastDrawn;
        });
        return "baskets replaced";
      }
      case kRemoveLastBaskets: {
        const std::size_t keep = baskets - std::min<std::size_t>(baskets, 1 + random_() % 3);
        twin_.Change([&](Scene& s) {
          s.baskets.resize(keep);
          s.lastDrawn.resize(keep);
        });
        return "baskets removed";
      }
      case kReplaceLines: {
        std::vector<ConveyorLine> fresh = scene.lines;
        if (random_() % 2 == 0 && !fresh.empty()) {
          fresh.erase(fresh.begin() + static_cast<std::ptrdiff_t>(line));
        } else {
          fresh.push_back(RandomLine(random_, fresh, extent));
        }
        twin_.Change([&](Scene& s) { s.lines = fresh; });
        return "lines replaced";
      }
      case kRestartTickTime:
        twin_.Change([](Scene& s) { s.lastStepTick = 0; });
        return "tick time restarted";
      case kPrepare:
        twin_.engine().Prepare(twin_.engineScene());
        return "prepared";
      case kProcessClockJump:
        twin_.clock().processClockMs += static_cast<int32_t>(random_() % 2000);
        return "process clock jumped";
      case kChangeKinds:
        break;
    }
    return "none";
  }

  std::mt19937 random_;
  test::EngineTwin twin_;
  uint32_t interval_ = 10;
  bool jittery_ = false;
  int stretchLeft_ = 0;
  int changes_[kChangeKinds] = {};
};

void ExpectEveryKindOfChange(const int (&changes)[kChangeKinds]) {
  for (int kind = 0; kind < kChangeKinds; ++kind) EXPECT_GT(changes[kind], 0) << "change kind " << kind;
}

TEST(EngineComparisonTest, SteadyIntervalsWithChangesOnTangledLayouts) {
  int wakeUps = 0;
  int changes[kChangeKinds] = {};
  for (uint32_t seed = 1; seed <= 40; ++seed) {
    std::mt19937 random(seed);
    constexpr int kExtent = 5;
    Scene scene;
    const int lines = 4 + static_cast<int>(random() % 20);
    for (int i = 0; i < lines; ++i) scene.lines.push_back(RandomLine(random, scene.lines, kExtent));
    const int baskets = 2 + static_cast<int>(random() % 30);
    for (int i = 0; i < baskets; ++i) AppendBasket(scene, RandomBasket(random, scene, kExtent));

    SteadyRun run(scene, seed * 104729);
    run.Run(400, kExtent, 4);
    if (HasFatalFailure()) return;
    wakeUps += run.wakeUps();
    for (int kind = 0; kind < kChangeKinds; ++kind) changes[kind] += run.changes()[kind];
  }
  EXPECT_GT(wakeUps, 100) << wakeUps;
  ExpectEveryKindOfChange(changes);
}

// The measurement layouts at a small size, where most baskets stand still in queues, in front
// of gated lines and at dead ends.
TEST(EngineComparisonTest, SteadyIntervalsWithChangesOnGeneratedLayouts) {
  int wakeUps = 0;
  int moves = 0;
  int changes[kChangeKinds] = {};
  for (uint32_t seed = 1; seed <= 3; ++seed) {
    Scene scene;
    GenerateLayout({40, 240, seed}, scene);
    SteadyRun run(scene, seed);
    run.Run(600, 6, 3);
    if (HasFatalFailure()) return;
    wakeUps += run.wakeUps();
    moves += run.moves();
    for (int kind = 0; kind < kChangeKinds; ++kind) changes[kind] += run.changes()[kind];
  }
  EXPECT_GT(wakeUps, 500) << wakeUps;
  EXPECT_GT(moves, 35000) << moves;
}

// A run that tells the engine nothing but its ticks changed the scene (as a headless run
// does) skips the comparison with the engine's copies. Lines switched before a tick take
// effect at its end and must still reach the index; and a list of baskets or lines of another
// length is compared whatever the caller says, so that the engine's state always covers it.
TEST(EngineComparisonTest, TicksOnlyRunsStayExactAndListsOfOtherLengthsAreCompared) {
  constexpr auto kTicksOnly = MotionEngine::SceneChanges::kTicksOnly;
  for (uint32_t seed = 1; seed <= 3; ++seed) {
    SCOPED_TRACE(seed);
    Scene scene;
    GenerateLayout({40, 240, seed}, scene);
    for (ConveyorLine& line : scene.lines) line.running = line.order % 3 == 0 ? 0 : 1;  // switched on at tick 1's end
    test::EngineTwin twin(scene);
    std::mt19937 random(seed);
    for (int tick = 0; tick < 900; ++tick) {
      if (tick % 100 == 99) {
        if (tick % 300 == 99) {  // a basket fewer
          twin.Change([](Scene& s) {
            s.baskets.pop_back();
            s.lastDrawn.pop_back();
          });
        } else if (tick % 300 == 199) {  // a basket more
          const Basket basket = RandomBasket(random, twin.reference(), 6);
          twin.Change([&](Scene& s) { AppendBasket(s, basket); });
        } else {  // the last line gone
          twin.Change([](Scene& s) { s.lines.pop_back(); });
        }
      }
      ASSERT_TRUE(twin.Tick(10, kTicksOnly)) << "after tick " << tick;
    }
    EXPECT_GT(twin.moves(), 5000) << twin.moves();
  }
}

}  // namespace
}  // namespace kelo

namespace kelo {
namespace {

// The gating measures a basket's distance to the end of its line against its half size, which
// the engine decides without a square root where it safely can. Sizes for which that shortcut
// would be wrong (negative, zero, not a number, squares outside the normal range) must still
// be held exactly when the reference holds them: a size-1 basket is held, a negative one never.
// Near a junction, where a basket comes onto a line or leaves it, only the line on the other
// side of the junction may come near; whatever else does (a basket off the lines, a third
// line) must be seen by the step of a basket there. In each case basket 0 stands by a junction
// of lines 0 and 1 with a basket of the case's in its way, and the reference holds it there.
TEST(EngineComparisonTest, WhatComesNearAJunctionHoldsTheBasketsByIt) {
  struct Case {
    const char* what;
    bool exitSide;               // basket 0 leaves line 0 at its end; else it came onto line 1
    std::vector<Point3> others;  // baskets off the lines, or on the line before the junction
    bool thirdLine;              // a line from above ending at (9.9, 0.95), beside the junction
  };
  const Case cases[] = {
      {"a basket off the lines by the start of a line", false, {{9.9, 0.9, 0}}, false},
      {"a basket off the lines by the end of a line", true, {{30.1, -0.9, 0}}, false},
      {"a third line ending by the start of a line", false, {{9.6, 0, 0}}, true},
  };
  for (const Case& c : cases) {
    Scene scene;
    if (c.exitSide) {
      scene.lines.push_back(test::MakeLine({10, 0, 0}, {30, 0, 0}, 1.0));
      scene.lines.push_back(test::MakeLine({30, 0, 0}, {30, 20, 0}, 1.0));
      AppendBasket(scene, test::MakeBasket({29.2, 0, 0}, 1.0, 1));
    } else {
      scene.lines.push_back(test::MakeLine({0, 0, 0}, {10, 0, 0}, 1.0));
      scene.lines.push_back(test::MakeLine({10, 0, 0}, {30, 0, 0}, 1.0));
      AppendBasket(scene, test::MakeBasket({10.3, 0, 0}, 1.0, 1));
    }
    if (c.thirdLine) scene.lines.push_back(test::MakeLine({9.9, 20, 0}, {9.9, 0.95, 0}, 0.0));
    int32_t id = 2;
    for (const Point3& at : c.others) AppendBasket(scene, test::MakeBasket(at, 1.0, id++));
    // Baskets queued on the line before the junction and on the line after it, farther off.
    AppendBasket(scene, test::MakeBasket(c.exitSide ? Point3{27.5, 0, 0} : Point3{8.0, 0, 0}, 1.0, id++));
    AppendBasket(scene, test::MakeBasket(c.exitSide ? Point3{30, 2.5, 0} : Point3{12.5, 0, 0}, 1.0, id++));
    test::EngineTwin twin(scene);
    for (int tick = 0; tick < 30; ++tick) ASSERT_TRUE(twin.Tick(10)) << c.what << ", tick " << tick;
    EXPECT_EQ(twin.reference().baskets[0].position.x, scene.baskets[0].position.x) << c.what;
  }
}

// Baskets standing at the edge of what their line holds sideways, far from the origin, where
// the rounding of each step's addition moves them across that edge and back: a basket the line
// stops holding goes to its end at once. On a diagonal line that happens; on lines along x or y
// a step leaves the sideways coordinates as they are, and a basket at the edge stays held.
TEST(EngineComparisonTest, BasketsRidingTheEdgeOfTheirLine) {
  struct Case {
    const char* what;
    Point3 direction;
  };
  const Case cases[] = {{"a diagonal line", {100, 70, 0}}, {"a line along x", {120, 0, 0}},
                        {"a line along y", {0, -120, 0}}};
  for (const Case& c : cases) {
    Scene scene;
    const Point3 start{123456.7, 98765.4, 0};
    const Point3 end{start.x + c.direction.x, start.y + c.direction.y, 0};
    scene.lines.push_back(test::MakeLine(start, end, 1.37));
    const double length = std::hypot(c.direction.x, c.direction.y);
    const Point3 unit{c.direction.x / length, c.direction.y / length, 0};
    const Point3 side{-unit.y, unit.x, 0};
    // The line holds a point up to kEpsilon / length sideways; baskets 2 apart along it, from
    // just inside that to just outside, on both sides. Only those it holds are kept.
    int32_t id = 1;
    for (int k = 0; k < 50; ++k) {
      const double t = 10.0 + 2.0 * k;
      const double sideways = (k % 2 == 0 ? 1.0 : -1.0) * (0.98 + 0.001 * k) * kEpsilon / length;
      const Point3 at{start.x + unit.x * t + side.x * sideways, start.y + unit.y * t + side.y * sideways, 0};
      if (IsOnLine(scene.lines[0], at)) AppendBasket(scene, test::MakeBasket(at, 1.0, id++));
    }
    ASSERT_GT(scene.baskets.size(), 15u) << c.what;
    test::EngineTwin twin(scene);
    int fellOff = 0;
    for (int tick = 0; tick < 100; ++tick) {
      ASSERT_TRUE(twin.Tick(10)) << c.what << ", tick " << tick;
    }
    for (const Basket& basket : twin.reference().baskets) fellOff += basket.position.x == end.x && basket.position.y == end.y;
    // (They gather at the end, where the line holds them all.)
    if (c.direction.y != 0 && c.direction.x != 0) {
      EXPECT_GT(fellOff, 0) << c.what;
    } else {
      EXPECT_EQ(fellOff, 0) << c.what;
    }
  }
}

// Two baskets within kEpsilon of each other across a junction, each on its own line: the later
// one in the list is the basket at the earlier one's point, and takes the pause state of the
// pause point just past the junction that the earlier one's step reaches.
TEST(EngineComparisonTest, ABasketAcrossAJunctionWithinKEpsilonTakesThePauseState) {
  Scene scene;
  scene.lines.push_back(test::MakeLine({-10, 0, 0}, {0, 0, 0}, 0.0));
  ConveyorLine paused = test::MakeLine({0, 0, 0}, {10, 0, 0}, 1.0);
  paused.pausePosition = {0.005, 0, 0};
  paused.pauseTime = 0.5;
  scene.lines.push_back(paused);
  AppendBasket(scene, test::MakeBasket({0.3e-6, 0, 0}, 0.2, 1));   // on the paused line only
  AppendBasket(scene, test::MakeBasket({-0.3e-6, 0, 0}, 0.2, 2));  // on the line before only
  ASSERT_EQ(FindLineHolding(scene, scene.baskets[0].position), 1);
  ASSERT_EQ(FindLineHolding(scene, scene.baskets[1].position), 0);
  test::EngineTwin twin(scene);
  for (int tick = 0; tick < 5; ++tick) ASSERT_TRUE(twin.Tick(10)) << "tick " << tick;
  EXPECT_NE(twin.reference().baskets[1].pauseStart, 0);
}

TEST(EngineComparisonTest, OddSizesAtAGate) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double sizes[] = {1.0, -1.0, 0.0, nan, 1e-160, 1e160, 0.8, 0.8000000000000002};
  for (const double size : sizes) {
    Scene scene;
    scene.lines.push_back(test::MakeLine({0, 0, 0}, {10, 0, 0}, 1.0));
    ConveyorLine gated = test::MakeLine({10, 0, 0}, {10, 10, 0}, 1.0);
    gated.onlyOne = 1;
    gated.active = gated.running = 0;  // its basket stays on it
    scene.lines.push_back(gated);
    AppendBasket(scene, test::MakeBasket({10, 5, 0}, 1.0, 1));
    AppendBasket(scene, test::MakeBasket({9.6, 0, 0}, size, 2));
    test::EngineTwin twin(scene);
    for (int tick = 0; tick < 20; ++tick) ASSERT_TRUE(twin.Tick(10)) << "size " << size << ", tick " << tick;
    const double x = twin.reference().baskets[1].position.x;
    if (size == 1.0) {
      EXPECT_EQ(x, 9.6);
    } else if (size == -1.0) {
      EXPECT_GT(x, 9.6);
    }
  }
}

}  // namespace
}  // namespace kelo

namespace kelo {
namespace {

// Dense crossing traffic: many straight lines criss-crossing a small square, short and long,
// in both directions, with baskets of mixed sizes on them, at a steady interval. Baskets meet
// head-on and across, from earlier and later in the list, some stop at their line's end and
// some never move; the engine's shortcuts for baskets with room around them must give way at
// exactly the tick the reference's baskets first block each other.
TEST(EngineComparisonTest, CrossingTraffic) {
  int moves = 0;
  int held = 0;
  for (uint32_t seed = 1; seed <= 12; ++seed) {
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    Scene scene;
    for (int i = 0; i < 24; ++i) {
      ConveyorLine line;
      line.active = line.running = 1;
      line.start = {unit(random) * 4, unit(random) * 4, 0};
      const double length = i % 3 == 0 ? 0.3 + unit(random) : 2 + 3 * unit(random);
      const double angle = unit(random) * 6.283185307179586;
      line.end = {line.start.x + length * std::cos(angle), line.start.y + length * std::sin(angle), 0};
      const double speeds[] = {0.5, 0.7, 1.0, 1.0, 0.0};
      line.speed = Pick(random, speeds);
      scene.lines.push_back(line);
    }
    for (int i = 0; i < 60; ++i) {
      const ConveyorLine& line = scene.lines[random() % scene.lines.size()];
      const double f = unit(random);
      Basket basket;
      basket.position = {line.start.x + (line.end.x - line.start.x) * f, line.start.y + (line.end.y - line.start.y) * f, 0};
      const double sizes[] = {0.05, 0.1, 0.2, 0.3};
      basket.size = Pick(random, sizes);
      basket.id = i;
      AppendBasket(scene, basket);
    }
    test::EngineTwin twin(scene);
    const uint32_t interval = seed % 2 == 0 ? 10 : 16;
    for (int tick = 0; tick < 600; ++tick) {
      ASSERT_TRUE(twin.Tick(interval)) << "seed " << seed << ", tick " << tick;
    }
    moves += twin.moves();
    // Baskets kept back by another: on a running line, short of its end, not moving.
    for (std::size_t b = 0; b < twin.reference().baskets.size(); ++b) {
      const Point3& p = twin.reference().baskets[b].position;
      for (const ConveyorLine& line : twin.reference().lines) {
        if (line.speed != 0 && IsOnLine(line, p) && !SameBits(EndPoint(line), p) &&
            twin.StillFor(static_cast<int>(b)) > 0) {
          ++held;
          break;
        }
      }
    }
  }
  EXPECT_GT(moves, 20000) << moves;
  EXPECT_GT(held, 100) << held;
}

}  // namespace
}  // namespace kelo

namespace kelo {
namespace {

// Lanes: long lines whose interior the engine steps by lane order alone, with everything that
// must take that shortcut away or keep it exact put next to them: a line close alongside, a
// line crossing the middle, a line sharing a start, a line over the middle of another (baskets
// on two lines), a line rising steeply in z, baskets off the lines beside a lane, baskets at
// one point, shared ids, baskets of different sizes (one far larger arriving late), pause
// points in the middle, negative speeds, and steps long enough to jump over a basket.
class LaneLayout {
 public:
  explicit LaneLayout(uint32_t seed) : random_(seed) {}

  Scene Build() {
    Scene scene;
    const int lines = 4 + static_cast<int>(random_() % 6);
    for (int i = 0; i < lines; ++i) scene.lines.push_back(LongLine(scene));
    AddAdversaries(scene);
    const int baskets = 40 + static_cast<int>(random_() % 80);
    for (int i = 0; i < baskets; ++i) AppendBasket(scene, BasketNear(scene));
    return scene;
  }

  // A basket on a random line, or now and then at another basket's point or off the lines.
  Basket BasketNear(const Scene& scene) {
    Basket basket;
    const double sizes[] = {0.2, 0.2, 0.4, 0.1, 1.0, 0.0, 0.3};
    basket.size = Pick(random_, sizes);
    basket.id = random_() % 4 == 0 ? static_cast<int32_t>(1 + random_() % 3) : static_cast<int32_t>(100 + random_() % 100000);
    const ConveyorLine& line = scene.lines[random_() % scene.lines.size()];
    const double f = Unit();
    const Point3 s = StartPoint(line);
    const Point3 d = Direction(line);
    basket.position = {s.x + d.x * f, s.y + d.y * f, s.z + d.z * f};
    const unsigned where = random_() % 20;
    if (where == 0 && !scene.baskets.empty()) basket.position = scene.baskets[random_() % scene.baskets.size()].position;
    if (where == 1) basket.position.y += 0.3;  // off the line, beside it
    return basket;
  }

  double Unit() { return std::uniform_real_distribution<double>(0.0, 1.0)(random_); }
  std::mt19937& random() { return random_; }

 private:
  ConveyorLine LongLine(const Scene& scene) {
    ConveyorLine line;
    line.active = line.running = random_() % 10 == 0 ? 0 : 1;
    line.onlyOne = random_() % 4 == 0 ? 1 : 0;
    const double speeds[] = {0.5, 1.0, 2.0, 3.7, -1.0, 0.0, 1.3};
    line.speed = Pick(random_, speeds);
    Point3 from{Unit() * 60, Unit() * 60, 0};
    if (!scene.lines.empty() && random_() % 2 == 0) from = EndPoint(scene.lines.back());  // a chain
    const double length = 8 + Unit() * 25;
    const double axis[][2] = {{1, 0}, {0, 1}, {-1, 0}, {0.6, 0.8}, {-0.28, 0.96}};
    const auto& a = axis[random_() % 5];
    line.start = from;
    line.end = {from.x + a[0] * length, from.y + a[1] * length, from.z};
    if (random_() % 4 == 0) line.position = {0.125, -0.375, 0};  // points as sums, as in a file
    line.start = {line.start.x - line.position.x, line.start.y - line.position.y, 0};
    line.end = {line.end.x - line.position.x, line.end.y - line.position.y, 0};
    if (random_() % 3 == 0) {
      const double f = 0.2 + 0.6 * Unit();
      line.pausePosition = {line.start.x + (line.end.x - line.start.x) * f, line.start.y + (line.end.y - line.start.y) * f, 0};
      line.pauseTime = random_() % 2 == 0 ? 0.1 : 0.25;
    }
    return line;
  }

  void AddAdversaries(Scene& scene) {
    const ConveyorLine base = scene.lines[random_() % scene.lines.size()];
    const Point3 s = StartPoint(base);
    const Point3 e = EndPoint(base);
    const Point3 d = Direction(base);
    const double length = Length(d);
    const Point3 side{-d.y / length, d.x / length, 0};
    const unsigned pick = random_();
    const auto add = [&](Point3 from, Point3 to, double speed) {
      ConveyorLine line;
      line.active = line.running = 1;
      line.start = from;
      line.end = to;
      line.speed = speed;
      scene.lines.push_back(line);
    };
    const double gap = 0.15 + 0.5 * Unit();
    if (pick & 1u) add({s.x + side.x * gap, s.y + side.y * gap, 0}, {e.x + side.x * gap, e.y + side.y * gap, 0}, -1.0);
    if (pick & 2u) {
      const Point3 m{(s.x + e.x) / 2, (s.y + e.y) / 2, 0};
      add({m.x - side.x * 5, m.y - side.y * 5, 0}, {m.x + side.x * 5, m.y + side.y * 5, 0}, 1.0);
    }
    if (pick & 4u) add(s, {s.x + side.x * 6, s.y + side.y * 6, 0}, 2.0);
    if (pick & 8u) add({s.x + d.x * 0.3, s.y + d.y * 0.3, 0}, {s.x + d.x * 0.6, s.y + d.y * 0.6, 0}, 0.7);
    if (pick & 16u) {
      const Point3 m{s.x + d.x * 0.4, s.y + d.y * 0.4, 0};
      add(m, {m.x + 0.05, m.y, 10}, 1.0);
    }
  }

  std::mt19937 random_;
};

// Runs a lane layout against the reference with edits between ticks: the flow stage's (baskets
// taken out of the middle of the list, new ones appended, told through the edit API, then ticks
// that compare nothing) and outside changes (a line switched, a basket put elsewhere, a large
// basket added, all found by comparing).
struct LaneRunTotals {
  int64_t interior = 0;
  int64_t steps = 0;
  int moves = 0;
  int removed = 0;
  int appended = 0;
};

void RunLanes(uint32_t seed, bool steady, LaneRunTotals& totals) {
  LaneLayout layout(seed);
  test::EngineTwin twin(layout.Build());
  std::mt19937& random = layout.random();
  const uint32_t varying[] = {0, 1, 10, 16, 16, 50, 120, 250, 1000};
  const uint32_t steadyInterval = seed % 2 == 0 ? 10 : 16;
  auto changes = MotionEngine::SceneChanges::kAny;
  for (int tick = 0; tick < 300; ++tick) {
    const unsigned roll = random() % 100;
    Scene& scene = twin.reference();
    if (roll < 10 && scene.baskets.size() > 4) {
      std::vector<int> gone;
      for (int b = 0; b < static_cast<int>(scene.baskets.size()); ++b) {
        if (random() % 40 == 0) gone.push_back(b);
      }
      twin.RemoveBaskets(gone);
      totals.removed += static_cast<int>(gone.size());
      changes = MotionEngine::SceneChanges::kTicksOnly;
    } else if (roll < 20) {
      std::vector<Basket> added(1 + random() % 2);
      for (Basket& basket : added) basket = layout.BasketNear(scene);
      twin.AppendBaskets(added);
      totals.appended += static_cast<int>(added.size());
      changes = MotionEngine::SceneChanges::kTicksOnly;
    } else if (roll < 23) {
      const std::size_t i = random() % scene.lines.size();
      twin.Change([&](Scene& s) { s.lines[i].running = 1 - s.lines[i].running; });
      changes = MotionEngine::SceneChanges::kAny;
    } else if (roll < 25 && !scene.baskets.empty()) {
      const std::size_t i = random() % scene.baskets.size();
      const Basket to = layout.BasketNear(scene);
      twin.Change([&](Scene& s) { s.baskets[i].position = to.position; });
      changes = MotionEngine::SceneChanges::kAny;
    } else if (roll == 25) {
      Basket large = layout.BasketNear(scene);
      large.size = 2.5;
      twin.Change([&](Scene& s) { AppendBasket(s, large); });
      changes = MotionEngine::SceneChanges::kAny;
    }
    const uint32_t interval = steady ? steadyInterval : Pick(random, varying);
    ASSERT_TRUE(twin.Tick(interval, changes)) << "seed " << seed << ", tick " << tick;
    totals.interior += static_cast<int64_t>(twin.engine().InteriorSteps());
    totals.steps += static_cast<int64_t>(twin.engineScene().baskets.size());
  }
  totals.moves += twin.moves();
}

TEST(EngineComparisonTest, LanesWithAdversariesAtSteadyAndVaryingIntervals) {
  LaneRunTotals totals;
  for (uint32_t seed = 1; seed <= 40; ++seed) {
    RunLanes(seed, seed % 3 != 0, totals);
    if (HasFatalFailure()) return;
  }
  // Both paths were taken, and often; the flow edits happened.
  EXPECT_GT(totals.interior, totals.steps / 10) << totals.interior << " of " << totals.steps;
  EXPECT_LT(totals.interior, totals.steps * 9 / 10) << totals.interior << " of " << totals.steps;
  EXPECT_GT(totals.moves, 50000) << totals.moves;
  EXPECT_GT(totals.removed, 200) << totals.removed;
  EXPECT_GT(totals.appended, 400) << totals.appended;
}

// The flowing loops of the measurements, small: baskets come off the loops at a sink-like rate
// from the middle of the list and new ones join at the end, as in a plant that flows.
TEST(EngineComparisonTest, FlowingLoopsWithBasketsTakenOutAndAppended) {
  Scene scene;
  GenerateLoops({12, 40, 5}, scene);
  test::EngineTwin twin(scene);
  std::mt19937 random(5);
  int removed = 0;
  for (int tick = 0; tick < 800; ++tick) {
    const Scene& now = twin.reference();
    if (tick % 7 == 3 && now.baskets.size() > 100) {
      std::vector<int> gone{static_cast<int>(random() % (now.baskets.size() / 2)),
                            static_cast<int>(now.baskets.size() / 2 + random() % (now.baskets.size() / 2))};
      removed += 2;
      twin.RemoveBaskets(gone);
    }
    if (tick % 5 == 1) {
      const ConveyorLine& line = now.lines[random() % now.lines.size()];
      twin.AppendBaskets({test::MakeBasket(StartPoint(line), 0.08, 1000 + tick)});
    }
    ASSERT_TRUE(twin.Tick(tick % 50 < 40 ? 10 : 33, MotionEngine::SceneChanges::kTicksOnly)) << "tick " << tick;
  }
  EXPECT_GT(removed, 100);
  EXPECT_GT(twin.moves(), 100000) << twin.moves();
}

}  // namespace
}  // namespace kelo
