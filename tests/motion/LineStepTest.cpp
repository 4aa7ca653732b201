#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <ostream>
#include <string>

#include "motion/Geometry.h"
#include "motion/reference/LineStep.h"
#include "tests/support/PointPrinting.h"
#include "tests/support/SimulationDriver.h"

namespace kelo::reference {

void PrintTo(LineStepOutcome outcome, std::ostream* out) {
  static const char* const kNames[] = {"kNotCarried", "kGated",   "kNoDirection", "kStoppedAtEnd",
                                       "kArrived",    "kWaiting", "kBlocked",     "kMoved"};
  *out << kNames[static_cast<int>(outcome)];
}

}  // namespace kelo::reference

namespace kelo {
namespace {

using reference::LineStepOutcome;
using test::MakeBasket;
using test::MakeLine;

constexpr double kTolerance = 1e-12;  // travel is computed through a division; stops are exact

void ExpectNear(const Point3& actual, const Point3& expected) {
  EXPECT_NEAR(actual.x, expected.x, kTolerance) << actual;
  EXPECT_NEAR(actual.y, expected.y, kTolerance) << actual;
  EXPECT_NEAR(actual.z, expected.z, kTolerance) << actual;
}

void ExpectExactly(const Point3& actual, const Point3& expected) {
  EXPECT_EQ(actual.x, expected.x) << actual;
  EXPECT_EQ(actual.y, expected.y) << actual;
  EXPECT_EQ(actual.z, expected.z) << actual;
}

// Line 0 runs from (0,0,0) to (10,0,0) at speed 2; tests add baskets and further lines.
class LineStepTest : public ::testing::Test {
 protected:
  LineStepTest() { driver.AddLine(MakeLine({0, 0, 0}, {10, 0, 0}, 2.0)); }

  ConveyorLine& Line(int index = 0) { return driver.scene().lines.at(static_cast<std::size_t>(index)); }
  Basket& BasketAt(int index) { return driver.scene().baskets.at(static_cast<std::size_t>(index)); }

  // Steps basket index along line by dt and stores the result, as the tick does; outcome tells
  // how the step ended.
  Point3 Step(int basket, double dt, int line = 0) {
    const Point3 current = BasketAt(basket).position;
    const reference::LineStepResult step = reference::StepLine(driver.scene(), Line(line), current, dt, driver.clock());
    BasketAt(basket).position = step.position;
    outcome = step.outcome;
    return step.position;
  }

  test::SimulationDriver driver;
  LineStepOutcome outcome = LineStepOutcome::kNotCarried;  // of the last Step
};

// ---- travel and stop at the end ------------------------------------------------------------

struct TravelCase {
  const char* name;
  double speed;
  Point3 from;
  double dt;
  Point3 expected;
  LineStepOutcome outcome;
};

void PrintTo(const TravelCase& c, std::ostream* out) { *out << c.name; }

class TravelTest : public LineStepTest, public ::testing::WithParamInterface<TravelCase> {};

TEST_P(TravelTest, MovesAlongTheLine) {
  Line().speed = GetParam().speed;
  const int basket = driver.AddBasket(MakeBasket(GetParam().from));
  ExpectNear(Step(basket, GetParam().dt), GetParam().expected);
  EXPECT_EQ(outcome, GetParam().outcome);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TravelTest,
    ::testing::Values(
        TravelCase{"travels", 2.0, {3, 0, 0}, 0.25, {3.5, 0, 0}, LineStepOutcome::kMoved},
        TravelCase{"stops_at_the_end", 2.0, {9.8, 0, 0}, 0.25, {10, 0, 0}, LineStepOutcome::kStoppedAtEnd},
        TravelCase{"reaches_the_end", 2.0, {9.5, 0, 0}, 0.25, {10, 0, 0}, LineStepOutcome::kMoved},
        TravelCase{"no_time_no_move", 2.0, {3, 0, 0}, 0.0, {3, 0, 0}, LineStepOutcome::kMoved},
        TravelCase{"zero_speed", 0.0, {3, 0, 0}, 0.25, {3, 0, 0}, LineStepOutcome::kMoved},
        TravelCase{"off_the_line_stays", 2.0, {3, 1, 0}, 0.25, {3, 1, 0}, LineStepOutcome::kNotCarried},
        TravelCase{"beyond_the_end_stays", 2.0, {11, 0, 0}, 0.25, {11, 0, 0}, LineStepOutcome::kNotCarried},
        TravelCase{"negative_speed_runs_back", -2.0, {3, 0, 0}, 0.25, {2.5, 0, 0}, LineStepOutcome::kMoved},
        TravelCase{"negative_speed_reaches_the_start", -2.0, {0.5, 0, 0}, 0.25, {0, 0, 0}, LineStepOutcome::kMoved},
        // A basket stops on the end it travels towards, never on the other one.
        TravelCase{"negative_speed_passing_the_start", -2.0, {0.2, 0, 0}, 0.25, {0, 0, 0},
                   LineStepOutcome::kStoppedAtEnd},
        TravelCase{"negative_speed_from_the_end", -2.0, {10, 0, 0}, 0.25, {9.5, 0, 0}, LineStepOutcome::kMoved},
        TravelCase{"negative_speed_standing_on_the_start", -2.0, {0, 0, 0}, 0.25, {0, 0, 0},
                   LineStepOutcome::kStoppedAtEnd},
        TravelCase{"negative_speed_long_step", -2.0, {9.9, 0, 0}, 1e6, {0, 0, 0}, LineStepOutcome::kStoppedAtEnd},
        TravelCase{"positive_speed_long_step", 2.0, {0.1, 0, 0}, 1e6, {10, 0, 0}, LineStepOutcome::kStoppedAtEnd}),
    [](const ::testing::TestParamInfo<TravelCase>& info) { return std::string(info.param.name); });

TEST_F(LineStepTest, StopIsExactlyOnTheAbsoluteEndPoint) {
  Line().position = {0.1, 0.2, 0.3};
  const int basket = driver.AddBasket(MakeBasket({9.9, 0.2, 0.3}));
  ExpectExactly(Step(basket, 0.25), EndPoint(Line()));
}

// A reversed line on a diagonal, away from the origin: the stop is its start point as the
// line's position and start add up, to the bit.
TEST_F(LineStepTest, ReversedStopIsExactlyOnTheAbsoluteStartPoint) {
  ConveyorLine& line = Line();
  line.position = {0.1, 0.2, 0.3};
  line.start = {1.7, 2.9, 0};
  line.end = {4.7, 6.9, 0};  // length 5
  line.speed = -4.0;
  const Point3 start = StartPoint(line);
  const int basket = driver.AddBasket(MakeBasket({start.x + 0.3, start.y + 0.4, start.z}));  // 0.5 from the start
  ExpectExactly(Step(basket, 0.25), start);
  ExpectExactly(Step(basket, 0.25), start);  // and stays there
}

TEST_F(LineStepTest, StoppedLineMovesNothing) {
  Line().active = 0;
  Line().running = 1;  // only active counts within a step
  const int basket = driver.AddBasket(MakeBasket({3, 0, 0}));
  ExpectExactly(Step(basket, 0.25), {3, 0, 0});
  EXPECT_EQ(outcome, LineStepOutcome::kNotCarried);
}

TEST_F(LineStepTest, DiagonalLineWithPosition) {
  ConveyorLine& line = Line();
  line.position = {1, 1, 0};
  line.start = {0, 0, 0};
  line.end = {3, 4, 0};  // length 5
  line.speed = 4.0;
  const int basket = driver.AddBasket(MakeBasket({1, 1, 0}));
  ExpectNear(Step(basket, 0.25), {1.6, 1.8, 0});
}

// A line whose start equals its end has no direction: it leaves the basket at its one point,
// whatever its speed or pause point, and never produces a non-finite position.
TEST_F(LineStepTest, ZeroLengthLineMovesNothing) {
  ConveyorLine& line = Line();
  line.position = {2, 2, 0};
  line.start = line.end = line.pausePosition = {1, 0, 0};
  line.pauseTime = 1.0;
  const int basket = driver.AddBasket(MakeBasket({3, 2, 0}));
  for (const double dt : {0.0, 0.25, 1e9}) {
    const Point3 next = Step(basket, dt);
    EXPECT_TRUE(std::isfinite(next.x) && std::isfinite(next.y) && std::isfinite(next.z)) << next;
    ExpectExactly(next, {3, 2, 0});
    EXPECT_EQ(outcome, LineStepOutcome::kNoDirection);
  }
  EXPECT_FALSE(driver.IsWaiting(basket));
}

TEST_F(LineStepTest, TwoBasketsStopTogetherAtTheEnd) {
  const int first = driver.AddBasket(MakeBasket({9.7, 0, 0}, 1.0, 1));
  const int second = driver.AddBasket(MakeBasket({9.9, 0, 0}, 1.0, 2));
  ExpectExactly(Step(first, 0.25), {10, 0, 0});
  ExpectExactly(Step(second, 0.25), {10, 0, 0});
}

TEST_F(LineStepTest, PlainMoveIsHeldBackByABasketInTheWay) {
  const int mover = driver.AddBasket(MakeBasket({3, 0, 0}, 1.0, 1));
  const int ahead = driver.AddBasket(MakeBasket({4.4, 0, 0}, 1.0, 2));
  ExpectExactly(Step(mover, 0.25), {3, 0, 0});  // 3.5 would be 0.9 from it
  EXPECT_EQ(outcome, LineStepOutcome::kBlocked);
  BasketAt(ahead).id = 1;  // a basket sharing the id is no obstacle
  ExpectNear(Step(mover, 0.25), {3.5, 0, 0});
  EXPECT_EQ(outcome, LineStepOutcome::kMoved);
}

// ---- pause point ---------------------------------------------------------------------------

// Line 0 gets a pause point at (5,0,0) with a pause time of 1.5 s.
class PauseTest : public LineStepTest {
 protected:
  void SetUp() override {
    Line().pausePosition = {5, 0, 0};
    Line().pauseTime = 1.5;
  }
  int32_t Now() const { return driver.clock().processClockMs; }
  void SetNow(int32_t ms) { driver.clock().processClockMs = ms; }
};

TEST_F(PauseTest, ArrivalPlacesOnThePausePointAndStartsTheWait) {
  const int basket = driver.AddBasket(MakeBasket({4.8, 0, 0}));
  ExpectExactly(Step(basket, 0.25), {5, 0, 0});
  EXPECT_EQ(outcome, LineStepOutcome::kArrived);
  EXPECT_EQ(driver.PauseStartOf(basket), Now());
}

TEST_F(PauseTest, ArrivalIsNotHeldBackByABasketInTheWay) {
  const int basket = driver.AddBasket(MakeBasket({4.8, 0, 0}, 1.0, 1));
  driver.AddBasket(MakeBasket({5.5, 0, 0}, 1.0, 2));
  ExpectExactly(Step(basket, 0.25), {5, 0, 0});
  EXPECT_TRUE(driver.IsWaiting(basket));
}

struct ReleaseCase {
  int32_t waitedMs;
  bool released;
};

void PrintTo(const ReleaseCase& c, std::ostream* out) { *out << c.waitedMs << " ms"; }

class ReleaseTest : public PauseTest, public ::testing::WithParamInterface<ReleaseCase> {};

// The wait ends once strictly more than the pause time has passed: 1500 ms is not more than
// 1.5 s, 1501 ms is.
TEST_P(ReleaseTest, WaitsStrictlyLongerThanThePauseTime) {
  const int basket = driver.AddBasket(MakeBasket({5, 0, 0}));
  const int32_t arrival = Now();
  BasketAt(basket).pauseStart = arrival;
  SetNow(arrival + GetParam().waitedMs);
  const Point3 next = Step(basket, 0.25);
  if (GetParam().released) {
    ExpectNear(next, {5.5, 0, 0});
    EXPECT_EQ(outcome, LineStepOutcome::kMoved);
    EXPECT_EQ(driver.PauseStartOf(basket), 0);
  } else {
    ExpectExactly(next, {5, 0, 0});
    EXPECT_EQ(outcome, LineStepOutcome::kWaiting);
    EXPECT_EQ(driver.PauseStartOf(basket), arrival);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, ReleaseTest,
                         ::testing::Values(ReleaseCase{0, false}, ReleaseCase{10, false}, ReleaseCase{1499, false},
                                           ReleaseCase{1500, false}, ReleaseCase{1501, true},
                                           ReleaseCase{60'000, true}),
                         [](const ::testing::TestParamInfo<ReleaseCase>& info) {
                           return "waited_" + std::to_string(info.param.waitedMs) + "ms";
                         });

// The wait is measured on the process clock, whose difference is taken modulo 2^32: a wait
// across the clock's wrap to negative values ends like any other, without overflow.
TEST_F(PauseTest, WaitAcrossTheProcessClockWrap) {
  const int basket = driver.AddBasket(MakeBasket({5, 0, 0}));
  BasketAt(basket).pauseStart = std::numeric_limits<int32_t>::max() - 500;
  SetNow(std::numeric_limits<int32_t>::min() + 999);  // 1500 ms later
  ExpectExactly(Step(basket, 0.25), {5, 0, 0});
  SetNow(std::numeric_limits<int32_t>::min() + 1000);  // 1501 ms later
  ExpectNear(Step(basket, 0.25), {5.5, 0, 0});
  EXPECT_FALSE(driver.IsWaiting(basket));
}

TEST_F(PauseTest, WholeWaitThroughSteps) {
  const int basket = driver.AddBasket(MakeBasket({4.8, 0, 0}));
  ExpectExactly(Step(basket, 0.25), {5, 0, 0});
  const int32_t arrival = Now();
  for (const int32_t waited : {250, 500, 1000, 1500}) {
    SetNow(arrival + waited);
    ExpectExactly(Step(basket, 0.25), {5, 0, 0});
  }
  SetNow(arrival + 1750);
  ExpectNear(Step(basket, 0.25), {5.5, 0, 0});
  SetNow(arrival + 2000);  // the pause point now lies behind the step
  ExpectNear(Step(basket, 0.25), {6, 0, 0});
  EXPECT_FALSE(driver.IsWaiting(basket));
}

struct NoPauseCase {
  const char* name;
  Point3 pausePosition;
  double pauseTime;
};

void PrintTo(const NoPauseCase& c, std::ostream* out) { *out << c.name; }

class NoPauseTest : public LineStepTest, public ::testing::WithParamInterface<NoPauseCase> {};

TEST_P(NoPauseTest, PassesThePausePoint) {
  Line().pausePosition = GetParam().pausePosition;
  Line().pauseTime = GetParam().pauseTime;
  const int basket = driver.AddBasket(MakeBasket({4.8, 0, 0}));
  ExpectNear(Step(basket, 0.25), {5.3, 0, 0});
  EXPECT_FALSE(driver.IsWaiting(basket));
}

INSTANTIATE_TEST_SUITE_P(Cases, NoPauseTest,
                         ::testing::Values(NoPauseCase{"zero_pause_time", {5, 0, 0}, 0.0},
                                           NoPauseCase{"negative_pause_time", {5, 0, 0}, -1.0},
                                           NoPauseCase{"pause_point_off_the_line", {5, 1, 0}, 1.5}),
                         [](const ::testing::TestParamInfo<NoPauseCase>& info) {
                           return std::string(info.param.name);
                         });

TEST_F(PauseTest, PausePointAtTheEndWaitsOnlyWhenAStepEndsThere) {
  Line().pausePosition = {10, 0, 0};
  const int lands = driver.AddBasket(MakeBasket({9.5, 0, 0}, 1.0, 1));
  const int passes = driver.AddBasket(MakeBasket({9.8, 0, 0}, 1.0, 2));
  ExpectExactly(Step(lands, 0.25), {10, 0, 0});
  EXPECT_TRUE(driver.IsWaiting(lands));
  ExpectExactly(Step(passes, 0.25), {10, 0, 0});
  EXPECT_FALSE(driver.IsWaiting(passes));
}

// The same at the start of a reversed line.
TEST_F(PauseTest, PausePointAtTheStartOfAReversedLineWaitsOnlyWhenAStepEndsThere) {
  Line().speed = -2.0;
  Line().pausePosition = {0, 0, 0};
  const int lands = driver.AddBasket(MakeBasket({0.5, 0, 0}, 1.0, 1));
  const int passes = driver.AddBasket(MakeBasket({0.2, 0, 0}, 1.0, 2));
  ExpectExactly(Step(lands, 0.25), {0, 0, 0});
  EXPECT_TRUE(driver.IsWaiting(lands));
  ExpectExactly(Step(passes, 0.25), {0, 0, 0});
  EXPECT_FALSE(driver.IsWaiting(passes));
}

TEST_F(PauseTest, StepPassingPausePointAndEndStopsAtTheEndWithoutWaiting) {
  const int basket = driver.AddBasket(MakeBasket({4.9, 0, 0}));
  ExpectExactly(Step(basket, 5.0), {10, 0, 0});
  EXPECT_FALSE(driver.IsWaiting(basket));
}

// After a release that left the basket on the pause point it arrives again at its next step
// and waits the whole pause time once more.
TEST_F(PauseTest, BlockedReleaseWaitsTheFullTimeAgain) {
  const int basket = driver.AddBasket(MakeBasket({5, 0, 0}, 1.0, 1));
  const int blocker = driver.AddBasket(MakeBasket({6.4, 0, 0}, 1.0, 2));  // 0.9 from (5.5,0,0)
  const int32_t arrival = Now();
  BasketAt(basket).pauseStart = arrival;

  SetNow(arrival + 1501);
  ExpectExactly(Step(basket, 0.25), {5, 0, 0});
  EXPECT_EQ(outcome, LineStepOutcome::kBlocked);
  EXPECT_FALSE(driver.IsWaiting(basket));

  BasketAt(blocker).position = {20, 20, 0};
  SetNow(arrival + 1511);
  ExpectExactly(Step(basket, 0.25), {5, 0, 0});
  EXPECT_EQ(outcome, LineStepOutcome::kArrived);
  EXPECT_EQ(driver.PauseStartOf(basket), arrival + 1511);

  SetNow(arrival + 1511 + 1500);
  ExpectExactly(Step(basket, 0.25), {5, 0, 0});
  SetNow(arrival + 1511 + 1501);
  ExpectNear(Step(basket, 0.25), {5.5, 0, 0});
}

TEST_F(PauseTest, ReleaseWithNoElapsedTimeWaitsTheFullTimeAgain) {
  const int basket = driver.AddBasket(MakeBasket({5, 0, 0}));
  const int32_t arrival = Now();
  BasketAt(basket).pauseStart = arrival;

  SetNow(arrival + 1501);
  ExpectExactly(Step(basket, 0.0), {5, 0, 0});
  EXPECT_FALSE(driver.IsWaiting(basket));

  SetNow(arrival + 1502);
  ExpectExactly(Step(basket, 0.25), {5, 0, 0});
  EXPECT_EQ(driver.PauseStartOf(basket), arrival + 1502);
  SetNow(arrival + 1502 + 1500);
  ExpectExactly(Step(basket, 0.25), {5, 0, 0});
  SetNow(arrival + 1502 + 1501);
  ExpectNear(Step(basket, 0.25), {5.5, 0, 0});
}

TEST_F(PauseTest, WaitKeepsCountingWhileTheLineIsStopped) {
  const int basket = driver.AddBasket(MakeBasket({5, 0, 0}));
  const int32_t arrival = Now();
  BasketAt(basket).pauseStart = arrival;
  Line().active = 0;
  SetNow(arrival + 3000);
  ExpectExactly(Step(basket, 0.25), {5, 0, 0});
  EXPECT_EQ(outcome, LineStepOutcome::kNotCarried);
  EXPECT_EQ(driver.PauseStartOf(basket), arrival);
  Line().active = 1;
  ExpectNear(Step(basket, 0.25), {5.5, 0, 0});
}

// Two baskets at one point share the later one's pause state.
TEST_F(PauseTest, TwoBasketsAtOnePointShareTheLatersPauseState) {
  const int earlier = driver.AddBasket(MakeBasket({4.8, 0, 0}, 1.0, 1));
  const int later = driver.AddBasket(MakeBasket({4.8, 0, 0}, 1.0, 1));
  ExpectExactly(Step(earlier, 0.25), {5, 0, 0});
  EXPECT_FALSE(driver.IsWaiting(earlier));
  EXPECT_EQ(driver.PauseStartOf(later), Now());
}

// ---- successor gating ----------------------------------------------------------------------

// Line 1 follows line 0 at (10,0,0) and runs to (10,10,0); it takes one basket at a time.
class GatingTest : public LineStepTest {
 protected:
  void SetUp() override {
    ConveyorLine next = MakeLine({10, 0, 0}, {10, 10, 0}, 2.0);
    next.onlyOne = 1;
    driver.AddLine(next);
  }
};

struct GateCase {
  const char* name;
  double moverX;  // the size-1 basket on line 0
  Point3 other;   // a size-1 basket of another id
  int32_t onlyOne;
  double expectedX;
  LineStepOutcome outcome;
};

void PrintTo(const GateCase& c, std::ostream* out) { *out << c.name; }

class GateTableTest : public GatingTest, public ::testing::WithParamInterface<GateCase> {};

TEST_P(GateTableTest, HoldsBeforeAnOccupiedOnlyOneLine) {
  Line(1).onlyOne = GetParam().onlyOne;
  const int mover = driver.AddBasket(MakeBasket({GetParam().moverX, 0, 0}, 1.0, 1));
  driver.AddBasket(MakeBasket(GetParam().other, 1.0, 2));
  ExpectNear(Step(mover, 0.25), {GetParam().expectedX, 0, 0});
  EXPECT_EQ(outcome, GetParam().outcome);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, GateTableTest,
    ::testing::Values(
        GateCase{"far_from_the_end_moves", 9.4, {10, 5, 0}, 1, 9.9, LineStepOutcome::kMoved},
        GateCase{"within_half_size_is_held", 9.6, {10, 5, 0}, 1, 9.6, LineStepOutcome::kGated},
        GateCase{"exactly_half_size_moves", 9.5, {10, 5, 0}, 1, 10.0, LineStepOutcome::kMoved},
        GateCase{"held_by_a_basket_on_the_end", 9.6, {10, 10, 0}, 1, 9.6, LineStepOutcome::kGated},
        GateCase{"held_while_the_end_is_covered", 9.6, {10.3, 10, 0}, 1, 9.6, LineStepOutcome::kGated},
        GateCase{"end_no_longer_covered", 9.6, {10.6, 10, 0}, 1, 10.0, LineStepOutcome::kStoppedAtEnd},
        // Covering the start does not hold; the stop at the end makes no collision test.
        GateCase{"start_covered_moves", 9.6, {10.2, -0.2, 0}, 1, 10.0, LineStepOutcome::kStoppedAtEnd},
        GateCase{"successor_empty", 9.6, {30, 30, 0}, 1, 10.0, LineStepOutcome::kStoppedAtEnd},
        GateCase{"successor_not_only_one", 9.6, {10, 5, 0}, 0, 10.0, LineStepOutcome::kStoppedAtEnd}),
    [](const ::testing::TestParamInfo<GateCase>& info) { return std::string(info.param.name); });

// An occupied onlyOne line that does not start at the end of the basket's line holds nothing.
TEST_F(GatingTest, NoSuccessorNoGate) {
  Line(1).start = {20, 0, 0};  // line 1 no longer follows line 0
  const int mover = driver.AddBasket(MakeBasket({9.6, 0, 0}, 1.0, 1));
  driver.AddBasket(MakeBasket({20, 5, 0}, 1.0, 2));
  ExpectExactly(Step(mover, 0.25), {10, 0, 0});
}

// The basket on line 1 leaves over line 2; the waiting basket moves at the first tick at which
// the leaver is off line 1 and no longer covers its end. Steps are 0.25, exact in binary.
TEST_F(GatingTest, HeldUntilTheNextLineEmptiesAndItsEndIsUncovered) {
  driver.AddLine(MakeLine({10, 10, 0}, {20, 10, 0}, 2.0));
  const int leaver = driver.AddBasket(MakeBasket({10, 9.5, 0}, 1.0, 2));
  const int mover = driver.AddBasket(MakeBasket({9.6, 0, 0}, 1.0, 1));
  driver.Tick();  // the first tick sets the time base

  // Line 2 comes after line 1, so the leaver goes on along it in the tick it reaches the end.
  const Point3 leaverAfter[] = {{10, 9.75, 0}, {10.25, 10, 0}, {10.5, 10, 0}};
  const double moverAfter[] = {9.6, 9.6, 9.85};  // on line 1, covering its end, gone
  for (int tick = 0; tick < 3; ++tick) {
    driver.RunTicks(1, 125);
    ExpectExactly(driver.PositionOf(leaver), leaverAfter[tick]);
    ExpectNear(driver.PositionOf(mover), {moverAfter[tick], 0, 0});
  }
}

}  // namespace
}  // namespace kelo
