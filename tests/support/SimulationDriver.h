#pragma once

#include <cstdint>

#include "motion/MotionEngine.h"
#include "scene/Scene.h"
#include "tests/support/FakeClock.h"

namespace kelo::test {

// A running line from start to end at position (0,0,0), with the given speed in scene units
// per second; no pause point, not onlyOne, no frame.
ConveyorLine MakeLine(const Point3& start, const Point3& end, double speed = 2.0);

// A basket, not waiting.
Basket MakeBasket(const Point3& position, double size = 1.0, int32_t id = 1);

// Which tick the driver runs: the literal reference tick, or the program's indexed engine.
// Behaviour tests run against both.
enum class Engine { kReference, kIndexed };

const char* EngineName(Engine engine);

// Runs the motion engine headless over a scene it owns, with a clock the test controls.
// Scenes are built from records here; reading a configuration into the scene belongs to the
// scene layer's loading operations.
class SimulationDriver {
 public:
  // The clocks start away from 0, since a tick counter of 0 and a pause start of 0 both mean
  // "none yet" to the engine.
  explicit SimulationDriver(uint32_t tickCountMs = 100'000, int32_t processClockMs = 50'000,
                            Engine engine = Engine::kIndexed);
  explicit SimulationDriver(Engine engine) : SimulationDriver(100'000, 50'000, engine) {}

  Scene& scene() { return scene_; }
  const Scene& scene() const { return scene_; }
  FakeClock& clock() { return clock_; }
  const FakeClock& clock() const { return clock_; }

  // Index of the appended record. Baskets keep lastDrawn in step, as loading does.
  int AddLine(const ConveyorLine& line);
  int AddBasket(const Basket& basket);

  Engine engine() const { return engine_; }

  // One motion tick at the clock's present reading.
  void Tick();
  // count times: advance the clock by intervalMs, then tick.
  void RunTicks(int count, uint32_t intervalMs);

  Point3 PositionOf(int basket) const;
  int32_t PauseStartOf(int basket) const;
  bool IsWaiting(int basket) const { return PauseStartOf(basket) != 0; }

 private:
  Scene scene_;
  FakeClock clock_;
  Engine engine_;
  MotionEngine motionEngine_;
};

}  // namespace kelo::test
