#include "motion/reference/Tick.h"

#include <cstddef>
#include <cstdint>

#include "motion/StepArithmetic.h"

namespace kelo::reference {

namespace {

// Every basket in list order over every line in list order. Each new position is stored at
// once, so the basket's next line, and every later basket, sees it.
template <class Observe>
void StepBaskets(Scene& scene, double elapsedSeconds, const Clock& clock, const Observe& observe) {
  for (std::size_t b = 0; b < scene.baskets.size(); ++b) {
    std::size_t l = 0;
    for (const ConveyorLine& line : scene.lines) {
      const Point3 current = scene.baskets[b].position;
      const LineStepResult step = StepLine(scene, line, current, elapsedSeconds, clock);
      scene.baskets[b].position = step.position;
      observe(b, l++, step.outcome);
    }
  }
}

template <class Observe>
void Tick(Scene& scene, const Clock& clock, const Observe& observe) {
  const uint32_t now = clock.TickCount();
  if (scene.baskets.empty()) {
    scene.lastStepTick = now;
    return;
  }
  const double elapsedSeconds = ElapsedSeconds(scene.lastStepTick, now);
  StepBaskets(scene, elapsedSeconds, clock, observe);
  MakeRunningStatesEffective(scene);
  scene.lastStepTick = now;
}

}  // namespace

void StepScene(Scene& scene, const Clock& clock) {
  Tick(scene, clock, [](std::size_t, std::size_t, LineStepOutcome) {});
}

void StepScene(Scene& scene, const Clock& clock, const StepObserver& observe) { Tick(scene, clock, observe); }

}  // namespace kelo::reference
