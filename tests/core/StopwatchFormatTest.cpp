#include <gtest/gtest.h>

#include <climits>

#include "core/StopwatchFormat.h"

namespace kelo {
namespace {

TEST(StopwatchFormatTest, LabelTexts) {
  const struct {
    uint64_t elapsedMs;
    const char* text;
  } cases[] = {
      {0, "0:00:00.000"},
      {999, "0:00:00.999"},              // below a second: the exact milliseconds
      {1001, "0:00:01.000"},             // 1.001 - 1 is a little less than 0.001
      {1003, "0:00:01.002"},             // not 1003 % 1000
      {1500, "0:00:01.500"},
      {59999, "0:00:59.999"},
      {3725500, "1:02:05.500"},
      {90000000, "25:00:00.000"},        // hours are not wrapped at 24
      {UINT32_MAX, "1193:02:47.294"},    // the longest run the clock measures; .295 by the rule above
      // A film's simulated time goes on past the window's clock, and does not wrap with it.
      {uint64_t{UINT32_MAX} + 501, "1193:02:47.796"},
      {1'000'000'000'000, "277777:46:40.000"},  // the longest headless run
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FormatStopwatchTime(c.elapsedMs), c.text) << c.elapsedMs << " ms";
  }
}

TEST(StopwatchFormatTest, ClockDifferenceSurvivesTheWrapOfTheProcessClock) {
  EXPECT_EQ(ProcessClockDifference(5000, 6003), 1003u);
  EXPECT_EQ(ProcessClockDifference(INT32_MAX - 9, INT32_MIN + 10), 20u);
  EXPECT_EQ(ProcessClockDifference(-20, 0), 20u);
}

}  // namespace
}  // namespace kelo
