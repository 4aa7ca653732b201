#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <tuple>

#include "tests/support/PointPrinting.h"
#include "tests/support/SimulationDriver.h"

namespace kelo {
namespace {

using test::MakeBasket;
using test::MakeLine;

constexpr double kTolerance = 1e-12;

// ---- elapsed time --------------------------------------------------------------------------

struct ElapsedCase {
  const char* name;
  uint32_t lastStepTick;
  uint32_t now;
  double expectedSeconds;
};

void PrintTo(const ElapsedCase& c, std::ostream* out) { *out << c.name; }

class ElapsedTest : public ::testing::TestWithParam<std::tuple<ElapsedCase, test::Engine>> {};

// A long line at speed 1 moves a basket by exactly the elapsed seconds.
TEST_P(ElapsedTest, BasketCoversTheElapsedTime) {
  const auto& [c, engine] = GetParam();
  test::SimulationDriver driver(c.now, 50'000, engine);
  driver.AddLine(MakeLine({0, 0, 0}, {1e6, 0, 0}, 1.0));
  const int basket = driver.AddBasket(MakeBasket({1, 0, 0}));
  driver.scene().lastStepTick = c.lastStepTick;
  driver.Tick();
  EXPECT_NEAR(driver.PositionOf(basket).x, 1 + c.expectedSeconds, kTolerance);
  EXPECT_EQ(driver.scene().lastStepTick, c.now);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ElapsedTest,
    ::testing::Combine(::testing::Values(ElapsedCase{"first_tick_moves_nothing", 0, 4'000'000'000u, 0.0},
                                         ElapsedCase{"quarter_second", 1000, 1250, 0.25},
                                         ElapsedCase{"same_reading", 1000, 1000, 0.0},
                                         ElapsedCase{"across_the_wrap", 4'294'967'290u, 10, 0.016},
                                         ElapsedCase{"onto_the_wrap", 4'294'967'295u, 0, 0.001}),
                       ::testing::Values(test::Engine::kReference, test::Engine::kIndexed)),
    [](const ::testing::TestParamInfo<std::tuple<ElapsedCase, test::Engine>>& info) {
      return std::string(std::get<0>(info.param).name) + "_" + test::EngineName(std::get<1>(info.param));
    });

// Every test below runs against both engines.
class StepSceneTest : public ::testing::TestWithParam<test::Engine> {};

std::string EngineTestName(const ::testing::TestParamInfo<test::Engine>& info) {
  return test::EngineName(info.param);
}

#define KELO_BOTH_ENGINES(suite)                                                                          \
  INSTANTIATE_TEST_SUITE_P(Engines, suite, ::testing::Values(test::Engine::kReference, test::Engine::kIndexed), \
                           EngineTestName)

// ---- tick bookkeeping ----------------------------------------------------------------------

TEST_P(StepSceneTest, NoBasketsOnlyTakesTheReading) {
  test::SimulationDriver driver(777, 50'000, GetParam());
  ConveyorLine line = MakeLine({0, 0, 0}, {10, 0, 0});
  line.running = 0;  // switched off, not yet effective
  driver.AddLine(line);
  driver.scene().lastStepTick = 5;
  driver.Tick();
  EXPECT_EQ(driver.scene().lastStepTick, 777u);
  EXPECT_EQ(driver.scene().lines[0].active, 1);
}

TEST_P(StepSceneTest, NoLinesMovesNothing) {
  test::SimulationDriver driver(GetParam());
  const int basket = driver.AddBasket(MakeBasket({3, 4, 5}));
  driver.Tick();
  driver.RunTicks(3, 100);
  EXPECT_EQ(driver.PositionOf(basket).x, 3);
  EXPECT_EQ(driver.PositionOf(basket).y, 4);
  EXPECT_EQ(driver.PositionOf(basket).z, 5);
  EXPECT_EQ(driver.scene().lastStepTick, driver.clock().tickCountMs);
}

// A tick without baskets still sets the time base for the next one.
TEST_P(StepSceneTest, TickWithoutBasketsSetsTheTimeBase) {
  test::SimulationDriver driver(GetParam());
  driver.AddLine(MakeLine({0, 0, 0}, {10, 0, 0}, 2.0));
  driver.Tick();
  driver.clock().Advance(250);
  const int basket = driver.AddBasket(MakeBasket({3, 0, 0}));
  driver.Tick();
  EXPECT_NEAR(driver.PositionOf(basket).x, 3.5, kTolerance);
}

// ---- order within a tick -------------------------------------------------------------------

// A driver on the engine of the test's parameter, and where its first basket stands.
class FirstBasketTest : public ::testing::TestWithParam<test::Engine> {
 protected:
  void ExpectAt(const Point3& expected) {
    const Point3 at = driver.PositionOf(0);
    EXPECT_NEAR(at.x, expected.x, kTolerance);
    EXPECT_NEAR(at.y, expected.y, kTolerance);
    EXPECT_NEAR(at.z, expected.z, kTolerance);
  }
  test::SimulationDriver driver{GetParam()};
};

// A from (0,0,0) to (10,0,0) and B from (10,0,0) to (10,10,0); a basket near A's end.
class JunctionOrderTest : public FirstBasketTest {
 protected:
  void AddA() { driver.AddLine(MakeLine({0, 0, 0}, {10, 0, 0}, 2.0)); }
  void AddB() { driver.AddLine(MakeLine({10, 0, 0}, {10, 10, 0}, 2.0)); }
};
KELO_BOTH_ENGINES(JunctionOrderTest);

TEST_P(JunctionOrderTest, NextLineLaterInTheListMovesOnInTheSameTick) {
  AddA();
  AddB();
  driver.AddBasket(MakeBasket({9.9, 0, 0}));
  driver.Tick();
  driver.RunTicks(1, 250);
  ExpectAt({10, 0.5, 0});
}

TEST_P(JunctionOrderTest, NextLineEarlierInTheListWaitsATick) {
  AddB();
  AddA();
  driver.AddBasket(MakeBasket({9.9, 0, 0}));
  driver.Tick();
  driver.RunTicks(1, 250);
  ExpectAt({10, 0, 0});
  driver.RunTicks(1, 250);
  ExpectAt({10, 0.5, 0});
}

// ---- reversed lines ------------------------------------------------------------------------

// A basket on a line of negative speed stops on the line's start. From there the rules are
// those of any point: a line that holds the start point, because it starts or ends there,
// takes the basket on, in the same tick when it comes later in the list.
class ReversedLineTest : public FirstBasketTest {};
KELO_BOTH_ENGINES(ReversedLineTest);

// Alone, it stays on the start point for good, exactly.
TEST_P(ReversedLineTest, StopsOnTheStartAndStaysThere) {
  driver.AddLine(MakeLine({1, 1, 0}, {7, 1, 0}, -0.5));
  driver.AddBasket(MakeBasket({5, 1, 0}, 0.4));
  driver.Tick();
  driver.RunTicks(799, 10);
  EXPECT_GT(driver.PositionOf(0).x, 1.0);
  driver.RunTicks(1, 10);  // 8 s at 0.5 units a second, save for rounding
  ExpectAt({1, 1, 0});
  for (int tick = 0; tick < 500; ++tick) {
    driver.RunTicks(1, 10);
    ASSERT_EQ(driver.PositionOf(0), (Point3{1, 1, 0})) << "tick " << tick;
  }
}

// A reversed line B that begins where the reversed line A ends: the basket rides back along
// B and on along A.
TEST_P(ReversedLineTest, ChainOfReversedLinesCarriesTheBasketOnBackwards) {
  for (const bool aFirst : {true, false}) {
    SCOPED_TRACE(aFirst ? "A before B" : "B before A");
    test::SimulationDriver chain(GetParam());
    const ConveyorLine a = MakeLine({0, 0, 0}, {10, 0, 0}, -2.0);
    const ConveyorLine b = MakeLine({10, 0, 0}, {20, 0, 0}, -2.0);
    chain.AddLine(aFirst ? a : b);
    chain.AddLine(aFirst ? b : a);
    chain.AddBasket(MakeBasket({10.2, 0, 0}));
    chain.Tick();
    chain.RunTicks(1, 250);
    // B stops it on its start, A's end; A steps it on in the same tick only when A comes later.
    EXPECT_NEAR(chain.PositionOf(0).x, aFirst ? 10.0 : 9.5, kTolerance);
    chain.RunTicks(1, 250);
    EXPECT_NEAR(chain.PositionOf(0).x, aFirst ? 9.5 : 9.0, kTolerance);
    chain.RunTicks(20, 250);
    EXPECT_EQ(chain.PositionOf(0), (Point3{0, 0, 0}));
  }
}

// A forward line that starts where a reversed line starts takes the basket away from there.
TEST_P(ReversedLineTest, LineStartingAtTheStartTakesTheBasketOn) {
  driver.AddLine(MakeLine({0, 0, 0}, {10, 0, 0}, -2.0));
  driver.AddLine(MakeLine({0, 0, 0}, {0, 10, 0}, 2.0));
  driver.AddBasket(MakeBasket({0.2, 0, 0}));
  driver.Tick();
  driver.RunTicks(1, 250);
  ExpectAt({0, 0.5, 0});
  driver.RunTicks(1, 250);
  ExpectAt({0, 1.0, 0});
}

// A basket on two lines at once gets a full step from each.
TEST_P(StepSceneTest, BasketOnTwoLinesStepsOnBoth) {
  test::SimulationDriver driver(GetParam());
  driver.AddLine(MakeLine({0, 0, 0}, {10, 0, 0}, 2.0));
  driver.AddLine(MakeLine({0, 0, 0}, {20, 0, 0}, 2.0));
  const int basket = driver.AddBasket(MakeBasket({3, 0, 0}));
  driver.Tick();
  driver.RunTicks(1, 250);
  EXPECT_NEAR(driver.PositionOf(basket).x, 4.0, kTolerance);
}

// Positions are stored at once: a basket later in the list meets the new positions of those
// before it. The front basket moving first clears the way; moving second it is still in it.
TEST_P(StepSceneTest, LaterBasketsSeeEarlierMoves) {
  for (const bool frontFirst : {true, false}) {
    test::SimulationDriver driver(GetParam());
    driver.AddLine(MakeLine({0, 0, 0}, {10, 0, 0}, 2.0));
    const Basket front = MakeBasket({5, 0, 0}, 1.0, 1);
    const Basket back = MakeBasket({3.9, 0, 0}, 1.0, 2);  // 4.4 is 0.6 from 5.0 and 1.1 from 5.5
    const int backIndex = frontFirst ? 1 : 0;
    if (frontFirst) {
      driver.AddBasket(front);
      driver.AddBasket(back);
    } else {
      driver.AddBasket(back);
      driver.AddBasket(front);
    }
    driver.Tick();
    driver.RunTicks(1, 250);
    EXPECT_NEAR(driver.PositionOf(backIndex).x, frontFirst ? 4.4 : 3.9, kTolerance) << frontFirst;
    EXPECT_NEAR(driver.PositionOf(1 - backIndex).x, 5.5, kTolerance) << frontFirst;
  }
}

// ---- running state -------------------------------------------------------------------------

TEST_P(StepSceneTest, SwitchingOnTakesEffectAtTheSecondTick) {
  test::SimulationDriver driver(GetParam());
  ConveyorLine line = MakeLine({0, 0, 0}, {10, 0, 0}, 2.0);
  line.active = line.running = 0;
  driver.AddLine(line);
  const int basket = driver.AddBasket(MakeBasket({3, 0, 0}));
  driver.Tick();

  driver.scene().lines[0].running = 1;
  driver.RunTicks(1, 250);
  EXPECT_EQ(driver.PositionOf(basket).x, 3.0);
  EXPECT_EQ(driver.scene().lines[0].active, 1);
  driver.RunTicks(1, 250);
  EXPECT_NEAR(driver.PositionOf(basket).x, 3.5, kTolerance);
}

TEST_P(StepSceneTest, SwitchingOffStillMovesAtTheNextTick) {
  test::SimulationDriver driver(GetParam());
  driver.AddLine(MakeLine({0, 0, 0}, {10, 0, 0}, 2.0));
  const int basket = driver.AddBasket(MakeBasket({3, 0, 0}));
  driver.Tick();

  driver.scene().lines[0].running = 0;
  driver.RunTicks(1, 250);
  EXPECT_NEAR(driver.PositionOf(basket).x, 3.5, kTolerance);
  EXPECT_EQ(driver.scene().lines[0].active, 0);
  driver.RunTicks(2, 250);
  EXPECT_NEAR(driver.PositionOf(basket).x, 3.5, kTolerance);
}

// ---- pause through ticks -------------------------------------------------------------------

class PauseTickTest : public ::testing::TestWithParam<test::Engine> {
 protected:
  PauseTickTest() : driver(GetParam()) {
    ConveyorLine line = MakeLine({0, 0, 0}, {10, 0, 0}, 2.0);
    line.pausePosition = {5, 0, 0};
    line.pauseTime = 1.5;
    driver.AddLine(line);
  }
  test::SimulationDriver driver;
};
KELO_BOTH_ENGINES(PauseTickTest);

// The first tick moves nothing but a basket standing on a pause point begins its wait there.
TEST_P(PauseTickTest, FirstTickStartsAWaitOnThePausePoint) {
  const int basket = driver.AddBasket(MakeBasket({5, 0, 0}));
  driver.Tick();
  EXPECT_EQ(driver.PositionOf(basket).x, 5.0);
  EXPECT_EQ(driver.PauseStartOf(basket), driver.clock().processClockMs);
}

// Arrival, 1500 ms on the pause point, and at 1501 ms the step of that tick (1 ms at speed 2).
TEST_P(PauseTickTest, WaitsFifteenHundredMillisecondsAndLeavesAtTheNext) {
  const int basket = driver.AddBasket(MakeBasket({4.8, 0, 0}));
  driver.Tick();
  driver.RunTicks(1, 250);
  EXPECT_EQ(driver.PositionOf(basket).x, 5.0);
  ASSERT_TRUE(driver.IsWaiting(basket));
  driver.RunTicks(6, 250);
  EXPECT_EQ(driver.PositionOf(basket).x, 5.0);
  EXPECT_TRUE(driver.IsWaiting(basket));
  driver.RunTicks(1, 1);
  EXPECT_NEAR(driver.PositionOf(basket).x, 5.002, kTolerance);
  EXPECT_FALSE(driver.IsWaiting(basket));
  driver.RunTicks(1, 250);
  EXPECT_NEAR(driver.PositionOf(basket).x, 5.502, kTolerance);
}

// The pause point of the next line lies on its start: a basket coming over the junction
// waits there.
TEST_P(StepSceneTest, PausePointAtTheStartOfTheNextLine) {
  test::SimulationDriver driver(GetParam());
  driver.AddLine(MakeLine({0, 0, 0}, {10, 0, 0}, 2.0));
  ConveyorLine next = MakeLine({10, 0, 0}, {20, 0, 0}, 2.0);
  next.pausePosition = {10, 0, 0};
  next.pauseTime = 1.0;
  driver.AddLine(next);
  const int basket = driver.AddBasket(MakeBasket({9.8, 0, 0}));
  driver.Tick();
  driver.RunTicks(1, 250);
  EXPECT_EQ(driver.PositionOf(basket).x, 10.0);
  EXPECT_TRUE(driver.IsWaiting(basket));
  driver.RunTicks(4, 250);  // 1000 ms: not yet more than 1 s
  EXPECT_EQ(driver.PositionOf(basket).x, 10.0);
  driver.RunTicks(1, 250);
  EXPECT_NEAR(driver.PositionOf(basket).x, 10.5, kTolerance);
}

KELO_BOTH_ENGINES(StepSceneTest);

}  // namespace
}  // namespace kelo
