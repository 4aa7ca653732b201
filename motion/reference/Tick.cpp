#include "motion/reference/Tick.h"

#include <cstddef>
#include <cstdint>

#include "motion/reference/LineStep.h"
#include "motion/StepArithmetic.h"

namespace kelo::reference {

namespace {

// Every basket in list order over every line in list order. Each new position is stored at
// once, so the basket's next line, and every later basket, sees it.
void StepBaskets(Scene& scene, double elapsedSeconds, const Clock& clock) {
  for (std::size_t b = 0; b < scene.baskets.size(); ++b) {
    for (const ConveyorLine& line : scene.lines) {
      const Point3 current = scene.baskets[b].position;
      scene.baskets[b].position = StepLine(scene, line, current, elapsedSeconds, clock);
    }
  }
}

}  // namespace

void StepScene(Scene& scene, const Clock& clock) {
  const uint32_t now = clock.TickCount();
  if (scene.baskets.empty()) {
    scene.lastStepTick = now;
    return;
  }
  const double elapsedSeconds = ElapsedSeconds(scene.lastStepTick, now);
  StepBaskets(scene, elapsedSeconds, clock);
  MakeRunningStatesEffective(scene);
  scene.lastStepTick = now;
}

}  // namespace kelo::reference
