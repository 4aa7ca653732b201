#include <gtest/gtest.h>

#include <filesystem>

#include "platform/Clock.h"
#include "platform/Platform.h"

namespace kelo {
namespace {

TEST(PlatformTest, ConfigIsLookedForBesideTheExecutable) {
  const std::filesystem::path config = DefaultConfigPath();
  EXPECT_EQ(config.filename(), "config.json");
  // The build places the example configuration beside every executable, this one included.
  EXPECT_TRUE(std::filesystem::is_regular_file(config)) << config;
}

TEST(PlatformTest, ProcessClockCountsFromTheStartOfTheProcess) {
  const int32_t now = SystemClock().ProcessClock();
  EXPECT_GE(now, 0);
  EXPECT_LT(now, 60'000);  // this test binary has not been running for a minute
}

}  // namespace
}  // namespace kelo
