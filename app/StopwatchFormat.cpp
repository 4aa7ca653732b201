#include "app/StopwatchFormat.h"

#include <cstdio>

namespace kelo {

std::string FormatStopwatchTime(uint32_t elapsedMs) {
  const double elapsed = elapsedMs / 1000.0;              // seconds, never negative
  const auto secs = static_cast<uint32_t>(elapsed);       // fits: elapsed < 2^32 / 1000
  const uint32_t hours = secs / 3600;
  const uint32_t minutes = secs % 3600 / 60;
  const uint32_t seconds = secs % 60;
  // Taken from the double difference, not from elapsedMs % 1000: 1.003 - 1 is a little less
  // than 0.003, and the label has always shown 002 for it.
  const auto ms = static_cast<uint32_t>((elapsed - secs) * 1000.0);  // 0 to 999
  char text[32];
  std::snprintf(text, sizeof text, "%u:%02u:%02u.%03u", hours, minutes, seconds, ms);
  return text;
}

uint32_t ProcessClockDifference(int32_t start, int32_t now) {
  return static_cast<uint32_t>(now) - static_cast<uint32_t>(start);
}

}  // namespace kelo
