#include "cli/HeadlessRun.h"

#include <chrono>
#include <cmath>

#include "motion/Geometry.h"

namespace kelo {

namespace {

// The first tick and then every kTraceEveryTicks-th: simulated times 0, 0.1, 0.2, ... s.
bool IsSampleTick(int64_t tick) { return (tick - 1) % kTraceEveryTicks == 0; }

// The bookkeeping after one tick: what every basket did, and which baskets changed lines.
// Only the baskets that moved can have travelled or changed their line.
void RecordTick(const Scene& scene, const MotionEngine& engine, std::vector<Point3>& previous, RunRecord& record,
                bool countTime) {
  if (countTime) {
    for (std::size_t b = 0; b < record.baskets.size(); ++b) {
      BasketRecord& basket = record.baskets[b];
      switch (engine.LastOutcome(static_cast<int>(b))) {
        case BasketOutcome::kMoved: ++basket.movingTicks; break;
        case BasketOutcome::kHeld: ++basket.heldTicks; break;
        case BasketOutcome::kWaiting: ++basket.pausedTicks; break;
        case BasketOutcome::kStill: break;
      }
    }
  }
  for (const int b : engine.MovedBaskets()) {
    const auto i = static_cast<std::size_t>(b);
    const Point3& now = scene.baskets[i].position;
    BasketRecord& basket = record.baskets[i];
    basket.distance += Distance(previous[i], now);
    previous[i] = now;
    const int line = engine.HoldingLine(scene, now);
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
      record.baskets[b].line = engine.HoldingLine(scene, scene.baskets[b].position);
    }
    return 0;
  });
  if (options.allOn) core.AllOn();

  for (int64_t tick = 1; tick <= options.ticks; ++tick) {
    if (tick > 1) clock.Advance(kHeadlessTickMs);
    const bool last = tick == options.ticks;
    if (last && options.snapshot) {
      // The window draws a frame at every tick: the frame before the last one has drawn every
      // basket where it stands now, and the last one is composed as the window composes it.
      core.MarkDrawn();
      record.snapshot = core.ComposeWholeFrame().image;
    } else {
      core.Tick();
    }
    record.ticks = tick;
    core.InspectMotion([&](const Scene& scene, const MotionEngine& engine) {
      RecordTick(scene, engine, previous, record, tick > 1);
      if (options.sample && IsSampleTick(tick)) {
        options.sample(static_cast<double>(tick - 1) * kHeadlessTickMs / 1000.0, scene, record);
      }
      return 0;
    });
    if (options.progress && (tick & 1023) == 0) options.progress(tick);
  }
  if (options.snapshot && options.ticks == 0) record.snapshot = core.DrawPicture();
  record.wallSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  return record;
}

}  // namespace kelo
