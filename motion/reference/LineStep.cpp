#include "motion/reference/LineStep.h"

#include <cstddef>
#include <cstdint>

#include "motion/Geometry.h"
#include "motion/LiteralPredicates.h"
#include "motion/StepArithmetic.h"

namespace kelo::reference {

namespace {

// The step from position to proposed reaches or passes the line's pause point. A basket that
// arrives is placed on the pause point and starts its wait; a waiting basket stays there until
// it has waited strictly longer than the pause time, and then leaves by this step unless
// another basket is in the way. Its wait is over either way: a basket still on the pause point
// at its next step arrives anew and waits the full time again.
LineStepResult StepAtPausePoint(Scene& scene, const ConveyorLine& line, Basket& basket, const Point3& position,
                                const Point3& proposed, const Clock& clock) {
  const Point3 pausePoint = PausePoint(line);
  if (basket.pauseStart == 0) {
    basket.pauseStart = clock.ProcessClock();
    return {pausePoint, LineStepOutcome::kArrived};
  }
  if (SecondsSince(basket.pauseStart, clock.ProcessClock()) <= line.pauseTime) {
    return {pausePoint, LineStepOutcome::kWaiting};
  }
  basket.pauseStart = 0;
  if (IsBlocked(scene, position, proposed)) return {pausePoint, LineStepOutcome::kBlocked};
  return {proposed, LineStepOutcome::kMoved};
}

}  // namespace

LineStepResult StepLine(Scene& scene, const ConveyorLine& line, const Point3& position, double elapsedSeconds,
                        const Clock& clock) {
  if (line.active == 0) return {position, LineStepOutcome::kNotCarried};
  if (!IsOnLine(line, position)) return {position, LineStepOutcome::kNotCarried};

  const int successor = FindSuccessorLine(scene, position);
  const int basket = FindBasketAt(scene, position);
  if (IsHeldBeforeSuccessor(scene, line, position, successor, basket)) return {position, LineStepOutcome::kGated};

  // A line whose start equals its end has no direction to move along: it holds only its own
  // point and leaves a basket there, whatever its speed or pause point. (Dividing by its
  // length of 0 would make the position not-a-number.)
  const double length = Length(Direction(line));
  if (length == 0.0) return {position, LineStepOutcome::kNoDirection};

  const Point3 proposed = Travel(line, position, elapsedSeconds, length);
  if (!IsOnLine(line, proposed)) {
    return {StopPoint(line.speed, StartPoint(line), EndPoint(line)), LineStepOutcome::kStoppedAtEnd};
  }

  // The pause rule needs the pause state of the basket at position; the tick always passes a
  // basket's own position, and without a basket there the step is a plain move.
  if (line.pauseTime > 0.0 && basket >= 0 && IsBetween(position, proposed, PausePoint(line))) {
    return StepAtPausePoint(scene, line, scene.baskets[static_cast<std::size_t>(basket)], position, proposed, clock);
  }

  if (IsBlocked(scene, position, proposed)) return {position, LineStepOutcome::kBlocked};
  return {proposed, LineStepOutcome::kMoved};
}

}  // namespace kelo::reference
