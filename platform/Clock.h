#pragma once

#include <cstdint>

namespace kelo {

// The two clocks the simulation reads: the motion engine times its ticks and pause waits with
// them, the core hands them on, the stopwatch shows them. The platform gives the system's
// (SystemClock in Platform.h), the command line a stepped one, and tests replace them, so every
// timing rule (pause waits, elapsed time, the counter's wrap-around) is checked without
// sleeping. The interface stands with the platform, the lowest layer, so that every layer
// that reads a clock depends downwards on it.
class Clock {
 public:
  virtual ~Clock() = default;
  // Milliseconds of a monotonic clock; wraps to 0 after 2^32 ms.
  virtual uint32_t TickCount() const = 0;
  // Milliseconds since the process started.
  virtual int32_t ProcessClock() const = 0;
};

}  // namespace kelo
