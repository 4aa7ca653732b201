#pragma once

#include "scene/Scene.h"

namespace kelo {

// How occupied the line that follows a basket's line is.
enum SuccessorState : int {
  kSuccessorFree = 0,          // no successor, or nothing on it or covering its points
  kSuccessorStartCovered = 1,  // nothing on it; the first covering basket covers its start
  kSuccessorEndCovered = 2,    // nothing on it; the first covering basket covers its end only
  kSuccessorOccupied = 3,      // a basket's centre lies on it
};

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
double Length(const Point3& v);
double Distance(const Point3& a, const Point3& b);

// Half the edge of a basket's square: its reach in the cover and collision tests.
inline double HalfSize(const Basket& basket) { return basket.size * 0.5; }

// Two points are the same point when closer than kEpsilon (in three dimensions).
bool IsWithinEpsilon(const Point3& a, const Point3& b);

// Whether the basket's centre is closer to the point than half its edge (in three dimensions).
bool Covers(const Basket& basket, const Point3& point);

// Whether basket's square, with its centre at `at`, overlaps other's square in the plane (z plays
// no part). Strict: squares that only touch do not overlap. The collision test's measure.
bool SquaresOverlap(const Basket& other, const Basket& basket, const Point3& at);

// The predicates read the scene as it is at the call and change nothing. Indices are into
// scene.lines and scene.baskets; -1 means none.
bool IsOnLine(const ConveyorLine& line, const Point3& point);
bool IsBetween(const Point3& from, const Point3& to, const Point3& point);
int FindSuccessorLine(const Scene& scene, const Point3& point);
SuccessorState ClassifySuccessor(const Scene& scene, const Point3& point);
int FindBasketAt(const Scene& scene, const Point3& point);
bool IsBlocked(const Scene& scene, const Point3& current, const Point3& proposed);

}  // namespace kelo
