#include "core/StopwatchFormat.h"

#include <cinttypes>
#include <cstdio>

namespace kelo {

std::string FormatStopwatchTime(uint64_t elapsedMs) {
  const double elapsed = static_cast<double>(elapsedMs) / 1000.0;  // seconds, never negative
  // Fits: elapsed is at most 2^64 / 1000.
  const auto secs = static_cast<uint64_t>(elapsed);
  const uint64_t hours = secs / 3600;
  const auto minutes = static_cast<unsigned>(secs % 3600 / 60);
  const auto seconds = static_cast<unsigned>(secs % 60);
  // Taken from the double difference, not from elapsedMs % 1000: 1.003 - 1 is a little less
  // than 0.003, and the label has always shown 002 for it.
  const auto ms = static_cast<unsigned>((elapsed - static_cast<double>(secs)) * 1000.0);  // 0 to 999
  char text[48];
  std::snprintf(text, sizeof text, "%" PRIu64 ":%02u:%02u.%03u", hours, minutes, seconds, ms);
  return text;
}

uint32_t ProcessClockDifference(int32_t start, int32_t now) {
  return static_cast<uint32_t>(now) - static_cast<uint32_t>(start);
}

}  // namespace kelo
