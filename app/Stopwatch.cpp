/*
 * Runs the stopwatch as a chain of single-shot timeouts: each cycle emits the time, then the frame
 * request, then arms the next.
 */
#include "app/Stopwatch.h"

#include <chrono>

#include "core/StopwatchFormat.h"

namespace kelo {

namespace {

using namespace std::chrono_literals;

constexpr auto kCyclePeriod = 50ms;

}  // namespace

Stopwatch::Stopwatch(const Clock& clock, QObject* parent) : QObject(parent), clock_(clock) {
  cycle_.setSingleShot(true);
  cycle_.setInterval(kCyclePeriod);
  connect(&cycle_, &QTimer::timeout, this, &Stopwatch::Cycle);
}

void Stopwatch::Start() {
  running_ = true;
  start_ = clock_.ProcessClock();
  Cycle();
}

void Stopwatch::Stop() {
  running_ = false;
  cycle_.stop();
}

void Stopwatch::Cycle() {
  if (!running_) return;
  // Holds across the clock's wrap: from 2147483647 to -2147483648 is 1 ms.
  const uint32_t elapsed = ProcessClockDifference(start_, clock_.ProcessClock());
  emit TimeChanged(QString::fromStdString(FormatStopwatchTime(elapsed)));
  emit FrameWanted();
  // A slot may have called Stop during the emits; re-arming regardless would undo it.
  if (running_) cycle_.start();
}

}  // namespace kelo
