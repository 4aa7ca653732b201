#pragma once

#include "scene/Clock.h"
#include "scene/Scene.h"

// The reference engine: the motion rules written out literally, every predicate a linear scan
// of the lists (LiteralPredicates.h). It is the yardstick the indexed MotionEngine is tested and
// measured against, in a library of its own (kelo_motion_reference) that tests, benchmarks and
// the fuzzer link; the program runs MotionEngine and links none of it. Everything here lives in
// the namespace kelo::reference, which is how a test tells that the program carries none of it.
namespace kelo::reference {

// Advances the basket standing at position along line by elapsedSeconds (>= 0) and returns
// its new position. Besides the result it changes only the pause state (pauseStart) of the
// basket standing at position.
Point3 StepLine(Scene& scene, const ConveyorLine& line, const Point3& position, double elapsedSeconds,
                const Clock& clock);

}  // namespace kelo::reference
