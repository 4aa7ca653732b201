#pragma once

#include "scene/Scene.h"

// The motion rules' questions about the whole scene, answered literally: each one a linear scan
// of the lists that picks by list order. They define the answers: SceneIndex gives the same
// ones from its grid and falls back on these where the grid cannot answer (points too far out,
// lines filed nowhere in particular), and the reference engine asks them at every step.
//
// Each reads the scene as it is at the call and changes nothing. Indices are into scene.lines
// and scene.baskets; -1 means none. (Geometry.cpp defines them, beside the tests they scan with.)
namespace kelo {

// How occupied the line that follows a basket's line is.
enum SuccessorState : int {
  kSuccessorFree = 0,          // no successor, or nothing on it or covering its points
  kSuccessorStartCovered = 1,  // nothing on it; the first covering basket covers its start
  kSuccessorEndCovered = 2,    // nothing on it; the first covering basket covers its end only
  kSuccessorOccupied = 3,      // a basket's centre lies on it
};

// The first line in list order, in any running state, that holds the point (IsOnLine).
int FindLineHolding(const Scene& scene, const Point3& point);
// The line that follows the one a basket at the point rides on: the first line starting where
// that line ends.
int FindSuccessorLine(const Scene& scene, const Point3& point);
SuccessorState ClassifySuccessor(const Scene& scene, const Point3& point);
// The basket whose pause state serves a step from the point.
int FindBasketAt(const Scene& scene, const Point3& point);
// Whether another basket is in the way of the basket standing exactly at current, were it at
// proposed.
bool IsBlocked(const Scene& scene, const Point3& current, const Point3& proposed);
// The first basket in list order in that way, or -1.
int FindBlocker(const Scene& scene, const Point3& current, const Point3& proposed);
// Whether a basket coming towards a line that takes one basket at a time waits near the end of
// its own line: once the centre of basket (the one whose state serves the step, FindBasketAt)
// is closer to that end than half its edge, while successor counts as occupied.
bool IsHeldBeforeSuccessor(const Scene& scene, const ConveyorLine& line, const Point3& position, int successor,
                           int basket);

}  // namespace kelo
