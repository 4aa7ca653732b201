#include "motion/MotionEngine.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "motion/Geometry.h"
#include "motion/StepArithmetic.h"

namespace kelo {

namespace {

bool SameBits(const Point3& a, const Point3& b) { return std::memcmp(&a, &b, sizeof(Point3)) == 0; }

}  // namespace

void MotionEngine::StepScene(Scene& scene, const Clock& clock) {
  const uint32_t now = clock.TickCount();
  if (scene.baskets.empty()) {
    scene.lastStepTick = now;
    return;
  }
  const double elapsedSeconds = ElapsedSeconds(scene.lastStepTick, now);
  index_.Update(scene);
  outcomes_.resize(scene.baskets.size());
  moved_.clear();
  moved_.reserve(scene.baskets.size());
  for (std::size_t b = 0; b < scene.baskets.size(); ++b) StepBasket(scene, static_cast<int>(b), elapsedSeconds, clock);
  MakeRunningStatesEffective(scene);
  scene.lastStepTick = now;
}

// A line that is stopped, or does not hold the basket's centre, leaves the basket where it is
// and changes nothing, so only the active lines holding it need a step: in list order, each
// from the position the step before stored, as the literal tick offers every line in turn.
void MotionEngine::StepBasket(Scene& scene, int basket, double elapsedSeconds, const Clock& clock) {
  Basket& moving = scene.baskets[static_cast<std::size_t>(basket)];
  const Point3 before = moving.position;
  bool held = false;
  for (int line = index_.NextActiveLineHolding(scene, moving.position, 0); line >= 0;
       line = index_.NextActiveLineHolding(scene, moving.position, line + 1)) {
    const Point3 current = moving.position;
    heldInStep_ = false;
    moving.position = StepLine(scene, line, current, elapsedSeconds, clock);
    held = held || heldInStep_;
    if (!SameBits(moving.position, current)) index_.BasketMoved(scene, basket);
  }
  BasketOutcome outcome = BasketOutcome::kStill;
  if (!SameBits(moving.position, before)) {
    outcome = BasketOutcome::kMoved;
    moved_.push_back(basket);
  } else if (moving.pauseStart != 0) {
    outcome = BasketOutcome::kWaiting;
  } else if (held) {
    outcome = BasketOutcome::kHeld;
  }
  outcomes_[static_cast<std::size_t>(basket)] = outcome;
}

int MotionEngine::HoldingLine(const Scene& scene, const Point3& point) const {
  for (std::size_t l = 0; l < scene.lines.size(); ++l) {
    if (IsOnLine(scene.lines[l], point)) return static_cast<int>(l);
  }
  return -1;
}

// The line step of reference::StepLine for a line that is active and holds position, with the
// index answering the predicates.
Point3 MotionEngine::StepLine(Scene& scene, int lineIndex, const Point3& position, double elapsedSeconds,
                              const Clock& clock) {
  const ConveyorLine& line = scene.lines[static_cast<std::size_t>(lineIndex)];
  const int basket = index_.FindBasketAt(scene, position);
  if (IsHeldBeforeSuccessor(scene, line, position, basket)) {
    heldInStep_ = true;
    return position;
  }

  // A line whose start equals its end has no direction to move along.
  const double length = Length(Direction(line));
  if (length == 0.0) return position;

  const Point3 proposed = Travel(line, position, elapsedSeconds, length);
  if (!IsOnLine(line, proposed)) return EndPoint(line);

  if (line.pauseTime > 0.0 && basket >= 0 && IsBetween(position, proposed, PausePoint(line))) {
    return StepAtPausePoint(scene, line, scene.baskets[static_cast<std::size_t>(basket)], position, proposed, clock);
  }
  if (index_.IsBlocked(scene, position, proposed)) {
    heldInStep_ = true;
    return position;
  }
  return proposed;
}

// The gating of reference::StepLine, its tests ordered cheapest first (all are pure).
bool MotionEngine::IsHeldBeforeSuccessor(const Scene& scene, const ConveyorLine& line, const Point3& position,
                                         int basket) const {
  if (basket < 0) return false;
  const Basket& standing = scene.baskets[static_cast<std::size_t>(basket)];
  if (!(HalfSize(standing) > Distance(EndPoint(line), standing.position))) return false;
  const int successor = index_.FindSuccessorLine(scene, position);
  if (successor < 0) return false;
  if (scene.lines[static_cast<std::size_t>(successor)].onlyOne != 1) return false;
  const SuccessorState state = index_.ClassifySuccessor(scene, position, successor);
  return state == kSuccessorEndCovered || state == kSuccessorOccupied;
}

Point3 MotionEngine::StepAtPausePoint(Scene& scene, const ConveyorLine& line, Basket& basket, const Point3& position,
                                      const Point3& proposed, const Clock& clock) {
  const Point3 pausePoint = PausePoint(line);
  if (basket.pauseStart == 0) {
    basket.pauseStart = clock.ProcessClock();
    return pausePoint;
  }
  if (SecondsSince(basket.pauseStart, clock.ProcessClock()) <= line.pauseTime) return pausePoint;
  basket.pauseStart = 0;
  if (!index_.IsBlocked(scene, position, proposed)) return proposed;
  heldInStep_ = true;
  return pausePoint;
}

}  // namespace kelo
