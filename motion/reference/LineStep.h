#pragma once

#include <cstdint>

#include "platform/Clock.h"
#include "scene/Scene.h"

// The reference engine: the motion rules written out literally, every predicate a linear scan
// of the lists (LiteralPredicates.h). It is the yardstick the indexed MotionEngine is tested and
// measured against, in a library of its own (kelo_motion_reference) that tests, benchmarks and
// the fuzzer link; the program runs MotionEngine and links none of it. Everything here lives in
// the namespace kelo::reference, which is how a test tells that the program carries none of it.
namespace kelo::reference {

// What one line step did with the basket it was offered, one value for each way a step ends.
enum class LineStepOutcome : uint8_t {
  kNotCarried,     // the line is stopped or does not hold the position: nothing changes
  kGated,          // held before the next line, which takes one basket at a time and is occupied
  kNoDirection,    // the line's start equals its end: there is nothing to move along
  kStoppedAtEnd,   // the step would leave the line: stopped on the end it travels towards
  kArrived,        // reached the pause point: placed on it, and its wait begins
  kWaiting,        // on the pause point, its wait not yet over
  kBlocked,        // another basket is in the way of the step (also of the step off the pause
                   // point after the wait, which is over all the same)
  kMoved,          // took the whole step; of no length when no time elapsed or the speed is 0
};

// Whether a step was offered and refused: the basket is held, by the gating or by a basket in
// the way.
inline bool IsRefused(LineStepOutcome outcome) {
  return outcome == LineStepOutcome::kGated || outcome == LineStepOutcome::kBlocked;
}

struct LineStepResult {
  Point3 position;          // where the basket stands after the step
  LineStepOutcome outcome;  // how the step ended
};

// Advances the basket standing at position along line by elapsedSeconds (>= 0). Besides the
// result it changes only the pause state (pauseStart) of the basket standing at position.
LineStepResult StepLine(Scene& scene, const ConveyorLine& line, const Point3& position, double elapsedSeconds,
                        const Clock& clock);

}  // namespace kelo::reference
