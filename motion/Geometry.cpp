#include "motion/Geometry.h"

#include <cmath>
#include <cstddef>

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

double Length(const Point3& v) { return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z); }

double Distance(const Point3& a, const Point3& b) { return Length(Subtract(a, b)); }

bool IsWithinEpsilon(const Point3& a, const Point3& b) { return Distance(a, b) < kEpsilon; }

bool Covers(const Basket& basket, const Point3& point) { return HalfSize(basket) > Distance(basket.position, point); }

bool SquaresOverlap(const Basket& other, const Basket& basket, const Point3& at) {
  const double reach = HalfSize(other) + HalfSize(basket);
  return reach > std::fabs(other.position.x - at.x) && reach > std::fabs(other.position.y - at.y);
}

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

}  // namespace kelo
