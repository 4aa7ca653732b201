#include "motion/LiteralPredicates.h"

#include <cstddef>

#include "motion/Geometry.h"

namespace kelo {

namespace {

// The first line in list order that holds the point and goes on beyond it (does not end
// there), or -1: the line a basket at the point rides on. A point at a junction therefore
// rides on the line that begins there.
int FindLineContinuingFrom(const Scene& scene, const Point3& point) {
  for (std::size_t i = 0; i < scene.lines.size(); ++i) {
    const ConveyorLine& line = scene.lines[i];
    if (IsWithinEpsilon(EndPoint(line), point)) continue;
    if (IsOnLine(line, point)) return static_cast<int>(i);
  }
  return -1;
}

// The first line in list order that starts at the point, or -1.
int FindLineStartingAt(const Scene& scene, const Point3& point) {
  for (std::size_t i = 0; i < scene.lines.size(); ++i) {
    if (IsWithinEpsilon(StartPoint(scene.lines[i]), point)) return static_cast<int>(i);
  }
  return -1;
}

}  // namespace

int FindLineHolding(const Scene& scene, const Point3& point) {
  for (std::size_t i = 0; i < scene.lines.size(); ++i) {
    if (IsOnLine(scene.lines[i], point)) return static_cast<int>(i);
  }
  return -1;
}

// Only the first line continuing from the point is asked for a successor; a later line that
// also holds the point is never tried.
int FindSuccessorLine(const Scene& scene, const Point3& point) {
  const int riding = FindLineContinuingFrom(scene, point);
  if (riding < 0) return -1;
  return FindLineStartingAt(scene, EndPoint(scene.lines[static_cast<std::size_t>(riding)]));
}

// A basket on the successor outranks any basket merely covering one of its points, even one
// earlier in the list, and counts even when it stands at the query point. Among the covering
// baskets, which exclude those at the query point, the first in list order decides, and it
// is asked about the start before the end.
SuccessorState ClassifySuccessor(const Scene& scene, const Point3& point) {
  const int successor = FindSuccessorLine(scene, point);
  if (successor < 0) return kSuccessorFree;
  const ConveyorLine& line = scene.lines[static_cast<std::size_t>(successor)];

  for (const Basket& basket : scene.baskets) {
    if (IsOnLine(line, basket.position)) return kSuccessorOccupied;
  }
  const Point3 start = StartPoint(line);
  const Point3 end = EndPoint(line);
  for (const Basket& basket : scene.baskets) {
    if (IsWithinEpsilon(basket.position, point)) continue;
    if (Covers(basket, start)) return kSuccessorStartCovered;
    if (Covers(basket, end)) return kSuccessorEndCovered;
  }
  return kSuccessorFree;
}

// The last basket at the point: of two baskets standing together, the later one's pause
// state serves both.
int FindBasketAt(const Scene& scene, const Point3& point) {
  int found = -1;
  for (std::size_t i = 0; i < scene.baskets.size(); ++i) {
    if (IsWithinEpsilon(scene.baskets[i].position, point)) found = static_cast<int>(i);
  }
  return found;
}

// The moving basket is the first one standing exactly at current. Obstacles are compared as
// squares in the plane (z plays no part), strictly, so squares that only touch pass; baskets
// that share the moving basket's id are never obstacles.
bool IsBlocked(const Scene& scene, const Point3& current, const Point3& proposed) {
  const Basket* moving = nullptr;
  for (const Basket& basket : scene.baskets) {
    if (basket.position.x == current.x && basket.position.y == current.y && basket.position.z == current.z) {
      moving = &basket;
      break;
    }
  }
  if (moving == nullptr) return false;

  for (const Basket& other : scene.baskets) {
    if (other.id == moving->id) continue;
    if (SquaresOverlap(other, *moving, proposed)) return true;
  }
  return false;
}

}  // namespace kelo
