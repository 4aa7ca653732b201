#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>

#include "platform/Clock.h"

namespace kelo::test {

// A clock that stands still until the test moves it: by hand (assign or add to either
// reading) or with Advance, which moves both together as real time would. Every field is
// atomic, so the window's threads may read it while the test moves it.
//
// The headless run's SteppedClock (core/SteppedClock.h) steps time the same way, but for one
// thread and only forward together; the tests need more of a clock: readings set one apart
// from the other (a wrapping counter, a process clock that jumps), a count of the readings
// (whether frames are still being made) and slow readings (a frame that takes its time).
//
// Both readings start away from 0 by default, since a tick counter of 0 and a pause start of 0
// both mean "none yet" to the engine.
class FakeClock final : public Clock {
 public:
  FakeClock() = default;
  FakeClock(uint32_t tickCount, int32_t processClock) : tickCountMs(tickCount), processClockMs(processClock) {}
  FakeClock(const FakeClock&) = delete;
  FakeClock& operator=(const FakeClock&) = delete;

  // Counts the reading: each motion tick reads the tick counter once, so the count tells
  // whether frames are being made.
  uint32_t TickCount() const override {
    ++tickReadings;
    const std::chrono::milliseconds delay = tickDelay;
    if (delay.count() > 0) std::this_thread::sleep_for(delay);
    return tickCountMs;
  }
  int32_t ProcessClock() const override { return processClockMs; }

  // Both readings move on by ms, each wrapping like the clock it stands for (the process
  // clock's wrap to negative values is defined for an atomic).
  void Advance(uint32_t ms) {
    tickCountMs += ms;
    processClockMs += static_cast<int32_t>(ms);
  }

  std::atomic<uint32_t> tickCountMs{1000};   // system tick counter, ms, wraps at 2^32
  std::atomic<int32_t> processClockMs{5000};  // ms since the process started
  mutable std::atomic<int> tickReadings{0};   // calls of TickCount so far
  std::atomic<std::chrono::milliseconds> tickDelay{std::chrono::milliseconds{0}};  // makes every tick slow
};

}  // namespace kelo::test
