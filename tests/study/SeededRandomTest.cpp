#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

#include "study/SeededRandom.h"
#include "tests/support/CaseName.h"

namespace kelo {
namespace {

// ---- The generators against their published outputs ------------------------------------------

struct SplitMixCase {
  std::string what;
  std::uint64_t seed;
  std::vector<std::uint64_t> expected;  // the first outputs, in order
};

void PrintTo(const SplitMixCase& c, std::ostream* out) { *out << c.what; }

class SplitMix64Test : public ::testing::TestWithParam<SplitMixCase> {};

TEST_P(SplitMix64Test, GivesThePublishedOutputs) {
  SplitMix64 generator(GetParam().seed);
  for (const std::uint64_t expected : GetParam().expected) EXPECT_EQ(generator.Next(), expected);
}

// Seed 1234567: the sequence published with the algorithm's Rosetta Code task (599ED017FB08FC85,
// 2C73F08458540FA5, ...). Seed 0: the first output quoted with Vigna's splitmix64.c.
INSTANTIATE_TEST_SUITE_P(
    Reference, SplitMix64Test,
    ::testing::Values(SplitMixCase{"seed 1234567", 1234567,
                                   {6457827717110365317u, 3203168211198807973u, 9817491932198370423u,
                                    4593380528125082431u, 16408922859458223821u}},
                      SplitMixCase{"seed 0", 0, {0xe220a8397b1dcdafu}}),
    test::NameByWhat{});

TEST(SeededRandomTest, FromStateOneTwoThreeFourGivesThePublishedOutputs) {
  // The reference xoshiro256starstar.c from the state {1, 2, 3, 4}.
  SeededRandom random = SeededRandom::FromState({1, 2, 3, 4});
  const std::array<std::uint64_t, 10> expected = {
      11520u, 0u, 1509978240u, 1215971899390074240u, 1216172134540287360u, 607988272756665600u,
      16172922978634559625u, 8476171486693032832u, 10595114339597558777u, 2904607092377533576u};
  for (const std::uint64_t value : expected) EXPECT_EQ(random.NextU64(), value);
}

// ---- Seeding ---------------------------------------------------------------------------------

class SeedingTest : public ::testing::TestWithParam<std::uint64_t> {};

TEST_P(SeedingTest, StateIsTheFirstFourSplitMixOutputs) {
  SplitMix64 spreader(GetParam());
  std::array<std::uint64_t, 4> state{};
  for (std::uint64_t& word : state) word = spreader.Next();
  SeededRandom seeded(GetParam());
  SeededRandom fromState = SeededRandom::FromState(state);
  for (int i = 0; i < 100; ++i) ASSERT_EQ(seeded.NextU64(), fromState.NextU64()) << "draw " << i;
}

INSTANTIATE_TEST_SUITE_P(Seeds, SeedingTest,
                         ::testing::Values(0u, 1u, 1234567u, std::numeric_limits<std::uint64_t>::max()));

TEST(SeededRandomTest, SeedOneGivesTheSameNumbersOnEveryMachine) {
  // Every study run with the default seed draws these; computed by an independent
  // implementation of splitmix64 and xoshiro256**. A change here changes every report.
  SeededRandom random(1);
  const std::array<std::uint64_t, 5> expected = {12966619160104079557u, 9600361134598540522u,
                                                 10590380919521690900u, 7218738570589545383u,
                                                 12860671823995680371u};
  for (const std::uint64_t value : expected) EXPECT_EQ(random.NextU64(), value);
}

TEST(SeededRandomTest, SameSeedGivesTheSameSequence) {
  SeededRandom a(42);
  SeededRandom b(42);
  for (int i = 0; i < 1000; ++i) {
    ASSERT_EQ(a.NextU64(), b.NextU64()) << "draw " << i;
    ASSERT_EQ(a.Exponential(2.0), b.Exponential(2.0)) << "draw " << i;
  }
}

TEST(SeededRandomTest, NeighbouringSeedsGiveDifferentSequences) {
  for (const std::uint64_t seed : {0u, 1u, 2u, 1000u}) {
    SeededRandom a(seed);
    SeededRandom b(seed + 1);
    int same = 0;
    for (int i = 0; i < 100; ++i) same += a.NextU64() == b.NextU64() ? 1 : 0;
    EXPECT_EQ(same, 0) << "seeds " << seed << " and " << seed + 1;
  }
}

// ---- Uniform01 -------------------------------------------------------------------------------

TEST(SeededRandomTest, Uniform01TakesTheTop53Bits) {
  // From {1, 2, 3, 4} the first two outputs are 11520 = 5 * 2^11 + 640 and 0.
  SeededRandom random = SeededRandom::FromState({1, 2, 3, 4});
  EXPECT_EQ(random.Uniform01(), 5 * 0x1.0p-53);
  EXPECT_EQ(random.Uniform01(), 0.0);
}

TEST(SeededRandomTest, Uniform01OfAllOnesStaysBelowOne) {
  // With s[1] = 0x4fc71c71c71c71c7 the first output, rotl(s[1] * 5, 7) * 9, is 2^64 - 1: a
  // conversion of all 64 bits would round it up to 1.
  SeededRandom random = SeededRandom::FromState({0, 0x4fc71c71c71c71c7u, 0, 0});
  EXPECT_EQ(random.Uniform01(), 1.0 - 0x1.0p-53);
}

TEST(SeededRandomTest, Uniform01StaysInTheUnitIntervalAndFillsIt) {
  SeededRandom random(7);
  double low = 1.0;
  double high = 0.0;
  double sum = 0.0;
  constexpr int kDraws = 100000;
  for (int i = 0; i < kDraws; ++i) {
    const double u = random.Uniform01();
    ASSERT_GE(u, 0.0);
    ASSERT_LT(u, 1.0);
    low = std::min(low, u);
    high = std::max(high, u);
    sum += u;
  }
  EXPECT_LT(low, 1e-3);
  EXPECT_GT(high, 1.0 - 1e-3);
  // Mean 1/2, standard error sqrt(1/12 / 100000) = 0.0009: five of them.
  EXPECT_NEAR(sum / kDraws, 0.5, 0.005);
}

// ---- Exponential -----------------------------------------------------------------------------

TEST(SeededRandomTest, ExponentialAtTheEndsOfTheUniformRange) {
  // u = 0 gives 0 (not -0, which a report would print as "-0"); u = 1 - 2^-53 gives the largest
  // draw, mean * 53 ln 2, finite.
  SeededRandom zero = SeededRandom::FromState({0, 0, 1, 0});  // first output 0
  const double smallest = zero.Exponential(3.0);
  EXPECT_EQ(smallest, 0.0);
  EXPECT_FALSE(std::signbit(smallest));

  SeededRandom ones = SeededRandom::FromState({0, 0x4fc71c71c71c71c7u, 0, 0});
  EXPECT_NEAR(ones.Exponential(3.0), 3.0 * 53.0 * std::log(2.0), 1e-12);
}

TEST(SeededRandomTest, ExponentialHasTheMeanSpreadAndMedianOfItsDistribution) {
  // 100,000 draws with mean 3 s from a fixed seed. For the exponential distribution the standard
  // deviation equals the mean and P(X <= mean) = 1 - 1/e; a uniform or a normal with the same
  // mean fails the second or third. Tolerances are about five standard errors.
  constexpr int kDraws = 100000;
  constexpr double kMean = 3.0;
  SeededRandom random(2024);
  double sum = 0.0;
  double sumOfSquares = 0.0;
  int belowMean = 0;
  for (int i = 0; i < kDraws; ++i) {
    const double x = random.Exponential(kMean);
    ASSERT_TRUE(std::isfinite(x));
    ASSERT_GE(x, 0.0);
    sum += x;
    sumOfSquares += x * x;
    belowMean += x <= kMean ? 1 : 0;
  }
  const double mean = sum / kDraws;
  const double variance = sumOfSquares / kDraws - mean * mean;
  EXPECT_NEAR(mean, kMean, 0.05);
  EXPECT_NEAR(std::sqrt(variance), kMean, 0.1);
  EXPECT_NEAR(static_cast<double>(belowMean) / kDraws, 1.0 - std::exp(-1.0), 0.008);
}

// ---- PortableLog -----------------------------------------------------------------------------

TEST(PortableLogTest, ExactWhereTheAnswerIsExact) {
  EXPECT_EQ(PortableLog(1.0), 0.0);
  EXPECT_FALSE(std::signbit(PortableLog(1.0)));
}

TEST(PortableLogTest, AgreesWithTheLibraryToAFewUnitsInTheLastPlace) {
  std::vector<double> points = {0.5, 2.0, 0.25, 0x1.0p-53, 1.0 - 0x1.0p-53, 1.0 - 0x1.0p-52,
                                1.0 + 0x1.0p-52, 0.7071067811865475, 0.7071067811865476,
                                1.4142135623730951, 0.1, 0.9, 10.0, 1e-300,
                                std::numeric_limits<double>::denorm_min(),
                                std::numeric_limits<double>::max()};
  SeededRandom random(3);
  for (int i = 0; i < 10000; ++i) points.push_back(1.0 - random.Uniform01());
  for (const double x : points) {
    const double expected = std::log(x);
    const double ulp = std::abs(std::nextafter(expected, 0.0) - expected);
    EXPECT_NEAR(PortableLog(x), expected, 4 * ulp) << "x = " << x;
  }
}

TEST(PortableLogTest, NoValueOutsideItsDomain) {
  for (const double x : {0.0, -0.0, -1.0, std::numeric_limits<double>::infinity(),
                         std::numeric_limits<double>::quiet_NaN()}) {
    EXPECT_TRUE(std::isnan(PortableLog(x))) << "x = " << x;
  }
}

}  // namespace
}  // namespace kelo
