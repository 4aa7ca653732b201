#pragma once

#include "scene/Clock.h"
#include "scene/Scene.h"

namespace kelo {

// One motion tick: every basket over every line by the time since the previous tick, then
// every line's requested running state made effective. Allocates nothing.
void StepScene(Scene& scene, const Clock& clock);

}  // namespace kelo
