#include "motion/Geometry.h"

#include <cmath>
#include <cstddef>

#include "motion/LiteralPredicates.h"

namespace kelo {

namespace {

Point3 Subtract(const Point3& a, const Point3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }

// Whether the point at offset v from a segment's start lies on the segment whose extent is
// direction. The cross and dot products are deliberately not normalised: the sideways
// allowance, and the allowance behind the start, are kEpsilon divided by the segment's
// length. Beyond the end there is no allowance at all.
bool LiesOnSegment(const Point3& direction, const Point3& v) {
  const Point3& d = direction;
  if (std::fabs(d.x * v.y - d.y * v.x) > kEpsilon) return false;
  if (std::fabs(v.z * d.x - d.z * v.x) > kEpsilon) return false;
  if (std::fabs(v.z * d.y - d.z * v.y) > kEpsilon) return false;
  if (v.x * d.x + v.y * d.y + v.z * d.z < -kEpsilon) return false;  // behind the start
  if (Length(v) > Length(d)) return false;                            // beyond the end
  return true;
}

}  // namespace

bool IsWithinEpsilon(const Point3& a, const Point3& b) { return Distance(a, b) < kEpsilon; }

bool Covers(const Basket& basket, const Point3& point) { return HalfSize(basket) > Distance(basket.position, point); }

// A line whose start equals its end holds exactly its own start point: every product is 0
// and only v = 0 is not longer than the line.
bool IsOnLine(const ConveyorLine& line, const Point3& point) {
  return LiesOnSegment(Direction(line), Subtract(point, StartPoint(line)));
}

bool IsBetween(const Point3& from, const Point3& to, const Point3& point) {
  if (IsWithinEpsilon(from, point)) return true;
  if (IsWithinEpsilon(to, point)) return true;
  return LiesOnSegment(Subtract(to, from), Subtract(point, from));
}

// ---- the literal predicates (LiteralPredicates.h) -----------------------------------------------

// They are defined here, beside the tests on one line or one basket they scan with, so that the
// compiler inlines those tests into their loops: the reference engine spends its time there.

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
int FindBlocker(const Scene& scene, const Point3& current, const Point3& proposed) {
  const Basket* moving = nullptr;
  for (const Basket& basket : scene.baskets) {
    if (basket.position.x == current.x && basket.position.y == current.y && basket.position.z == current.z) {
      moving = &basket;
      break;
    }
  }
  if (moving == nullptr) return -1;

  for (std::size_t i = 0; i < scene.baskets.size(); ++i) {
    const Basket& other = scene.baskets[i];
    if (other.id == moving->id) continue;
    if (SquaresOverlap(other, *moving, proposed)) return static_cast<int>(i);
  }
  return -1;
}

bool IsBlocked(const Scene& scene, const Point3& current, const Point3& proposed) {
  return FindBlocker(scene, current, proposed) >= 0;
}

// The gate counts only once the basket is closer to its line's end than half its edge, and
// only while the next line takes one basket at a time and is occupied or has its end covered.
bool IsHeldBeforeSuccessor(const Scene& scene, const ConveyorLine& line, const Point3& position, int successor,
                           int basket) {
  if (successor < 0) return false;
  if (scene.lines[static_cast<std::size_t>(successor)].onlyOne != 1) return false;
  const SuccessorState state = ClassifySuccessor(scene, position);
  if (state != kSuccessorEndCovered && state != kSuccessorOccupied) return false;
  if (basket < 0) return false;
  const Basket& standing = scene.baskets[static_cast<std::size_t>(basket)];
  return HalfSize(standing) > Distance(EndPoint(line), standing.position);
}

}  // namespace kelo
