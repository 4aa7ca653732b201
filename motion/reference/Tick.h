#pragma once

#include <cstddef>
#include <functional>

#include "motion/reference/LineStep.h"
#include "platform/Clock.h"
#include "scene/Scene.h"

namespace kelo::reference {

// One motion tick, literally: every basket over every line by the time since the previous
// tick, then every line's requested running state made effective. Costs baskets x lines line
// steps, each with linear scans of both lists; allocates nothing. The program runs
// MotionEngine::StepScene, which gives the same results.
void StepScene(Scene& scene, const Clock& clock);

// Told of every line step of a tick, in the order they are made: the index of the basket
// stepped and how its step over the line of index `line` ended.
using StepObserver = std::function<void(std::size_t basket, std::size_t line, LineStepOutcome outcome)>;

// The same tick, telling observe of every line step.
void StepScene(Scene& scene, const Clock& clock, const StepObserver& observe);

}  // namespace kelo::reference
