#include <gtest/gtest.h>

#include <charconv>
#include <iterator>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "motion/Geometry.h"
#include "motion/LiteralPredicates.h"
#include "tests/support/PointPrinting.h"
#include "tests/support/SimulationDriver.h"

namespace kelo {
namespace {

using test::MakeBasket;
using test::MakeLine;

struct PointCase {
  Point3 point;
  bool expected;
};

void PrintTo(const PointCase& c, std::ostream* out) { *out << c.point << " -> " << c.expected; }

// A case named by its point, every coordinate exact, with p for the decimal point and m for a
// minus sign: "xm5em08_y0_z0" is (-5e-08, 0, 0).
std::string PointName(const ::testing::TestParamInfo<PointCase>& info) {
  const Point3& p = info.param.point;
  std::string name;
  for (const auto& [axis, value] : {std::pair{'x', p.x}, std::pair{'y', p.y}, std::pair{'z', p.z}}) {
    char digits[32];
    const char* const end = std::to_chars(std::begin(digits), std::end(digits), value).ptr;
    if (!name.empty()) name += '_';
    name += axis;
    for (const char* c = digits; c != end; ++c) {
      if (*c == '-') {
        name += 'm';
      } else if (*c == '.') {
        name += 'p';
      } else if (*c != '+') {
        name += *c;
      }
    }
  }
  return name;
}

// ---- IsOnLine ------------------------------------------------------------------------------

class IsOnLineOfTenTest : public ::testing::TestWithParam<PointCase> {};

TEST_P(IsOnLineOfTenTest, MatchesTheAllowances) {
  const ConveyorLine line = MakeLine({0, 0, 0}, {10, 0, 0});
  EXPECT_EQ(IsOnLine(line, GetParam().point), GetParam().expected);
}

// On a line of length 10 the allowance sideways and behind the start is kEpsilon / 10;
// beyond the end there is none.
INSTANTIATE_TEST_SUITE_P(Cases, IsOnLineOfTenTest,
                         ::testing::Values(PointCase{{5, 0, 0}, true},           //
                                           PointCase{{0, 0, 0}, true},           // start
                                           PointCase{{10, 0, 0}, true},          // end
                                           PointCase{{10.0000001, 0, 0}, false},  // just beyond the end
                                           PointCase{{-5e-8, 0, 0}, true},       // just behind the start
                                           PointCase{{-2e-7, 0, 0}, false},      //
                                           PointCase{{5, 1e-8, 0}, true},        // sideways in y
                                           PointCase{{5, 2e-7, 0}, false},       //
                                           PointCase{{5, 0, 1e-8}, true},        // sideways in z
                                           PointCase{{5, 0, 2e-7}, false},       //
                                           PointCase{{5, 0, -2e-7}, false},      //
                                           PointCase{{-3, 0, 0}, false},         // far behind
                                           PointCase{{15, 0, 0}, false}),        // far beyond
                         PointName);

// The cross product is not normalised, so a longer line has a narrower allowance: on a line
// of length 100 it is 1e-8.
TEST(IsOnLineTest, SidewaysAllowanceShrinksWithTheLength) {
  const ConveyorLine line = MakeLine({0, 0, 0}, {100, 0, 0});
  EXPECT_TRUE(IsOnLine(line, {50, 5e-9, 0}));
  EXPECT_FALSE(IsOnLine(line, {50, 2e-8, 0}));
  EXPECT_TRUE(IsOnLine(line, {-5e-9, 0, 0}));
  EXPECT_FALSE(IsOnLine(line, {-2e-8, 0, 0}));
}

TEST(IsOnLineTest, PointsAreRelativeToThePosition) {
  ConveyorLine line = MakeLine({1, 0, 0}, {1, 4, 0});
  line.position = {2, 3, 0.5};
  EXPECT_TRUE(IsOnLine(line, {3, 3, 0.5}));
  EXPECT_TRUE(IsOnLine(line, {3, 5, 0.5}));
  EXPECT_TRUE(IsOnLine(line, {3, 7, 0.5}));
  EXPECT_FALSE(IsOnLine(line, {1, 2, 0}));  // the relative points themselves
  EXPECT_FALSE(IsOnLine(line, {3, 5, 0}));  // z counts
}

TEST(IsOnLineTest, DiagonalLineInSpace) {
  const ConveyorLine line = MakeLine({0, 0, 0}, {2, 4, 6});
  EXPECT_TRUE(IsOnLine(line, {1, 2, 3}));
  EXPECT_TRUE(IsOnLine(line, {2, 4, 6}));
  EXPECT_FALSE(IsOnLine(line, {1, 2, 3.01}));
  EXPECT_FALSE(IsOnLine(line, {2.2, 4.4, 6.6}));
}

TEST(IsOnLineTest, ZeroLengthLineHoldsExactlyItsOwnPoint) {
  ConveyorLine line = MakeLine({1, 1, 0}, {1, 1, 0});
  line.position = {2, 0, 0};
  EXPECT_TRUE(IsOnLine(line, {3, 1, 0}));
  EXPECT_FALSE(IsOnLine(line, {3 + 1e-12, 1, 0}));
  EXPECT_FALSE(IsOnLine(line, {3, 1, -1e-12}));
}

// ---- IsBetween -----------------------------------------------------------------------------

class IsBetweenTest : public ::testing::TestWithParam<PointCase> {};

TEST_P(IsBetweenTest, StepFromZeroToTen) {
  EXPECT_EQ(IsBetween({0, 0, 0}, {10, 0, 0}, GetParam().point), GetParam().expected);
}

// Both ends of the step count within kEpsilon in any direction, wider than the on-line
// allowance.
INSTANTIATE_TEST_SUITE_P(Cases, IsBetweenTest,
                         ::testing::Values(PointCase{{5, 0, 0}, true},         //
                                           PointCase{{-5e-7, 0, 0}, true},     // near from, behind it
                                           PointCase{{0, 9e-7, 0}, true},      // near from, sideways
                                           PointCase{{10 + 5e-7, 0, 0}, true},  // near to, beyond it
                                           PointCase{{-2e-6, 0, 0}, false},    //
                                           PointCase{{10.0000011, 0, 0}, false},  //
                                           PointCase{{5, 2e-7, 0}, false},     //
                                           PointCase{{5, 1e-8, 0}, true}),
                         PointName);

TEST(IsBetweenTest, EmptyStepHoldsOnlyPointsNearIt) {
  const Point3 at{5, 0, 0};
  EXPECT_TRUE(IsBetween(at, at, {5, 0, 0}));
  EXPECT_TRUE(IsBetween(at, at, {5, 9e-7, 0}));
  EXPECT_FALSE(IsBetween(at, at, {5, 2e-6, 0}));
}

// ---- FindSuccessorLine ---------------------------------------------------------------------

class SuccessorTest : public ::testing::Test {
 protected:
  int Add(const Point3& start, const Point3& end) { return driver.AddLine(MakeLine(start, end)); }
  int Successor(const Point3& point) const { return FindSuccessorLine(driver.scene(), point); }
  SuccessorState Classify(const Point3& point) const { return ClassifySuccessor(driver.scene(), point); }
  void AddBasket(const Point3& at, double size = 1.0) { driver.AddBasket(MakeBasket(at, size)); }

  test::SimulationDriver driver;
};

TEST_F(SuccessorTest, NoLinesNoSuccessor) { EXPECT_EQ(Successor({0, 0, 0}), -1); }

TEST_F(SuccessorTest, ChainOfThree) {
  const int a = Add({0, 0, 0}, {10, 0, 0});
  const int b = Add({10, 0, 0}, {10, 10, 0});
  const int c = Add({10, 10, 0}, {0, 10, 0});
  (void)a;
  EXPECT_EQ(Successor({5, 0, 0}), b);
  EXPECT_EQ(Successor({0, 0, 0}), b);
  EXPECT_EQ(Successor({10, 0, 0}), c);   // the junction belongs to the line beginning there
  EXPECT_EQ(Successor({10, 5, 0}), c);
  EXPECT_EQ(Successor({10, 10, 0}), -1);  // held by c, which nothing follows
  EXPECT_EQ(Successor({5, 10, 0}), -1);
  EXPECT_EQ(Successor({5, 5, 0}), -1);   // on no line
}

TEST_F(SuccessorTest, ClosedChainAlwaysHasASuccessor) {
  const int a = Add({0, 0, 0}, {10, 0, 0});
  const int b = Add({10, 0, 0}, {10, 10, 0});
  const int c = Add({10, 10, 0}, {0, 10, 0});
  const int d = Add({0, 10, 0}, {0, 0, 0});
  const std::vector<std::pair<Point3, int>> cases = {
      {{3, 0, 0}, b},  {{10, 0, 0}, c}, {{10, 7, 0}, c}, {{10, 10, 0}, d},
      {{1, 10, 0}, d}, {{0, 10, 0}, a}, {{0, 4, 0}, a},  {{0, 0, 0}, b},
  };
  for (const auto& [point, expected] : cases) EXPECT_EQ(Successor(point), expected) << point;
}

TEST_F(SuccessorTest, FirstOfSeveralLinesStartingAtTheEnd) {
  Add({0, 0, 0}, {10, 0, 0});
  const int first = Add({10, 0, 0}, {10, 10, 0});
  Add({10, 0, 0}, {20, 0, 0});
  EXPECT_EQ(Successor({5, 0, 0}), first);
}

TEST_F(SuccessorTest, SuccessorMayComeBeforeTheLineItFollows) {
  const int next = Add({10, 0, 0}, {10, 10, 0});
  Add({0, 0, 0}, {10, 0, 0});
  EXPECT_EQ(Successor({5, 0, 0}), next);
}

// A point on two lines rides on the first that does not end there, and only that line's end
// is asked for a successor.
TEST_F(SuccessorTest, PointRidesOnTheFirstLineThatDoesNotEndThere) {
  Add({0, 0, 0}, {10, 0, 0});                        // short
  Add({0, 0, 0}, {20, 0, 0});                        // long, over the short one
  const int afterShort = Add({10, 0, 0}, {10, 5, 0});
  const int afterLong = Add({20, 0, 0}, {20, 5, 0});
  EXPECT_EQ(Successor({5, 0, 0}), afterShort);
  EXPECT_EQ(Successor({10, 0, 0}), afterLong);  // the short one ends there; afterShort starts there but comes later
}

TEST_F(SuccessorTest, NoSecondLineContinuingFromThePointIsTried) {
  Add({0, 0, 0}, {10, 0, 0});  // holds (5,0,0); nothing starts at its end
  Add({0, 0, 0}, {20, 0, 0});  // holds it too, and has a successor
  Add({20, 0, 0}, {20, 5, 0});
  EXPECT_EQ(Successor({5, 0, 0}), -1);
}

TEST_F(SuccessorTest, JunctionsMatchWithinEpsilon) {
  Add({0, 0, 0}, {10, 0, 0});
  const int next = Add({10, 5e-7, 0}, {10, 10, 0});
  EXPECT_EQ(Successor({5, 0, 0}), next);
  Add({0, 1, 0}, {10, 1, 0});
  Add({10, 1 + 2e-6, 0}, {10, 10, 0});
  EXPECT_EQ(Successor({5, 1, 0}), -1);
}

// ---- ClassifySuccessor ---------------------------------------------------------------------

// Line A along x to (10,0,0), successor B up to (10,10,0); the query point is on A.
class ClassifyTest : public SuccessorTest {
 protected:
  void SetUp() override {
    Add({0, 0, 0}, {10, 0, 0});
    Add({10, 0, 0}, {10, 10, 0});
  }
  static constexpr Point3 kQuery{5, 0, 0};
};

struct ClassifyCase {
  const char* name;
  std::vector<Point3> baskets;  // all of size 1
  SuccessorState expected;
};

void PrintTo(const ClassifyCase& c, std::ostream* out) { *out << c.name; }

class ClassifyTableTest : public ClassifyTest, public ::testing::WithParamInterface<ClassifyCase> {};

TEST_P(ClassifyTableTest, Classifies) {
  AddBasket(kQuery);  // the basket asking
  for (const Point3& at : GetParam().baskets) AddBasket(at);
  EXPECT_EQ(Classify(kQuery), GetParam().expected);
}

// (9.8,0,0) lies on A 0.2 from B's start; (10,10.3,0) lies beyond B's end, 0.3 from it.
INSTANTIATE_TEST_SUITE_P(
    Cases, ClassifyTableTest,
    ::testing::Values(ClassifyCase{"nothing_near", {{3, 0, 0}}, kSuccessorFree},
                      ClassifyCase{"on_the_successor", {{10, 5, 0}}, kSuccessorOccupied},
                      ClassifyCase{"on_its_start", {{10, 0, 0}}, kSuccessorOccupied},
                      ClassifyCase{"on_its_end", {{10, 10, 0}}, kSuccessorOccupied},
                      ClassifyCase{"covering_start", {{9.8, 0, 0}}, kSuccessorStartCovered},
                      ClassifyCase{"covering_end", {{10, 10.3, 0}}, kSuccessorEndCovered},
                      ClassifyCase{"half_size_away_is_not_covering", {{9.5, 0, 0}}, kSuccessorFree},
                      ClassifyCase{"covering_start_in_z", {{10, 0, 0.3}}, kSuccessorStartCovered},
                      ClassifyCase{"too_high_to_cover", {{10, 0, 0.6}}, kSuccessorFree},
                      ClassifyCase{"earlier_end_cover_decides", {{10, 10.3, 0}, {9.8, 0, 0}}, kSuccessorEndCovered},
                      ClassifyCase{"earlier_start_cover_decides", {{9.8, 0, 0}, {10, 10.3, 0}},
                                   kSuccessorStartCovered},
                      ClassifyCase{"on_line_beats_earlier_cover", {{9.8, 0, 0}, {10, 5, 0}}, kSuccessorOccupied}),
    [](const ::testing::TestParamInfo<ClassifyCase>& info) { return std::string(info.param.name); });

// One basket big enough to cover both points is asked about the start first.
TEST_F(ClassifyTest, StartIsAskedBeforeEnd) {
  AddBasket(kQuery);
  AddBasket({10, 5, 0.1}, 30.0);  // off B (z), covering both of its points
  EXPECT_EQ(Classify(kQuery), kSuccessorStartCovered);
}

TEST_F(ClassifyTest, CoversAtTheQueryPointArePassedOver) {
  AddBasket({9.8, 0, 0});
  AddBasket({9.8, 0, 5e-7});  // within kEpsilon of the query point
  EXPECT_EQ(Classify({9.8, 0, 0}), kSuccessorFree);
  AddBasket({9.7, 0, 0});
  EXPECT_EQ(Classify({9.8, 0, 0}), kSuccessorStartCovered);
}

TEST_F(SuccessorTest, NoSuccessorIsFreeWhateverIsNear) {
  Add({0, 0, 0}, {10, 0, 0});
  AddBasket({9.9, 0, 0});
  AddBasket({5, 0, 0});
  EXPECT_EQ(Classify({5, 0, 0}), kSuccessorFree);
}

// The on-line scan passes over nobody, not even a basket at the query point: here the
// successor runs back over the line the point rides on.
TEST_F(SuccessorTest, BasketAtTheQueryPointOnTheSuccessorOccupiesIt) {
  Add({0, 0, 0}, {10, 0, 0});
  Add({10, 0, 0}, {0, 0, 0});
  AddBasket({5, 0, 0});
  EXPECT_EQ(Classify({5, 0, 0}), kSuccessorOccupied);
}

// ---- FindBasketAt --------------------------------------------------------------------------

TEST(FindBasketAtTest, LastBasketWithinEpsilon) {
  test::SimulationDriver driver;
  EXPECT_EQ(FindBasketAt(driver.scene(), {0, 0, 0}), -1);
  driver.AddBasket(MakeBasket({1, 1, 0}));
  driver.AddBasket(MakeBasket({4, 0, 0}));
  driver.AddBasket(MakeBasket({4, 0, 5e-7}));
  driver.AddBasket(MakeBasket({9, 0, 0}));
  EXPECT_EQ(FindBasketAt(driver.scene(), {4, 0, 0}), 2);
  EXPECT_EQ(FindBasketAt(driver.scene(), {1, 1 + 9e-7, 0}), 0);
  EXPECT_EQ(FindBasketAt(driver.scene(), {1, 1 + 2e-6, 0}), -1);
}

// ---- IsBlocked -----------------------------------------------------------------------------

struct BlockCase {
  const char* name;
  Basket other;
  Point3 proposed;
  bool expected;
};

void PrintTo(const BlockCase& c, std::ostream* out) { *out << c.name; }

class IsBlockedTableTest : public ::testing::TestWithParam<BlockCase> {};

// The moving basket stands at (0,0,0) with size 1 and id 1.
TEST_P(IsBlockedTableTest, SquaresInThePlane) {
  test::SimulationDriver driver;
  driver.AddBasket(MakeBasket({0, 0, 0}, 1.0, 1));
  driver.AddBasket(GetParam().other);
  EXPECT_EQ(IsBlocked(driver.scene(), {0, 0, 0}, GetParam().proposed), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, IsBlockedTableTest,
    ::testing::Values(BlockCase{"touching_in_x", MakeBasket({1.0, 0, 0}, 1.0, 2), {0, 0, 0}, false},
                      BlockCase{"overlapping_in_x", MakeBasket({0.999, 0, 0}, 1.0, 2), {0, 0, 0}, true},
                      BlockCase{"touching_in_y", MakeBasket({0, -1.0, 0}, 1.0, 2), {0, 0, 0}, false},
                      BlockCase{"overlapping_in_y", MakeBasket({0, -0.999, 0}, 1.0, 2), {0, 0, 0}, true},
                      BlockCase{"overlapping_whatever_z", MakeBasket({0.999, 0, 50}, 1.0, 2), {0, 0, -3}, true},
                      BlockCase{"only_x_overlaps", MakeBasket({0.5, 1.5, 0}, 1.0, 2), {0, 0, 0}, false},
                      BlockCase{"at_the_proposed_place", MakeBasket({3.4, 0, 0}, 1.0, 2), {3, 0, 0}, true},
                      BlockCase{"near_current_not_proposed", MakeBasket({0.5, 0, 0}, 1.0, 2), {3, 0, 0}, false},
                      BlockCase{"sizes_add_up", MakeBasket({1.4, 0, 0}, 2.0, 2), {0, 0, 0}, true},
                      BlockCase{"sizes_add_up_to_touch", MakeBasket({1.5, 0, 0}, 2.0, 2), {0, 0, 0}, false},
                      BlockCase{"same_id_never_blocks", MakeBasket({0.1, 0, 0}, 1.0, 1), {0, 0, 0}, false}),
    [](const ::testing::TestParamInfo<BlockCase>& info) { return std::string(info.param.name); });

TEST(IsBlockedTest, TheMovingBasketsSizeCounts) {
  test::SimulationDriver driver;
  driver.AddBasket(MakeBasket({0, 0, 0}, 3.0, 1));
  driver.AddBasket(MakeBasket({1.9, 0, 0}, 1.0, 2));
  EXPECT_TRUE(IsBlocked(driver.scene(), {0, 0, 0}, {0, 0, 0}));
}

TEST(IsBlockedTest, CurrentMustMatchABasketExactly) {
  test::SimulationDriver driver;
  EXPECT_FALSE(IsBlocked(driver.scene(), {0, 0, 0}, {0, 0, 0}));
  driver.AddBasket(MakeBasket({0, 0, 0}, 1.0, 1));
  driver.AddBasket(MakeBasket({0.5, 0, 0}, 1.0, 2));
  EXPECT_TRUE(IsBlocked(driver.scene(), {0, 0, 0}, {0, 0, 0}));
  EXPECT_FALSE(IsBlocked(driver.scene(), {0, 0, 1e-12}, {0, 0, 0}));
  EXPECT_FALSE(IsBlocked(driver.scene(), {0, 1e-12, 0}, {0, 0, 0}));
}

// Of two baskets at one point, the first is the moving one: its id decides which baskets are
// obstacles. FindBasketAt picks the other one at that point.
TEST(IsBlockedTest, FirstOfTwoBasketsAtThePointMoves) {
  const Basket idOne = MakeBasket({0, 0, 0}, 1.0, 1);
  const Basket idTwo = MakeBasket({0, 0, 0}, 1.0, 2);
  const Basket obstacle = MakeBasket({3, 0, 0}, 1.0, 2);  // near the proposed place

  test::SimulationDriver oneFirst;
  oneFirst.AddBasket(idOne);
  oneFirst.AddBasket(idTwo);
  oneFirst.AddBasket(obstacle);
  EXPECT_TRUE(IsBlocked(oneFirst.scene(), {0, 0, 0}, {2.5, 0, 0}));
  EXPECT_EQ(FindBasketAt(oneFirst.scene(), {0, 0, 0}), 1);

  test::SimulationDriver twoFirst;
  twoFirst.AddBasket(idTwo);
  twoFirst.AddBasket(idOne);
  twoFirst.AddBasket(obstacle);
  EXPECT_FALSE(IsBlocked(twoFirst.scene(), {0, 0, 0}, {2.5, 0, 0}));
  EXPECT_EQ(FindBasketAt(twoFirst.scene(), {0, 0, 0}), 1);
}

}  // namespace
}  // namespace kelo
