// What the engine tells about a tick (each basket's outcome, the baskets that moved) and the
// line holding a point, against the reference tick and the outcomes of its line steps.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <random>
#include <vector>

#include "motion/LiteralPredicates.h"
#include "motion/MotionEngine.h"
#include "motion/reference/Tick.h"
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

// The reference tick, with each basket's outcome as the reports count it: moved when its
// position changed; otherwise waiting when it waits at a pause point at the end of the tick,
// when every pause state is final; otherwise held when a line step refused it; otherwise still.
struct LiteralTick {
  std::vector<BasketOutcome> outcomes;
  std::vector<int> moved;
  std::vector<int> laneChanged;  // moved, and the first line holding it is another

  void Run(Scene& scene, const Clock& clock) {
    std::vector<Point3> before;
    for (const Basket& basket : scene.baskets) before.push_back(basket.position);
    std::vector<bool> refused(scene.baskets.size(), false);
    reference::StepScene(scene, clock, [&](std::size_t basket, std::size_t, reference::LineStepOutcome outcome) {
      if (reference::IsRefused(outcome)) refused[basket] = true;
    });
    outcomes.assign(scene.baskets.size(), BasketOutcome::kStill);
    moved.clear();
    laneChanged.clear();
    for (std::size_t b = 0; b < scene.baskets.size(); ++b) {
      if (!SameBits(before[b], scene.baskets[b].position)) {
        outcomes[b] = BasketOutcome::kMoved;
        moved.push_back(static_cast<int>(b));
        if (FindLineHolding(scene, before[b]) != FindLineHolding(scene, scene.baskets[b].position)) {
          laneChanged.push_back(static_cast<int>(b));
        }
      } else if (scene.baskets[b].pauseStart != 0) {
        outcomes[b] = BasketOutcome::kWaiting;
      } else if (refused[b]) {
        outcomes[b] = BasketOutcome::kHeld;
      }
    }
  }
};

// Random tangled scenes at steady and at changing intervals, with lines switched and baskets
// added between ticks: after every tick, every basket's outcome, the list of moved baskets and
// the first line holding every basket's point and lattice points must be the literal ones.
TEST(EngineReportTest, OutcomesMovedBasketsAndLinesHoldingPointsAreTheLiteralOnes) {
  int seen[4] = {};
  int changedLines = 0;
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
      const std::span<const int> changed = engine.LaneChangedBaskets();
      ASSERT_EQ(std::vector<int>(changed.begin(), changed.end()), tick.laneChanged) << "seed " << seed << ", tick " << t;
      changedLines += static_cast<int>(changed.size());
      for (std::size_t b = 0; b < scene.baskets.size(); ++b) {
        const BasketOutcome outcome = engine.LastOutcome(static_cast<int>(b));
        ASSERT_EQ(static_cast<int>(outcome), static_cast<int>(tick.outcomes[b]))
            << "seed " << seed << ", tick " << t << ", basket " << b;
        ++seen[static_cast<int>(outcome)];
        const Point3& p = scene.baskets[b].position;
        ASSERT_EQ(engine.FirstLineHolding(scene, p), FindLineHolding(scene, p)) << p;
      }
      for (int probe = 0; probe < 5; ++probe) {
        const Point3 p = RandomLatticePoint(random, kExtent);
        ASSERT_EQ(engine.FirstLineHolding(scene, p), FindLineHolding(scene, p)) << p;
      }
    }
  }
  for (int outcome = 0; outcome < 4; ++outcome) EXPECT_GT(seen[outcome], 200) << "outcome " << outcome;
  EXPECT_GT(changedLines, 10);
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
  EXPECT_EQ(engine.FirstLineHolding(driver.scene(), {10, 5, 0}), 1);
  EXPECT_EQ(engine.FirstLineHolding(driver.scene(), {3, 3, 0}), -1);

  // Lines replaced by a shorter list, with no tick or Prepare since: the answer is still an
  // index into the list the caller holds.
  driver.scene().lines.resize(1);
  EXPECT_EQ(engine.FirstLineHolding(driver.scene(), {10, 5, 0}), -1);
  EXPECT_EQ(engine.FirstLineHolding(driver.scene(), {2, 0, 0}), 0);
  engine.Prepare(driver.scene());
  EXPECT_EQ(engine.FirstLineHolding(driver.scene(), {2, 0, 0}), 0);
}

}  // namespace
}  // namespace kelo
