/*
 * Builds lines and baskets for motion tests and steps a scene through the engine chosen at
 * construction. Records are added first; each tick then changes the driver's one scene, reading
 * time from its fake clock, and the accessors read the result back from that scene.
 */
#include "tests/support/SimulationDriver.h"

#include <cstddef>

#include "motion/reference/Tick.h"

namespace kelo::test {

ConveyorLine MakeLine(const Point3& start, const Point3& end, double speed) {
  ConveyorLine line;
  line.active = 1;
  line.running = 1;
  line.start = start;
  line.end = end;
  line.speed = speed;
  return line;
}

Basket MakeBasket(const Point3& position, double size, int32_t id) {
  Basket basket;
  basket.position = position;
  basket.size = size;
  basket.id = id;
  return basket;
}

const char* EngineName(Engine engine) { return engine == Engine::kReference ? "reference" : "indexed"; }

SimulationDriver::SimulationDriver(uint32_t tickCountMs, int32_t processClockMs, Engine engine)
    : clock_(tickCountMs, processClockMs), engine_(engine) {}

int SimulationDriver::AddLine(const ConveyorLine& line) {
  scene_.lines.push_back(line);
  return static_cast<int>(scene_.lines.size()) - 1;
}

// Pushes to both vectors, so one index finds a basket and its lastDrawn entry as long as they
// start equally long.
int SimulationDriver::AddBasket(const Basket& basket) {
  scene_.baskets.push_back(basket);
  scene_.lastDrawn.push_back(basket.position);
  return static_cast<int>(scene_.baskets.size()) - 1;
}

void SimulationDriver::Tick() {
  if (engine_ == Engine::kReference) {
    reference::StepScene(scene_, clock_);
  } else {
    motionEngine_.StepScene(scene_, clock_);
  }
}

// The clock moves before each tick: from 100000, three ticks of 20 ms run at 100020, 100040 and
// 100060.
void SimulationDriver::RunTicks(int count, uint32_t intervalMs) {
  for (int i = 0; i < count; ++i) {
    clock_.Advance(intervalMs);
    Tick();
  }
}

// A negative index converts to a huge size_t, so at() throws for it as for one past the end.
Point3 SimulationDriver::PositionOf(int basket) const {
  return scene_.baskets.at(static_cast<std::size_t>(basket)).position;
}

int32_t SimulationDriver::PauseStartOf(int basket) const {
  return scene_.baskets.at(static_cast<std::size_t>(basket)).pauseStart;
}

}  // namespace kelo::test
