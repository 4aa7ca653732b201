#pragma once

#include <cstdint>

#include "scene/Clock.h"

namespace kelo::test {

// A clock the test sets by hand. Both readings are plain fields; Advance moves them together,
// as real time would, each wrapping like the clock it stands for.
class FakeClock final : public Clock {
 public:
  FakeClock() = default;
  FakeClock(uint32_t tickCountMs, int32_t processClockMs) : tickCountMs(tickCountMs), processClockMs(processClockMs) {}

  uint32_t TickCount() const override { return tickCountMs; }
  int32_t ProcessClock() const override { return processClockMs; }

  void Advance(uint32_t ms) {
    tickCountMs += ms;
    processClockMs = static_cast<int32_t>(static_cast<uint32_t>(processClockMs) + ms);
  }

  uint32_t tickCountMs = 0;    // system tick counter, ms, wraps at 2^32
  int32_t processClockMs = 0;  // ms since the process started
};

}  // namespace kelo::test
