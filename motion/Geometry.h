#pragma once

#include <cmath>

#include "scene/Scene.h"

// The geometry of the motion rules: a line's points in scene coordinates, distances, and the
// tests on one line or one basket that every engine builds its answers from.
namespace kelo {

// A line keeps its points relative to its position; the engine works in absolute scene
// coordinates.
inline Point3 StartPoint(const ConveyorLine& line) {
  return {line.position.x + line.start.x, line.position.y + line.start.y, line.position.z + line.start.z};
}
inline Point3 EndPoint(const ConveyorLine& line) {
  return {line.position.x + line.end.x, line.position.y + line.end.y, line.position.z + line.end.z};
}
inline Point3 PausePoint(const ConveyorLine& line) {
  return {line.position.x + line.pausePosition.x, line.position.y + line.pausePosition.y,
          line.position.z + line.pausePosition.z};
}
// From start towards end, taken from the relative points (not from the absolute ones, which
// carry the rounding of the additions above).
inline Point3 Direction(const ConveyorLine& line) {
  return {line.end.x - line.start.x, line.end.y - line.start.y, line.end.z - line.start.z};
}

// Euclidean length of a vector, and distance of two points, in all three coordinates.
// Inline: the engine and a run's bookkeeping call them for every moving basket.
inline double Length(const Point3& v) { return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z); }
inline double Distance(const Point3& a, const Point3& b) { return Length({a.x - b.x, a.y - b.y, a.z - b.z}); }

// Half the edge of a basket's square: its reach in the cover and collision tests.
inline double HalfSize(const Basket& basket) { return basket.size * 0.5; }

// Two points are the same point when closer than kEpsilon (in three dimensions).
bool IsWithinEpsilon(const Point3& a, const Point3& b);

// Whether the basket's centre is closer to the point than half its edge (in three dimensions).
bool Covers(const Basket& basket, const Point3& point);

// Whether basket's square, with its centre at `at`, overlaps other's square in the plane (z plays
// no part). Strict: squares that only touch do not overlap. The collision test's measure.
// Inline: the engine asks it for every moving basket's neighbours.
inline bool SquaresOverlap(const Basket& other, const Basket& basket, const Point3& at) {
  const double reach = HalfSize(other) + HalfSize(basket);
  return reach > std::fabs(other.position.x - at.x) && reach > std::fabs(other.position.y - at.y);
}

// Whether the line holds the point: it lies on the segment from the line's start to its end,
// within kEpsilon over the segment's length sideways and behind the start, none beyond the end.
bool IsOnLine(const ConveyorLine& line, const Point3& point);
// Whether the point lies on the segment from `from` to `to`, or within kEpsilon of either end.
bool IsBetween(const Point3& from, const Point3& to, const Point3& point);

}  // namespace kelo
