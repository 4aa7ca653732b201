// The cost of sources and sinks: the tick of a generated layout with the flow stage after it,
// beside the same layout without sources and sinks. The dead ends of the layout's chains get a
// sink and the chains' open starts a source, so baskets leave from the middle of the list and
// new ones enter at its end all the time, as in a plant that flows.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "bench/FlowingPlant.h"
#include "bench/FreshCore.h"
#include "bench/LayoutGenerator.h"
#include "cli/HeadlessRun.h"
#include "core/Flow.h"
#include "core/SimulationCore.h"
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
// tick of 10 ms with its flow stage, after 10 s of running; as in the simulation core, the
// engine is told which baskets the flow stage took out and appended, and no tick compares.
void BM_FlowTick(benchmark::State& state) {
  Scene scene;
  GenerateLayout({static_cast<int>(state.range(0)), static_cast<int>(state.range(1)), 1}, scene);
  if (state.range(2) != 0) AddFlow(scene, 1.0);
  SteppedClock clock;
  MotionEngine engine;
  engine.Prepare(scene);
  FlowStage flow;
  flow.Restart(scene, 1);
  int64_t left = 0;
  int64_t entered = 0;
  std::vector<int> removed;
  const auto tick = [&] {
    clock.Advance(10);
    const uint32_t before = scene.lastStepTick;
    engine.StepScene(scene, clock, MotionEngine::SceneChanges::kTicksOnly);
    const FlowEvents& events = flow.Step(scene, before == 0 ? 0 : scene.lastStepTick - before, engine.MovedBaskets());
    removed.clear();
    for (const FlowEvents::Left& gone : events.left) removed.push_back(gone.basket);
    engine.BasketsRemoved(scene, removed);
    engine.BasketsAppended(scene, events.entered.size());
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

// The flowing plant (FlowingPlant.h) of `modules` modules, in the core as the window and a
// headless run have it: one iteration is one tick of 10 ms, motion and flow stage, after 10 s
// of running. x_realtime is the simulated time per wall-clock time.
void BM_FlowingPlant(benchmark::State& state) {
  SteppedClock clock;
  SimulationCore core(clock);
  {
    const std::lock_guard<std::mutex> guard(core.SceneLock());
    GenerateFlowingPlant({static_cast<int>(state.range(0)), 3.0, 1}, core.SceneUnlocked());
  }
  core.RestartFlow();
  for (int i = 0; i < 1000; ++i) {
    clock.Advance(10);
    core.Tick(i == 0 ? MotionEngine::SceneChanges::kAny : MotionEngine::SceneChanges::kTicksOnly);
  }
  double interior = 0.0;
  double stepped = 0.0;
  for (auto _ : state) {
    clock.Advance(10);
    core.Tick(MotionEngine::SceneChanges::kTicksOnly);
    // (An uncontended lock and two reads: nothing beside the tick.)
    core.InspectMotion([&](const Scene&, const MotionEngine& engine) {
      interior += static_cast<double>(engine.InteriorSteps());
      stepped += static_cast<double>(engine.LastOutcomes().size());
      return 0;
    });
  }
  const double simulatedSeconds = static_cast<double>(state.iterations()) * 0.01;
  state.counters["x_realtime"] = benchmark::Counter(simulatedSeconds, benchmark::Counter::kIsRate);
  state.counters["baskets"] = static_cast<double>(core.Inspect([](const Scene& scene) { return scene.baskets.size(); }));
  state.counters["interior_share"] = stepped > 0.0 ? interior / stepped : 0.0;
}

// `kelo --run 60` on the flowing plant: a minute of simulated time from the generated start,
// with the report's bookkeeping (as RunHeadless does it) or the same ticks without it. Returns
// the wall-clock seconds, the building of the plant left out.
enum class Bookkeeping : uint8_t { kTicksAlone, kRun };
constexpr int64_t kMinuteOfTicks = 6001;
double TimedMinute(int modules, Bookkeeping bookkeeping) {
  auto run = std::make_unique<FreshCore>([&](Scene& scene) { GenerateFlowingPlant({modules, 3.0, 1}, scene); });
  run->core->RestartFlow();
  const auto started = std::chrono::steady_clock::now();
  if (bookkeeping == Bookkeeping::kRun) {
    HeadlessOptions options;
    options.ticks = kMinuteOfTicks;
    const RunRecord record = RunHeadless(*run->core, *run->clock, options);
    benchmark::DoNotOptimize(record.baskets.data());
  } else {
    for (int64_t tick = 0; tick < kMinuteOfTicks; ++tick) {
      if (tick > 0) run->clock->Advance(kHeadlessTickMs);
      run->core->Tick(tick == 0 ? MotionEngine::SceneChanges::kAny : MotionEngine::SceneChanges::kTicksOnly);
    }
  }
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
}

// Arguments: modules, and the bookkeeping (1) or the ticks alone (0). One iteration is one
// minute.
void BM_FlowingPlantRun(benchmark::State& state) {
  const Bookkeeping bookkeeping = state.range(1) != 0 ? Bookkeeping::kRun : Bookkeeping::kTicksAlone;
  for (auto _ : state) state.SetIterationTime(TimedMinute(static_cast<int>(state.range(0)), bookkeeping));
  const double simulatedSeconds = static_cast<double>(state.iterations() * (kMinuteOfTicks - 1)) * kHeadlessTickMs / 1000.0;
  state.counters["x_realtime"] = benchmark::Counter(simulatedSeconds, benchmark::Counter::kIsRate);
  state.SetLabel(bookkeeping == Bookkeeping::kRun ? "kelo --run" : "ticks alone");
}

// What the bookkeeping costs, as a ratio measured pair by pair: each iteration times the minute
// with and without it, one right after the other (the order turning each time), so that a
// machine whose speed drifts over seconds slows both alike. bookkeeping: the median over the
// pairs of the run's time over the ticks' time, less 1.
void BM_FlowingPlantBookkeeping(benchmark::State& state) {
  const int modules = static_cast<int>(state.range(0));
  std::vector<double> ratios;
  std::vector<double> ticks;
  bool runFirst = false;
  for (auto _ : state) {
    double run = runFirst ? TimedMinute(modules, Bookkeeping::kRun) : 0.0;
    const double alone = TimedMinute(modules, Bookkeeping::kTicksAlone);
    if (!runFirst) run = TimedMinute(modules, Bookkeeping::kRun);
    runFirst = !runFirst;
    ratios.push_back(run / alone);
    ticks.push_back(alone);
    state.SetIterationTime(alone + run);
  }
  const auto median = [](std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n == 0 ? 0.0 : (values[(n - 1) / 2] + values[n / 2]) / 2.0;
  };
  state.counters["bookkeeping"] = median(ratios) - 1.0;
  state.counters["ticks_ms"] = median(ticks) * 1000.0;
}

BENCHMARK(BM_FlowingPlant)->Arg(30)->Arg(300)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FlowingPlantRun)->Args({30, 0})->Args({30, 1})->Args({300, 0})->Args({300, 1})->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FlowingPlantBookkeeping)->Arg(30)->Iterations(15)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FlowingPlantBookkeeping)->Arg(300)->Iterations(7)->UseManualTime()->Unit(benchmark::kMillisecond);

BENCHMARK(BM_FlowTick)
    ->Args({100, 1000, 0})
    ->Args({100, 1000, 1})
    ->Args({1000, 10000, 0})
    ->Args({1000, 10000, 1})
    ->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace kelo
