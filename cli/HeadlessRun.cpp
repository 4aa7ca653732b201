#include "cli/HeadlessRun.h"

#include <chrono>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "motion/Geometry.h"

namespace kelo {

namespace {

// The first tick and then every kTraceEveryTicks-th: simulated times 0, 0.1, 0.2, ... s.
bool IsSampleTick(int64_t tick) { return (tick - 1) % kTraceEveryTicks == 0; }

// The time every basket spends moving, held, paused and standing, counted per tick from the
// second tick on. An outcome changes only where the engine stepped a basket (SteppedBaskets),
// so each basket's outcome is kept with the tick since which it holds, and its ticks are added
// when it changes and when the counts are read (Settle): a tick costs the baskets stepped, not
// all of them. A sleeping basket, standing or held, goes on counting where it was.
class OutcomeTally {
 public:
  // After the first tick, whose outcomes count from the second on.
  void Start(const MotionEngine& engine, std::size_t baskets) {
    current_.resize(baskets);
    since_.assign(baskets, 2);
    for (std::size_t b = 0; b < baskets; ++b) current_[b] = engine.LastOutcome(static_cast<int>(b));
  }
  void After(const MotionEngine& engine, int64_t tick, RunRecord& record) {
    for (const int b : engine.SteppedBaskets()) {
      const auto i = static_cast<std::size_t>(b);
      if (i >= current_.size()) continue;
      const BasketOutcome now = engine.LastOutcome(b);
      if (now == current_[i]) continue;
      Add(i, tick, record);
      current_[i] = now;
    }
  }
  // Counts every tick up to tick into record.
  void Settle(int64_t tick, RunRecord& record) {
    for (std::size_t i = 0; i < current_.size(); ++i) Add(i, tick + 1, record);
  }

 private:
  // The ticks from since_ up to before tick, to the outcome held meanwhile.
  void Add(std::size_t i, int64_t tick, RunRecord& record) {
    const int64_t ticks = tick - since_[i];
    since_[i] = tick;
    BasketRecord& basket = record.baskets[i];
    switch (current_[i]) {
      case BasketOutcome::kMoved: basket.movingTicks += ticks; break;
      case BasketOutcome::kHeld: basket.heldTicks += ticks; break;
      case BasketOutcome::kWaiting: basket.pausedTicks += ticks; break;
      case BasketOutcome::kStill: basket.standingTicks += ticks; break;
    }
  }

  std::vector<BasketOutcome> current_;
  std::vector<int64_t> since_;
};

// Which baskets changed lines in the last tick, and how far they went. Only the baskets that
// moved can have travelled or changed their line.
void RecordMoves(const Scene& scene, const MotionEngine& engine, std::vector<Point3>& previous, RunRecord& record) {
  for (const int b : engine.MovedBaskets()) {
    const auto i = static_cast<std::size_t>(b);
    const Point3& now = scene.baskets[i].position;
    BasketRecord& basket = record.baskets[i];
    basket.distance += Distance(previous[i], now);
    previous[i] = now;
    const int line = engine.FirstLineHolding(scene, now);
    if (line < 0 || line == basket.line) continue;  // a basket off every line keeps its last one
    if (basket.line >= 0) {
      ++record.lines[static_cast<std::size_t>(basket.line)].left;
      ++record.lines[static_cast<std::size_t>(line)].entered;
    }
    basket.line = line;
  }
}

}  // namespace

RunRecord RunHeadless(SimulationCore& core, SteppedClock& clock, const HeadlessOptions& options) {
  const auto started = std::chrono::steady_clock::now();
  RunRecord record;
  std::vector<Point3> previous;
  core.InspectMotion([&](const Scene& scene, const MotionEngine& engine) {
    record.lines.resize(scene.lines.size());
    record.baskets.resize(scene.baskets.size());
    for (std::size_t b = 0; b < scene.baskets.size(); ++b) {
      previous.push_back(scene.baskets[b].position);
      record.baskets[b].line = engine.FirstLineHolding(scene, scene.baskets[b].position);
    }
    return 0;
  });
  if (options.allOn) core.AllOn();
  // A run of ticks samples time 0 after its first tick, which measures no time; a run of none
  // samples the state it starts from.
  if (options.sample && options.ticks == 0) {
    core.InspectMotion([&](const Scene& scene, const MotionEngine&) {
      options.sample(0.0, scene, record);
      return 0;
    });
  }
  OutcomeTally tally;

  for (int64_t tick = 1; tick <= options.ticks; ++tick) {
    if (tick > 1) clock.Advance(kHeadlessTickMs);
    const bool last = tick == options.ticks;
    if (last && options.snapshot) {
      // The window draws a frame at every tick: the frame before the last one has drawn every
      // basket where it stands now, and the last one is composed as the window composes it.
      core.MarkDrawn();
      record.snapshot = core.ComposeWholeFrame().image;
    } else {
      // Between its ticks the run only reads the scene, so each tick after the first may skip
      // comparing the scene with the engine's copies.
      core.Tick(tick > 1 ? MotionEngine::SceneChanges::kTicksOnly : MotionEngine::SceneChanges::kAny);
    }
    record.ticks = tick;
    core.InspectMotion([&](const Scene& scene, const MotionEngine& engine) {
      RecordMoves(scene, engine, previous, record);
      if (tick == 1) {
        tally.Start(engine, record.baskets.size());
      } else {
        tally.After(engine, tick, record);
      }
      if (options.sample && IsSampleTick(tick)) {
        tally.Settle(tick, record);
        options.sample(static_cast<double>(tick - 1) * kHeadlessTickMs / 1000.0, scene, record);
      }
      return 0;
    });
    if (options.progress && (tick & 1023) == 0) options.progress(tick);
  }
  tally.Settle(options.ticks, record);
  if (options.snapshot && options.ticks == 0) record.snapshot = core.DrawPicture();
  record.wallSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  return record;
}

}  // namespace kelo
