#pragma once

#include <cstdint>

namespace kelo {

// The two clocks the simulation reads. Tests replace them, so every timing rule (pause
// waits, elapsed time, the counter's wrap-around) is checked without sleeping.
class Clock {
 public:
  virtual ~Clock() = default;
  // Milliseconds of a monotonic clock; wraps to 0 after 2^32 ms.
  virtual uint32_t TickCount() const = 0;
  // Milliseconds since the process started.
  virtual int32_t ProcessClock() const = 0;
};

}  // namespace kelo
