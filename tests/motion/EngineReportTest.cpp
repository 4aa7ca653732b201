// What the engine tells about a tick (each basket's outcome, the baskets that moved) and the
// line holding a point, against a literal computation: a tick written out with the predicates
// of Geometry.h that classifies every line step before the reference step makes it.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "motion/Geometry.h"
#include "motion/reference/LineStep.h"
#include "motion/LiteralPredicates.h"
#include "motion/MotionEngine.h"
#include "motion/StepArithmetic.h"
#include "tests/motion/EngineTwin.h"
#include "tests/support/FakeClock.h"
#include "tests/support/PointPrinting.h"
#include "tests/support/SimulationDriver.h"

namespace kelo {
namespace {

using test::AppendBasket;
using test::Pick;
using test::RandomBasket;
using test::RandomLatticePoint;
using test::RandomLine;
using test::SameBits;

// Whether the step of line over the basket at position will be refused: held by the gating,
// or kept back by the collision test of a plain move or of the release from a pause point.
bool StepRefused(const Scene& scene, const ConveyorLine& line, const Point3& position, double elapsedSeconds,
                 const Clock& clock) {
  if (line.active == 0 || !IsOnLine(line, position)) return false;
  const int successor = FindSuccessorLine(scene, position);
  const int basket = FindBasketAt(scene, position);
  if (successor >= 0 && scene.lines[static_cast<std::size_t>(successor)].onlyOne == 1 && basket >= 0) {
    const SuccessorState state = ClassifySuccessor(scene, position);
    const Basket& standing = scene.baskets[static_cast<std::size_t>(basket)];
    if ((state == kSuccessorEndCovered || state == kSuccessorOccupied) &&
        HalfSize(standing) > Distance(EndPoint(line), standing.position)) {
      return true;
    }
  }
  const double length = Length(Direction(line));
  if (length == 0.0) return false;
  const Point3 proposed = Travel(line, position, elapsedSeconds, length);
  if (!IsOnLine(line, proposed)) return false;
  if (line.pauseTime > 0.0 && basket >= 0 && IsBetween(position, proposed, PausePoint(line))) {
    const Basket& waiting = scene.baskets[static_cast<std::size_t>(basket)];
    if (waiting.pauseStart == 0) return false;
    if (SecondsSince(waiting.pauseStart, clock.ProcessClock()) <= line.pauseTime) return false;
  }
  return IsBlocked(scene, position, proposed);
}

// The literal tick of reference::StepScene, also telling what each basket did.
struct LiteralTick {
  std::vector<BasketOutcome> outcomes;
  std::vector<int> moved;

  void Run(Scene& scene, const Clock& clock) {
    const uint32_t now = clock.TickCount();
    outcomes.assign(scene.baskets.size(), BasketOutcome::kStill);
    moved.clear();
    if (scene.baskets.empty()) {
      scene.lastStepTick = now;
      return;
    }
    const double elapsedSeconds = ElapsedSeconds(scene.lastStepTick, now);
    std::vector<bool> refused(scene.baskets.size(), false);
    for (std::size_t b = 0; b < scene.baskets.size(); ++b) {
      const Point3 start = scene.baskets[b].position;
      for (const ConveyorLine& line : scene.lines) {
        const Point3 current = scene.baskets[b].position;
        if (StepRefused(scene, line, current, elapsedSeconds, clock)) refused[b] = true;
        scene.baskets[b].position = reference::StepLine(scene, line, current, elapsedSeconds, clock);
      }
      if (!SameBits(start, scene.baskets[b].position)) moved.push_back(static_cast<int>(b));
    }
    // Waiting is judged at the end of the tick, when every pause state is final.
    std::size_t next = 0;
    for (std::size_t b = 0; b < scene.baskets.size(); ++b) {
      if (next < moved.size() && moved[next] == static_cast<int>(b)) {
        outcomes[b] = BasketOutcome::kMoved;
        ++next;
      } else if (scene.baskets[b].pauseStart != 0) {
        outcomes[b] = BasketOutcome::kWaiting;
      } else if (refused[b]) {
        outcomes[b] = BasketOutcome::kHeld;
      }
    }
    MakeRunningStatesEffective(scene);
    scene.lastStepTick = now;
  }
};

int LiteralHoldingLine(const Scene& scene, const Point3& point) {
  for (std::size_t i = 0; i < scene.lines.size(); ++i) {
    if (IsOnLine(scene.lines[i], point)) return static_cast<int>(i);
  }
  return -1;
}

// Random tangled scenes at steady and at changing intervals, with lines switched and baskets
// added between ticks: after every tick, every basket's outcome, the list of moved baskets and
// the holding line of every basket's point and of lattice points must be the literal ones.
TEST(EngineReportTest, OutcomesMovedBasketsAndHoldingLinesAreTheLiteralOnes) {
  int seen[4] = {};
  for (uint32_t seed = 1; seed <= 40; ++seed) {
    std::mt19937 random(seed);
    constexpr int kExtent = 5;
    Scene literal;
    const int lines = 3 + static_cast<int>(random() % 16);
    for (int i = 0; i < lines; ++i) literal.lines.push_back(RandomLine(random, literal.lines, kExtent));
    const int baskets = 2 + static_cast<int>(random() % 24);
    for (int i = 0; i < baskets; ++i) AppendBasket(literal, RandomBasket(random, literal, kExtent));
    Scene scene = literal;
    MotionEngine engine;
    LiteralTick tick;
    test::FakeClock clock(100'000, 50'000);

    uint32_t interval = 10;
    for (int t = 0; t < 200; ++t) {
      if (random() % 30 == 0) {
        const uint32_t intervals[] = {0, 10, 16, 50};
        interval = Pick(random, intervals);
      }
      const unsigned roll = random() % 100;
      if (roll < 3) {
        const std::size_t i = random() % literal.lines.size();
        literal.lines[i].running = scene.lines[i].running = 1 - literal.lines[i].running;
      } else if (roll < 5) {
        const Basket added = RandomBasket(random, literal, kExtent);
        AppendBasket(literal, added);
        AppendBasket(scene, added);
      }
      clock.Advance(interval);
      tick.Run(literal, clock);
      engine.StepScene(scene, clock);
      ASSERT_TRUE(test::SameState(literal, scene)) << "seed " << seed << ", tick " << t;

      const std::span<const int> moved = engine.MovedBaskets();
      ASSERT_EQ(std::vector<int>(moved.begin(), moved.end()), tick.moved) << "seed " << seed << ", tick " << t;
      for (std::size_t b = 0; b < scene.baskets.size(); ++b) {
        const BasketOutcome outcome = engine.LastOutcome(static_cast<int>(b));
        ASSERT_EQ(static_cast<int>(outcome), static_cast<int>(tick.outcomes[b]))
            << "seed " << seed << ", tick " << t << ", basket " << b;
        ++seen[static_cast<int>(outcome)];
        const Point3& p = scene.baskets[b].position;
        ASSERT_EQ(engine.HoldingLine(scene, p), LiteralHoldingLine(scene, p)) << p;
      }
      for (int probe = 0; probe < 5; ++probe) {
        const Point3 p = RandomLatticePoint(random, kExtent);
        ASSERT_EQ(engine.HoldingLine(scene, p), LiteralHoldingLine(scene, p)) << p;
      }
    }
  }
  for (int outcome = 0; outcome < 4; ++outcome) EXPECT_GT(seen[outcome], 200) << "outcome " << outcome;
}

// Each outcome in a scene small enough to follow by hand: a basket moving freely, one queued
// behind a basket that waits at a pause point, and one at a dead end.
TEST(EngineReportTest, EachOutcomeOnce) {
  test::SimulationDriver driver;
  ConveyorLine line = test::MakeLine({0, 0, 0}, {10, 0, 0}, 1.0);
  line.pausePosition = {5, 0, 0};
  line.pauseTime = 5.0;
  driver.AddLine(line);
  driver.AddLine(test::MakeLine({0, 5, 0}, {10, 5, 0}, 1.0));
  driver.AddBasket(test::MakeBasket({4.95, 0, 0}, 0.4, 1));  // arrives at the pause point
  driver.AddBasket(test::MakeBasket({4.5, 0, 0}, 0.4, 2));   // queues behind it
  driver.AddBasket(test::MakeBasket({1, 5, 0}, 0.4, 3));     // moves freely
  driver.AddBasket(test::MakeBasket({10, 5, 0}, 0.4, 4));    // stands at the end
  MotionEngine engine;
  for (int t = 0; t < 30; ++t) {
    driver.clock().Advance(10);
    engine.StepScene(driver.scene(), driver.clock());
  }
  EXPECT_EQ(engine.LastOutcome(0), BasketOutcome::kWaiting);
  EXPECT_EQ(engine.LastOutcome(1), BasketOutcome::kHeld);
  EXPECT_EQ(engine.LastOutcome(2), BasketOutcome::kMoved);
  EXPECT_EQ(engine.LastOutcome(3), BasketOutcome::kStill);
  EXPECT_EQ(engine.LastOutcome(4), BasketOutcome::kStill);  // no such basket
  EXPECT_EQ(std::vector<int>(engine.MovedBaskets().begin(), engine.MovedBaskets().end()), std::vector<int>{2});
  EXPECT_EQ(engine.HoldingLine(driver.scene(), {10, 5, 0}), 1);
  EXPECT_EQ(engine.HoldingLine(driver.scene(), {3, 3, 0}), -1);

  // Lines replaced by a shorter list, with no tick or Prepare since: the answer is still an
  // index into the list the caller holds.
  driver.scene().lines.resize(1);
  EXPECT_EQ(engine.HoldingLine(driver.scene(), {10, 5, 0}), -1);
  EXPECT_EQ(engine.HoldingLine(driver.scene(), {2, 0, 0}), 0);
  engine.Prepare(driver.scene());
  EXPECT_EQ(engine.HoldingLine(driver.scene(), {2, 0, 0}), 0);
}

}  // namespace
}  // namespace kelo
