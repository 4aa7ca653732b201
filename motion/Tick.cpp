#include "motion/Tick.h"

#include <cstddef>
#include <cstdint>

#include "motion/LineStep.h"

namespace kelo {

namespace {

// Seconds between the previous tick and now; 0 for the first tick. The unsigned difference
// is the true interval also across the counter's wrap to 0.
double ElapsedSeconds(uint32_t lastStepTick, uint32_t now) {
  if (lastStepTick == 0) return 0.0;
  return static_cast<double>(now - lastStepTick) / 1000.0;
}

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

// A line switched between two ticks moves baskets according to its new state from the tick
// after the next one.
void MakeRunningStatesEffective(Scene& scene) {
  for (ConveyorLine& line : scene.lines) line.active = line.running;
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

}  // namespace kelo
