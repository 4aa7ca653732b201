#pragma once

#include <cstdint>

#include "platform/Clock.h"

namespace kelo {

// Simulated time for runs without a window: both clocks stand still until Advance moves them
// together, each wrapping like the clock it stands for. They start away from 0, since a tick
// counter of 0 and a pause start of 0 both mean "none yet" to the motion rules.
class SteppedClock final : public Clock {
 public:
  uint32_t TickCount() const override { return tickCountMs_; }
  int32_t ProcessClock() const override { return static_cast<int32_t>(processClockMs_); }

  void Advance(uint32_t ms) {
    tickCountMs_ += ms;
    processClockMs_ += ms;
  }

 private:
  uint32_t tickCountMs_ = 1000;
  uint32_t processClockMs_ = 1000;  // read as int32: wraps as the process clock does
};

}  // namespace kelo
