#pragma once

#include "scene/Scene.h"

namespace kelo {

// Two points are the same when their distance is below this; the on-line tests compare the
// raw cross and dot products with it.
inline constexpr double kEpsilon = 1e-6;

// How occupied the line that follows a basket's line is.
enum SuccessorState : int {
  kSuccessorFree = 0,          // no successor, or nothing on it or covering its points
  kSuccessorStartCovered = 1,  // nothing on it; the first covering basket covers its start
  kSuccessorEndCovered = 2,    // nothing on it; the first covering basket covers its end only
  kSuccessorOccupied = 3,      // a basket's centre lies on it
};

// The predicates read the scene as it is at the call and change nothing. Indices are into
// scene.lines and scene.baskets; -1 means none.
bool IsOnLine(const ConveyorLine& line, const Point3& point);
bool IsBetween(const Point3& from, const Point3& to, const Point3& point);
int FindSuccessorLine(const Scene& scene, const Point3& point);
SuccessorState ClassifySuccessor(const Scene& scene, const Point3& point);
int FindBasketAt(const Scene& scene, const Point3& point);
bool IsBlocked(const Scene& scene, const Point3& current, const Point3& proposed);

}  // namespace kelo
