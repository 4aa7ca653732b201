#pragma once

#include "scene/Clock.h"
#include "scene/Scene.h"

// The reference engine: the motion rules written out literally, every predicate a linear scan
// of the lists. It is the yardstick the indexed MotionEngine is tested against; the program
// itself runs MotionEngine.
namespace kelo::reference {

// Advances the basket standing at position along line by elapsedSeconds (>= 0) and returns
// its new position. Besides the result it changes only the pause state (pauseStart) of the
// basket standing at position.
Point3 StepLine(Scene& scene, const ConveyorLine& line, const Point3& position, double elapsedSeconds,
                const Clock& clock);

}  // namespace kelo::reference
