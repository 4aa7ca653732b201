// The report and the trace as text: JSON numbers that read back to the same double, the
// report's fields, and the trace's rows.
#include <gtest/gtest.h>

#include <json/json.h>

#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "cli/Report.h"
#include "tests/support/StrictJson.h"

namespace kelo {
namespace {

using test::ParseStrictJson;

// JSON's grammar of a number, nothing more (no NaN, no infinity, no leading '+' or zeros).
const std::regex kJsonNumber(R"(-?(0|[1-9][0-9]*)(\.[0-9]+)?([eE][-+]?[0-9]+)?)");

// Compares the representation, not the value: == would take -0.0 for 0.0, and would call a NaN
// unequal to itself.
bool SameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

TEST(JsonNumberTest, ReadsBackToTheSameDouble) {
  // These are the edges a formatter is likely to miss: both zeros, the largest and smallest
  // magnitudes, and values that need 17 digits, such as the double just above 1. The literal
  // 9007199254740993.0 is 2^53 + 1, which no double holds, so the value tested is already rounded.
  std::vector<double> values = {0.0,
                                -0.0,
                                0.1,
                                1.0 / 3.0,
                                -2.5,
                                3.5999999999999552,
                                123456789.123456789,
                                9007199254740993.0,
                                1e22,
                                1e-7,
                                DBL_MAX,
                                -DBL_MAX,
                                DBL_MIN,
                                std::numeric_limits<double>::denorm_min(),
                                std::nextafter(1.0, 2.0)};
  // The fixed seed makes a failure repeat with the same values on the next run.
  std::mt19937_64 random(20240611);
  while (values.size() < 2000) {
    // Random bit patterns reach every exponent, subnormals included, where a uniform distribution
    // over a range would almost never give a tiny number. Patterns that are NaN or infinite are
    // passed over, so the loop runs until the 15 values above have grown to 2000.
    const uint64_t bits = random();
    double value;
    std::memcpy(&value, &bits, sizeof value);
    if (std::isfinite(value)) values.push_back(value);
  }
  for (const double value : values) {
    const std::string text = JsonNumber(value);
    SCOPED_TRACE(text);
    // Checked apart from the read-back, because strtod also accepts texts JSON forbids, such as
    // "inf", "+1" or "0x1p3".
    EXPECT_TRUE(std::regex_match(text, kJsonNumber));
    char* end = nullptr;
    const double back = std::strtod(text.c_str(), &end);
    // strtod stops at the first character it cannot use; stopping anywhere before the terminator
    // means that only a part of the text was read.
    EXPECT_EQ(*end, '\0');
    EXPECT_TRUE(SameBits(back, value)) << "read back as " << back;
  }
}

TEST(JsonNumberTest, NoJsonNumberIsNull) {
  EXPECT_EQ(JsonNumber(std::numeric_limits<double>::quiet_NaN()), "null");
  // A NaN with its sign bit set is tried as well, since printf-style formatting may write it as
  // "-nan".
  EXPECT_EQ(JsonNumber(-std::numeric_limits<double>::quiet_NaN()), "null");
  EXPECT_EQ(JsonNumber(std::numeric_limits<double>::infinity()), "null");
  EXPECT_EQ(JsonNumber(-std::numeric_limits<double>::infinity()), "null");
}

// Gives each test a scene of two lines and two baskets with a matching record. The record's
// entries belong to the scene's by index, so both must keep the same order and length. GoogleTest
// builds a new fixture for every test, so a test may change either freely.
class FormatReportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ConveyorLine first;
    first.name = "封口 \"A\"\\\n\t\x01";  // every character JSON must escape, and some it need not
    // The scene holds the state as an integer; the report must turn it into a JSON boolean.
    first.running = 1;
    ConveyorLine second;
    second.name = "out";
    second.running = 0;
    scene.lines = {first, second};
    Basket a;
    a.position = {3.5999999999999552, 1.0 / 3.0, -0.0};
    a.id = 7;
    Basket b;
    b.position = {1e-300, 2.5, 1e300};
    b.id = -2;
    scene.baskets = {a, b};

    record.ticks = 301;  // 3 s: the first tick measures no time
    record.wallSeconds = 0.25;
    // Per line, the baskets that entered and then those that left.
    record.lines = {{0, 2}, {2, 0}};
    // Distance, then ticks spent moving, held, paused and standing, then the line's index, -1 for
    // none. Each basket's ticks add up to the 300 that measure time: 150 + 20 + 130 + 0 for the
    // first, 300 standing for the second.
    record.baskets = {{4.75, 150, 20, 130, 0, 0}, {0.0, 0, 0, 0, 300, -1}};
  }

  Scene scene;
  RunRecord record;
};

TEST_F(FormatReportTest, EveryFieldReadsBack) {
  const std::string text = FormatReport(record, scene);
  const Json::Value report = ParseStrictJson(text);
  EXPECT_EQ(report["simulated_seconds"].asDouble(), 3.0);
  EXPECT_EQ(report["tick_ms"].asInt(), 10);
  EXPECT_EQ(report["ticks"].asInt64(), 301);
  EXPECT_EQ(report["wall_seconds"].asDouble(), 0.25);
  // Simulated over wall time: 3.0 / 0.25.
  EXPECT_EQ(report["real_time_factor"].asDouble(), 12.0);

  const Json::Value& lines = report["lines"];
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0]["name"].asString(), scene.lines[0].name);
  // The type is checked first because asBool() would also convert a plain 1 to true.
  EXPECT_TRUE(lines[0]["running"].isBool());
  EXPECT_TRUE(lines[0]["running"].asBool());
  EXPECT_FALSE(lines[1]["running"].asBool());
  EXPECT_EQ(lines[0]["entered"].asInt64(), 0);
  EXPECT_EQ(lines[0]["left"].asInt64(), 2);
  EXPECT_EQ(lines[1]["entered"].asInt64(), 2);
  EXPECT_EQ(lines[1]["left"].asInt64(), 0);
  // Baskets leaving the line, per minute of simulated time: 2 in 3 s.
  EXPECT_DOUBLE_EQ(lines[0]["throughput_per_minute"].asDouble(), 40.0);
  EXPECT_EQ(lines[1]["throughput_per_minute"].asDouble(), 0.0);

  const Json::Value& baskets = report["baskets"];
  ASSERT_EQ(baskets.size(), 2u);
  for (Json::ArrayIndex b = 0; b < 2; ++b) {
    SCOPED_TRACE(b);
    const Point3& p = scene.baskets[b].position;
    EXPECT_EQ(baskets[b]["id"].asInt(), scene.baskets[b].id);
    // Positions are the scene's doubles exactly.
    EXPECT_TRUE(SameBits(baskets[b]["x"].asDouble(), p.x)) << baskets[b]["x"];
    EXPECT_TRUE(SameBits(baskets[b]["y"].asDouble(), p.y)) << baskets[b]["y"];
    // Compared by value, as -0.0 == 0.0 holds even when the parser has dropped the sign.
    EXPECT_EQ(baskets[b]["z"].asDouble(), p.z) << baskets[b]["z"];
  }
  // The sign of a zero too, which a JSON reader may take for the integer 0.
  EXPECT_NE(text.find(R"("z": -0,)"), std::string::npos) << text;
  EXPECT_EQ(baskets[0]["distance"].asDouble(), 4.75);
  // Ticks become seconds at 10 ms each: 150 give 1.5 s. The tolerance allows for 0.01 having no
  // exact double.
  EXPECT_NEAR(baskets[0]["moving_seconds"].asDouble(), 1.5, 1e-12);
  EXPECT_NEAR(baskets[0]["held_seconds"].asDouble(), 0.2, 1e-12);
  EXPECT_NEAR(baskets[0]["paused_seconds"].asDouble(), 1.3, 1e-12);
  EXPECT_EQ(baskets[0]["standing_seconds"].asDouble(), 0.0);
  EXPECT_EQ(baskets[1]["moving_seconds"].asDouble(), 0.0);
  EXPECT_NEAR(baskets[1]["standing_seconds"].asDouble(), 3.0, 1e-12);
}

TEST_F(FormatReportTest, ValuesJsonCannotHoldAreNull) {
  // The bad values go into different baskets and fields, so that each is seen to become null on
  // its own; the y beside the NaN must still come back unchanged.
  scene.baskets[0].position.x = std::numeric_limits<double>::quiet_NaN();
  scene.baskets[1].position.y = -std::numeric_limits<double>::infinity();
  record.baskets[0].distance = std::numeric_limits<double>::infinity();
  record.wallSeconds = 0.0;  // too fast to measure: no factor
  const Json::Value report = ParseStrictJson(FormatReport(record, scene));
  EXPECT_TRUE(report["real_time_factor"].isNull());
  EXPECT_TRUE(report["baskets"][0]["x"].isNull());
  EXPECT_TRUE(report["baskets"][1]["y"].isNull());
  EXPECT_TRUE(report["baskets"][0]["distance"].isNull());
  EXPECT_EQ(report["baskets"][0]["y"].asDouble(), 1.0 / 3.0);
}

TEST_F(FormatReportTest, EmptyRunAndEmptyScene) {
  // With no ticks at all, the rule that the first tick measures no time must not give -1
  // intervals: the simulated time is 0, not -0.01 s.
  const Json::Value report = ParseStrictJson(FormatReport(RunRecord{}, Scene{}));
  EXPECT_EQ(report["ticks"].asInt64(), 0);
  EXPECT_EQ(report["simulated_seconds"].asDouble(), 0.0);
  // An absent or null member also has size 0, so only the type shows that an empty array was
  // written.
  EXPECT_TRUE(report["lines"].isArray());
  EXPECT_EQ(report["lines"].size(), 0u);
  EXPECT_TRUE(report["baskets"].isArray());
  EXPECT_EQ(report["baskets"].size(), 0u);

  // One tick measures no time: no throughput to divide by.
  record.ticks = 1;
  const Json::Value oneTick = ParseStrictJson(FormatReport(record, scene));
  EXPECT_EQ(oneTick["simulated_seconds"].asDouble(), 0.0);
  // The fixture's first line has 2 baskets that left, so dividing by the simulated time would give
  // infinity, written as null; 0 is expected instead.
  EXPECT_EQ(oneTick["lines"][0]["throughput_per_minute"].asDouble(), 0.0);
}

// Compares the whole text, which fixes the column order, the number format and the line ends
// together. AppendTraceRows adds to the string it is given, so the header stays in front. The
// first basket's line is written as its index; the second keeps the -1 from SetUp and gets an
// empty field.
TEST_F(FormatReportTest, TraceRowsOneBasketEach) {
  std::string text = TraceHeader();
  record.baskets[0].line = 1;
  scene.baskets[1].position.x = std::numeric_limits<double>::quiet_NaN();
  AppendTraceRows(0.3, scene, record, text);
  EXPECT_EQ(text,
            "time_s,id,x,y,z,line\n"
            "0.3,7,3.5999999999999552,0.3333333333333333,-0,1\n"
            // A basket on no line has an empty line; a value that is no number, an empty field.
            "0.3,-2,,2.5,1e+300,\n");
}

}  // namespace
}  // namespace kelo
