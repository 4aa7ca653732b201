#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <limits>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "study/Statistics.h"
#include "tests/support/CaseName.h"

namespace kelo {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// A figure as expected: both no value, or equal within the tolerance.
void ExpectFigure(const char* name, double actual, double expected, double tolerance = 1e-12) {
  if (std::isnan(expected)) {
    EXPECT_TRUE(std::isnan(actual)) << name << " is " << actual << ", expected no value";
  } else {
    EXPECT_NEAR(actual, expected, tolerance) << name;
  }
}

// ---- Summarize -------------------------------------------------------------------------------

struct SummaryCase {
  std::string what;
  std::vector<double> samples;
  SampleSummary expected;
};

void PrintTo(const SummaryCase& c, std::ostream* out) { *out << c.what; }

class SummarizeTest : public ::testing::TestWithParam<SummaryCase> {};

TEST_P(SummarizeTest, GivesTheFiguresByNearestRank) {
  const SampleSummary actual = Summarize(GetParam().samples);
  const SampleSummary& expected = GetParam().expected;
  EXPECT_EQ(actual.count, expected.count);
  ExpectFigure("mean", actual.mean, expected.mean);
  ExpectFigure("min", actual.min, expected.min);
  ExpectFigure("p50", actual.p50, expected.p50);
  ExpectFigure("p90", actual.p90, expected.p90);
  ExpectFigure("p95", actual.p95, expected.p95);
  ExpectFigure("max", actual.max, expected.max);
}

std::vector<double> OneTo(int n) {
  std::vector<double> values;
  for (int i = n; i >= 1; --i) values.push_back(i);  // descending: Summarize must sort
  return values;
}

// Nearest rank: the p-th percentile of n samples is the one of rank ceil(p n / 100).
INSTANTIATE_TEST_SUITE_P(
    Cases, SummarizeTest,
    ::testing::Values(
        SummaryCase{"no samples", {}, {0, kNaN, kNaN, kNaN, kNaN, kNaN, kNaN}},
        SummaryCase{"one sample is every figure", {7.5}, {1, 7.5, 7.5, 7.5, 7.5, 7.5, 7.5}},
        // Ranks 1, 2, 2 of 2.
        SummaryCase{"two samples", {3, 1}, {2, 2, 1, 1, 3, 3, 3}},
        // Ranks 5, 9, 10 of 10.
        SummaryCase{"one to ten", OneTo(10), {10, 5.5, 1, 5, 9, 10, 10}},
        // Ranks 10, 18, 19 of 20: p95 is not the largest.
        SummaryCase{"one to twenty", OneTo(20), {20, 10.5, 1, 10, 18, 19, 20}},
        // Ranks exactly on p n / 100: 50, 90, 95 of 100.
        SummaryCase{"one to a hundred", OneTo(100), {100, 50.5, 1, 50, 90, 95, 100}},
        // Ranks 2, 4, 4 of 4: percentiles are samples, never between them.
        SummaryCase{"repeated values", {2, 5, 2, 2}, {4, 2.75, 2, 2, 5, 5, 5}},
        SummaryCase{"negative values", {-1, -4, 3, 0, -2}, {5, -0.8, -4, -1, 3, 3, 3}},
        // A hole in the sample: nothing is said but how many there were.
        SummaryCase{"a NaN sample", {1, kNaN, 3}, {3, kNaN, kNaN, kNaN, kNaN, kNaN, kNaN}}),
    test::NameByWhat{});

// ---- TimeAverage -----------------------------------------------------------------------------

struct TimeAverageCase {
  std::string what;
  double windowStart;                               // seconds
  double initialValue;
  std::vector<std::pair<double, double>> changes;   // (time in seconds, value), in call order
  double end;                                       // seconds
  TimeSummary expected;
};

void PrintTo(const TimeAverageCase& c, std::ostream* out) { *out << c.what; }

class TimeAverageTest : public ::testing::TestWithParam<TimeAverageCase> {};

TEST_P(TimeAverageTest, WeighsEachValueByTheTimeItStoodInTheWindow) {
  const TimeAverageCase& c = GetParam();
  TimeAverage average(c.windowStart, c.initialValue);
  for (const auto& [time, value] : c.changes) average.Set(time, value);
  const TimeSummary actual = average.Summarize(c.end);
  ExpectFigure("duration", actual.duration, c.expected.duration);
  ExpectFigure("mean", actual.mean, c.expected.mean);
  ExpectFigure("max", actual.max, c.expected.max);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TimeAverageTest,
    ::testing::Values(
        TimeAverageCase{"constant", 0, 0, {{0, 2}}, 10, {10, 2, 2}},
        // 0 for 2 s, 4 for 4 s, 1 for 4 s: 20 / 10.
        TimeAverageCase{"steps", 0, 0, {{0, 0}, {2, 4}, {6, 1}}, 10, {10, 2, 4}},
        // The initial 0 stands until the first change: 2 for 1 s of 4.
        TimeAverageCase{"initial value until the first change", 0, 0, {{3, 2}}, 4, {4, 0.5, 2}},
        // Window from 5: the 3 standing at 5 counts for 3 s, then 1 for 2 s: 11 / 5. The 10
        // was replaced before the window and is not the maximum.
        TimeAverageCase{"warm-up", 5, 0, {{0, 10}, {2, 3}, {8, 1}}, 10, {5, 2.2, 3}},
        TimeAverageCase{"replaced exactly at the warm-up", 5, 0, {{0, 10}, {5, 2}}, 10, {5, 2, 2}},
        // Before the window the signal was 0, higher than all it took in the window.
        TimeAverageCase{"negative values", 5, 0, {{1, -1}}, 10, {5, -1, -1}},
        // A 9 for no time within the window is its maximum, and weighs nothing.
        TimeAverageCase{"an instant in the window", 0, 0, {{0, 1}, {4, 9}, {4, 1}}, 10, {10, 1, 9}},
        TimeAverageCase{"an instant at the warm-up", 5, 0, {{5, 9}, {5, 1}}, 10, {5, 1, 9}},
        TimeAverageCase{"an instant before the warm-up", 5, 0, {{0, 1}, {3, 9}, {3, 1}}, 10, {5, 1, 1}},
        // No length: the value standing at the instant.
        TimeAverageCase{"window of no length", 5, 0, {{0, 3}, {2, 7}}, 5, {0, 7, 7}},
        // A run shorter than its warm-up measured nothing.
        TimeAverageCase{"window ending before it starts", 10, 0, {{0, 3}}, 5, {0, kNaN, kNaN}},
        // The clock goes forward: the change at 4 is taken at 6, so 1 for 6 s, 5 for 4 s.
        TimeAverageCase{"a change back in time", 0, 0, {{0, 1}, {6, 3}, {4, 5}}, 10, {10, 2.6, 5}},
        // The end before the last change is taken at it: 1 for 8 s, then 3 for none.
        TimeAverageCase{"an end before the last change", 0, 0, {{0, 1}, {8, 3}}, 5, {8, 1, 3}}),
    test::NameByWhat{});

TEST(TimeAverageTest, SummarizingLeavesTheSignalGoingOn) {
  // Read at 4 s (2 for 4 s), then the signal changes and is read again at 10 s: 2 for 6 s and 5
  // for 4 s, the same as if it had not been read in between.
  TimeAverage average(0.0);
  average.Set(0.0, 2.0);
  const TimeSummary early = average.Summarize(4.0);
  EXPECT_DOUBLE_EQ(early.mean, 2.0);
  average.Set(6.0, 5.0);
  const TimeSummary late = average.Summarize(10.0);
  EXPECT_DOUBLE_EQ(late.duration, 10.0);
  EXPECT_DOUBLE_EQ(late.mean, 3.2);
  EXPECT_DOUBLE_EQ(late.max, 5.0);
}

TEST(TimeAverageTest, ManySmallStepsKeepTheirAverage) {
  // A line whose count goes 0, 1, 0, 1, ... every 0.05 s for an hour: half the time 1.
  TimeAverage average(0.0);
  const int steps = 72000;
  for (int i = 0; i < steps; ++i) average.Set(i * 0.05, i % 2);
  const TimeSummary summary = average.Summarize(steps * 0.05);
  EXPECT_NEAR(summary.mean, 0.5, 1e-9);
  EXPECT_EQ(summary.max, 1.0);
}

// ---- MeanInterval ----------------------------------------------------------------------------

struct IntervalCase {
  std::string what;
  std::vector<double> values;
  MeanInterval expected;
};

void PrintTo(const IntervalCase& c, std::ostream* out) { *out << c.what; }

class MeanIntervalTest : public ::testing::TestWithParam<IntervalCase> {};

TEST_P(MeanIntervalTest, GivesTheStudentInterval) {
  const MeanInterval actual = EstimateMeanInterval(GetParam().values);
  const MeanInterval& expected = GetParam().expected;
  EXPECT_EQ(actual.count, expected.count);
  ExpectFigure("mean", actual.mean, expected.mean, 1e-9);
  ExpectFigure("standardDeviation", actual.standardDeviation, expected.standardDeviation, 1e-9);
  ExpectFigure("halfWidth", actual.halfWidth, expected.halfWidth, 1e-6);
  ExpectFigure("low", actual.low, expected.low, 1e-6);
  ExpectFigure("high", actual.high, expected.high, 1e-6);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MeanIntervalTest,
    ::testing::Values(
        IntervalCase{"no runs", {}, {0, kNaN, kNaN, kNaN, kNaN, kNaN}},
        IntervalCase{"one run", {5}, {1, 5, kNaN, kNaN, kNaN, kNaN}},
        // s = sqrt(2), t(1) = 12.706205: s / sqrt(2) = 1, so the half width is t itself.
        IntervalCase{"two runs", {10, 12}, {2, 11, std::sqrt(2.0), 12.706205, -1.706205, 23.706205}},
        // s^2 = (4 + 1 + 0 + 1 + 4) / 4 = 2.5, s / sqrt(5) = sqrt(1/2), t(4) = 2.776445.
        IntervalCase{"five runs",
                     {1, 2, 3, 4, 5},
                     {5, 3, std::sqrt(2.5), 1.963243, 3 - 1.963243, 3 + 1.963243}},
        IntervalCase{"no spread", {4, 4, 4}, {3, 4, 0, 0, 4, 4}},
        // A sum of squares taken about zero loses the spread of 1 among numbers of 1e9.
        IntervalCase{"small spread far from zero",
                     {1e9 + 1, 1e9 + 2, 1e9 + 3},
                     {3, 1e9 + 2, 1, 2.484138, 1e9 + 2 - 2.484138, 1e9 + 2 + 2.484138}}),
    test::NameByWhat{});

// ---- StudentT975 -----------------------------------------------------------------------------

struct QuantileCase {
  std::size_t degreesOfFreedom;
  double expected;
};

void PrintTo(const QuantileCase& c, std::ostream* out) { *out << "df " << c.degreesOfFreedom; }

std::string QuantileName(const ::testing::TestParamInfo<QuantileCase>& info) {
  return "df" + std::to_string(info.param.degreesOfFreedom);
}

// As printed in t tables, to three decimals.
class StudentTableTest : public ::testing::TestWithParam<QuantileCase> {};

TEST_P(StudentTableTest, MatchesTheTableToThreeDecimals) {
  const double t = StudentT975(GetParam().degreesOfFreedom);
  EXPECT_EQ(std::round(t * 1000.0), std::round(GetParam().expected * 1000.0)) << t;
}

INSTANTIATE_TEST_SUITE_P(Table, StudentTableTest,
                         ::testing::Values(QuantileCase{1, 12.706}, QuantileCase{2, 4.303},
                                           QuantileCase{5, 2.571}, QuantileCase{10, 2.228},
                                           QuantileCase{30, 2.042}, QuantileCase{100, 1.984},
                                           QuantileCase{1000000, 1.960}),
                         QuantileName);

// To nine digits, found by solving F(t) = 0.975 for the distribution function F (the regularized
// incomplete beta function) at 30 digits: the table, and the expansion beyond it where it is
// weakest (31) and further out.
class StudentPreciseTest : public ::testing::TestWithParam<QuantileCase> {};

TEST_P(StudentPreciseTest, MatchesTheDistribution) {
  EXPECT_NEAR(StudentT975(GetParam().degreesOfFreedom), GetParam().expected, 5e-8);
}

INSTANTIATE_TEST_SUITE_P(
    Precise, StudentPreciseTest,
    ::testing::Values(QuantileCase{3, 3.182446305}, QuantileCase{7, 2.364624252},
                      QuantileCase{13, 2.160368656}, QuantileCase{19, 2.093024054},
                      QuantileCase{24, 2.063898562}, QuantileCase{29, 2.045229642},
                      QuantileCase{31, 2.039513446}, QuantileCase{40, 2.021075390},
                      QuantileCase{60, 2.000297822}, QuantileCase{120, 1.979930405},
                      QuantileCase{1000, 1.962339081}, QuantileCase{10000, 1.960201240}),
    QuantileName);

TEST(StudentT975Test, FallsTowardsTheNormalQuantile) {
  double previous = StudentT975(1);
  for (std::size_t df = 2; df <= 500; ++df) {
    const double t = StudentT975(df);
    EXPECT_LT(t, previous) << "df " << df;
    EXPECT_GT(t, 1.959963984540054) << "df " << df;
    previous = t;
  }
}

TEST(StudentT975Test, NoValueWithoutDegreesOfFreedom) { EXPECT_TRUE(std::isnan(StudentT975(0))); }

}  // namespace
}  // namespace kelo
