#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "bench/LayoutGenerator.h"
#include "motion/Geometry.h"
#include "motion/MotionEngine.h"
#include "tests/motion/CountingAllocator.h"
#include "tests/support/FakeClock.h"
#include "tests/support/SimulationDriver.h"

namespace kelo {
namespace {

using test::MakeBasket;
using test::MakeLine;

// Without this the test below could pass with a counter that never counts.
TEST(AllocationTest, CounterSeesAllocations) {
  const uint64_t before = test::AllocationCount();
  auto* values = new std::vector<int>(100);
  const uint64_t after = test::AllocationCount();
  delete values;
  EXPECT_GT(after - before, 0u);
}

// A loaded scene that exercises every rule of a tick: travel, stops at the end, a pause point
// with its wait and release, successor gating before an onlyOne line, collisions, a line
// switched off and on, and a closed loop so the baskets keep going.
class TickAllocationTest : public ::testing::TestWithParam<test::Engine> {};

// The indexed engine builds its index at the first tick after a load; after that neither
// engine allocates.
TEST_P(TickAllocationTest, TicksAllocateNothing) {
  test::SimulationDriver driver(GetParam());
  driver.AddLine(MakeLine({0, 0, 0}, {10, 0, 0}, 2.0));
  ConveyorLine gate = MakeLine({10, 0, 0}, {10, 4, 0}, 1.0);
  gate.onlyOne = 1;
  gate.pausePosition = {10, 2, 0};
  gate.pauseTime = 0.5;
  driver.AddLine(gate);
  driver.AddLine(MakeLine({10, 4, 0}, {0, 4, 0}, 3.0));
  driver.AddLine(MakeLine({0, 4, 0}, {0, 0, 0}, 3.0));
  constexpr int kBaskets = 6;
  for (int i = 0; i < kBaskets; ++i) driver.AddBasket(MakeBasket({1.5 * i, 0, 0}, 1.0, i + 1));
  driver.Tick();

  // What the ticks did, gathered without allocating, to show the rules above were exercised.
  bool sawWait = false;
  bool sawGateHold = false;
  Scene& scene = driver.scene();
  std::array<Point3, kBaskets> previous{};
  const uint64_t before = test::AllocationCount();
  for (int tick = 0; tick < 400; ++tick) {
    if (tick == 100) scene.lines[2].running = 0;
    if (tick == 150) scene.lines[2].running = 1;
    for (int i = 0; i < kBaskets; ++i) previous[i] = scene.baskets[i].position;
    driver.RunTicks(1, tick % 7 == 0 ? 0 : 50);
    for (int i = 0; i < kBaskets; ++i) {
      const Point3& now = scene.baskets[i].position;
      sawWait = sawWait || scene.baskets[i].pauseStart != 0;
      sawGateHold = sawGateHold || (now.y == 0 && now.x > 9.5 && now.x < 10 && now.x == previous[i].x &&
                                    tick % 7 != 0);
    }
  }
  const uint64_t after = test::AllocationCount();

  EXPECT_EQ(after - before, 0u);
  EXPECT_TRUE(sawWait);
  EXPECT_TRUE(sawGateHold);
}

// The loader's caller may build the index at once; then even the first tick allocates nothing,
// and so do ticks after a command that switches lines or puts a basket elsewhere.
TEST(AllocationTest, PreparedEngineAllocatesNothingFromTheFirstTick) {
  test::SimulationDriver driver;
  driver.AddLine(MakeLine({0, 0, 0}, {10, 0, 0}, 2.0));
  driver.AddLine(MakeLine({10, 0, 0}, {10, 4, 0}, 1.0));
  for (int i = 0; i < 5; ++i) driver.AddBasket(MakeBasket({1.5 * i, 0, 0}, 1.0, i + 1));
  Scene& scene = driver.scene();
  MotionEngine engine;
  engine.Prepare(scene);

  const uint64_t before = test::AllocationCount();
  test::FakeClock& clock = driver.clock();
  for (int tick = 0; tick < 50; ++tick) {
    if (tick == 20) scene.lines[1].running = 0;
    if (tick == 30) scene.baskets[0].position = {0.25, 0, 0};
    engine.StepScene(scene, clock);
    clock.Advance(40);
  }
  const uint64_t after = test::AllocationCount();
  EXPECT_EQ(after - before, 0u);
  EXPECT_GT(scene.baskets[4].position.x, 6.0);  // the ticks did move the baskets
}

// A generated layout that has run for a while, with baskets queued, gated and at dead ends:
// ticks after a line switched off and on, a basket put elsewhere and a change of interval, and
// the report's questions, allocate nothing either.
TEST(AllocationTest, RunningLayoutAllocatesNothing) {
  Scene scene;
  GenerateLayout({40, 400, 3}, scene);
  MotionEngine engine;
  engine.Prepare(scene);
  test::FakeClock clock(100'000, 50'000);
  for (int tick = 0; tick < 300; ++tick) {
    clock.Advance(10);
    engine.StepScene(scene, clock);
  }

  int moved = 0;
  int held = 0;
  int onLines = 0;
  const uint64_t before = test::AllocationCount();
  for (int tick = 0; tick < 300; ++tick) {
    if (tick == 50) scene.lines[7].running = 0;
    if (tick == 90) scene.lines[7].running = 1;
    if (tick == 120) scene.baskets[11].position = scene.baskets[12].position;
    clock.Advance(tick % 40 < 30 ? 10 : 16);
    engine.StepScene(scene, clock);
    moved += static_cast<int>(engine.MovedBaskets().size());
    for (std::size_t b = 0; b < scene.baskets.size(); ++b) {
      held += engine.LastOutcome(static_cast<int>(b)) == BasketOutcome::kHeld ? 1 : 0;
      if (b % 50 == 0) onLines += engine.FirstLineHolding(scene, scene.baskets[b].position) >= 0 ? 1 : 0;
    }
  }
  const uint64_t after = test::AllocationCount();
  EXPECT_EQ(after - before, 0u);
  EXPECT_GT(moved, 1000);  // the ticks did move baskets
  EXPECT_GT(held, 1000);   // and held others back
  EXPECT_GT(onLines, 500);
}

// A plant that flows: baskets taken out of the middle of the list and appended at its end
// between ticks, as the flow stage does, told through the edit API, with ticks that compare
// nothing; within the room Prepare made (as many baskets again), none of it allocates.
TEST(AllocationTest, FlowingTicksWithToldEditsAllocateNothing) {
  Scene scene;
  GenerateLoops({20, 40, 2}, scene);
  scene.baskets.reserve(2 * scene.baskets.size());
  scene.lastDrawn.reserve(2 * scene.lastDrawn.size());
  MotionEngine engine;
  engine.Prepare(scene);
  test::FakeClock clock(100'000, 50'000);
  const Point3 entry = StartPoint(scene.lines[0]);
  std::array<int, 2> gone{};
  int removed = 0;
  int appended = 0;
  int moved = 0;
  const uint64_t before = test::AllocationCount();
  for (int tick = 0; tick < 600; ++tick) {
    if (tick % 6 == 2) {
      const int count = static_cast<int>(scene.baskets.size());
      gone = {count / 3, count / 3 + 1 + tick % (count / 2)};
      for (int k = 1; k >= 0; --k) {
        scene.baskets.erase(scene.baskets.begin() + gone[static_cast<std::size_t>(k)]);
        scene.lastDrawn.erase(scene.lastDrawn.begin() + gone[static_cast<std::size_t>(k)]);
      }
      engine.BasketsRemoved(scene, gone);
      removed += 2;
    }
    if (tick % 4 == 1) {
      scene.baskets.push_back(test::MakeBasket(entry, 0.08, 10'000 + tick));
      scene.lastDrawn.push_back(entry);
      engine.BasketsAppended(scene, 1);
      ++appended;
    }
    clock.Advance(tick % 50 < 40 ? 10 : 16);
    engine.StepScene(scene, clock, MotionEngine::SceneChanges::kTicksOnly);
    moved += static_cast<int>(engine.MovedBaskets().size());
  }
  const uint64_t after = test::AllocationCount();
  EXPECT_EQ(after - before, 0u);
  EXPECT_EQ(removed, 200);
  EXPECT_EQ(appended, 150);
  EXPECT_GT(moved, 50000);
  EXPECT_GT(engine.InteriorSteps(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Engines, TickAllocationTest,
                         ::testing::Values(test::Engine::kReference, test::Engine::kIndexed),
                         [](const ::testing::TestParamInfo<test::Engine>& info) {
                           return std::string(test::EngineName(info.param));
                         });

}  // namespace
}  // namespace kelo
