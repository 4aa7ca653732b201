#pragma once

#include "scene/Clock.h"
#include "scene/Scene.h"

namespace kelo::reference {

// One motion tick, literally: every basket over every line by the time since the previous
// tick, then every line's requested running state made effective. Costs baskets x lines line
// steps, each with linear scans of both lists; allocates nothing. The program runs
// MotionEngine::StepScene, which gives the same results.
void StepScene(Scene& scene, const Clock& clock);

}  // namespace kelo::reference
