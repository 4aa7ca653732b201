/*
 * Tries, without moving anything, the steps a basket would be offered from its present position,
 * line by line, and returns the first refusal. On each line the gate is asked before the baskets
 * in the way.
 */
#include "motion/HoldCause.h"

#include <cstddef>

#include "motion/Geometry.h"
#include "motion/LiteralPredicates.h"
#include "motion/StepArithmetic.h"

namespace kelo {

HoldCause ExplainHold(const Scene& scene, int basket, double stepSeconds) {
  // An index outside the list gives kNone, the same answer as for a basket that nothing holds.
  if (basket < 0 || static_cast<std::size_t>(basket) >= scene.baskets.size()) return {};
  const Point3 position = scene.baskets[static_cast<std::size_t>(basket)].position;
  for (std::size_t l = 0; l < scene.lines.size(); ++l) {
    const ConveyorLine& line = scene.lines[l];
    if (line.active == 0 || !IsOnLine(line, position)) continue;
    const int successor = FindSuccessorLine(scene, position);
    if (IsHeldBeforeSuccessor(scene, line, position, successor, FindBasketAt(scene, position))) {
      return {HoldCause::Kind::kGate, static_cast<int>(l), successor, -1};
    }
    const double length = Length(Direction(line));
    if (length == 0.0) continue;
    const Point3 proposed = Travel(line, position, stepSeconds, length);
    if (!IsOnLine(line, proposed)) continue;  // it stops on the line's end: not held
    // FindBlocker looks up the moving basket by exact coordinates, so position must reach it
    // unchanged.
    if (const int blocker = FindBlocker(scene, position, proposed); blocker >= 0) {
      return {HoldCause::Kind::kBasket, static_cast<int>(l), -1, blocker};
    }
  }
  return {};
}

}  // namespace kelo
