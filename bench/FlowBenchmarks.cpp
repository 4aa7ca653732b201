// The cost of sources and sinks: the tick of a generated layout with the flow stage after it,
// beside the same layout without sources and sinks. The dead ends of the layout's chains get a
// sink and the chains' open starts a source, so baskets leave from the middle of the list and
// new ones enter at its end all the time, as in a plant that flows.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <span>
#include <string>

#include "bench/LayoutGenerator.h"
#include "core/Flow.h"
#include "core/SteppedClock.h"
#include "motion/Geometry.h"
#include "motion/MotionEngine.h"

namespace kelo {
namespace {

bool StartsAnyLine(const Scene& scene, const Point3& point) {
  for (const ConveyorLine& line : scene.lines) {
    if (IsWithinEpsilon(StartPoint(line), point)) return true;
  }
  return false;
}

bool EndsAnyLine(const Scene& scene, const Point3& point) {
  for (const ConveyorLine& line : scene.lines) {
    if (IsWithinEpsilon(EndPoint(line), point)) return true;
  }
  return false;
}

// A sink at every end that no line continues, a source every `every` seconds at every start
// that no line feeds.
void AddFlow(Scene& scene, double every) {
  const double size = scene.baskets.empty() ? 0.2 : scene.baskets.front().size;
  for (const ConveyorLine& line : scene.lines) {
    if (!StartsAnyLine(scene, EndPoint(line))) scene.sinks.push_back({"sink", EndPoint(line)});
    if (!EndsAnyLine(scene, StartPoint(line))) scene.sources.push_back({"source", StartPoint(line), size, every, 0.0, 0, false});
  }
}

// Arguments: lines, baskets, with sources and sinks (1) or without (0). One iteration is one
// tick of 10 ms with its flow stage, after 10 s of running; as a headless run, a tick compares
// the scene with the engine's copies only when the flow stage changed the list.
void BM_FlowTick(benchmark::State& state) {
  Scene scene;
  GenerateLayout({static_cast<int>(state.range(0)), static_cast<int>(state.range(1)), 1}, scene);
  if (state.range(2) != 0) AddFlow(scene, 1.0);
  SteppedClock clock;
  MotionEngine engine;
  engine.Prepare(scene);
  FlowStage flow;
  flow.Restart(scene, 1);
  bool changed = true;
  int64_t left = 0;
  int64_t entered = 0;
  const auto tick = [&] {
    clock.Advance(10);
    const uint32_t before = scene.lastStepTick;
    engine.StepScene(scene, clock, changed ? MotionEngine::SceneChanges::kAny : MotionEngine::SceneChanges::kTicksOnly);
    const FlowEvents& events = flow.Step(scene, before == 0 ? 0 : scene.lastStepTick - before, engine.MovedBaskets());
    changed = events.ChangedList();
    left += static_cast<int64_t>(events.left.size());
    entered += static_cast<int64_t>(events.entered.size());
  };
  for (int i = 0; i < 1000; ++i) tick();
  left = entered = 0;
  for (auto _ : state) tick();
  const double ticks = static_cast<double>(state.iterations());
  state.counters["left_per_tick"] = static_cast<double>(left) / ticks;
  state.counters["entered_per_tick"] = static_cast<double>(entered) / ticks;
  state.counters["baskets"] = static_cast<double>(scene.baskets.size());
  state.SetLabel(std::to_string(scene.sources.size()) + " sources, " + std::to_string(scene.sinks.size()) + " sinks");
}

BENCHMARK(BM_FlowTick)
    ->Args({100, 1000, 0})
    ->Args({100, 1000, 1})
    ->Args({1000, 10000, 0})
    ->Args({1000, 10000, 1})
    ->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace kelo
