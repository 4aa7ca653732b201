#pragma once

#include <cstdint>
#include <string>

namespace kelo {

// The time label's text for a stopwatch run that has lasted elapsedMs milliseconds:
// "%d:%02d:%02d.%03d" with hours (no leading zero, not wrapped at 24), minutes, seconds and
// milliseconds. The milliseconds are the fraction left over from the seconds, computed in
// double precision and truncated, so 1003 ms reads 0:00:01.002. The window's runs last at most
// 2^32 ms; a film of a headless run shows the simulated time, which may last far longer.
std::string FormatStopwatchTime(uint64_t elapsedMs);

// Milliseconds between two readings of the process clock. The difference is taken modulo
// 2^32, so a clock that wraps between the two readings still gives the time that passed.
uint32_t ProcessClockDifference(int32_t start, int32_t now);

}  // namespace kelo
