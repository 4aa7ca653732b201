#include "cli/HeadlessRun.h"

#include <algorithm>
#include <chrono>
#include <optional>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "cli/FlowReport.h"
#include "motion/Geometry.h"

namespace kelo {

namespace {

// Removes the entries of the baskets that left in the last tick, keeping the order of the rest.
template <typename T>
void EraseLeft(const FlowEvents& events, std::vector<T>& list) {
  if (events.left.empty()) return;
  std::size_t write = static_cast<std::size_t>(events.left.front().basket);
  std::size_t next = 0;
  for (std::size_t read = write; read < list.size(); ++read) {
    if (next < events.left.size() && static_cast<std::size_t>(events.left[next].basket) == read) {
      ++next;
      continue;
    }
    list[write++] = list[read];
  }
  list.resize(std::min(write, list.size()));
}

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
  // Baskets that left drop out; baskets that entered at the end of tick count from the next.
  void Follow(const FlowEvents& events, int64_t tick) {
    EraseLeft(events, current_);
    EraseLeft(events, since_);
    current_.resize(current_.size() + events.entered.size(), BasketOutcome::kStill);
    since_.resize(since_.size() + events.entered.size(), tick + 1);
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

// Where basket b of the tick's motion (an index before the flow stage took any basket out)
// stands at the end of the tick.
Point3 PositionAfterTick(const Scene& scene, const FlowEvents& events, int b) {
  const auto gone = std::lower_bound(events.left.begin(), events.left.end(), b,
                                     [](const FlowEvents::Left& left, int basket) { return left.basket < basket; });
  if (gone != events.left.end() && gone->basket == b) return gone->last.position;
  return scene.baskets[static_cast<std::size_t>(b - (gone - events.left.begin()))].position;
}

// Which baskets changed lines in the last tick, and how far they went. Only the baskets that
// moved can have travelled or changed their line. Indices are the motion's, as in record.
void RecordMoves(const Scene& scene, const MotionEngine& engine, const FlowEvents& events, std::vector<Point3>& previous,
                 RunRecord& record) {
  for (const int b : engine.MovedBaskets()) {
    const auto i = static_cast<std::size_t>(b);
    const Point3 now = PositionAfterTick(scene, events, b);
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

// The per-basket records follow the list as the flow stage changed it: those of the baskets that
// left are dropped, the baskets that entered get new ones.
void FollowFlow(const Scene& scene, const MotionEngine& engine, const FlowEvents& events, std::vector<Point3>& previous,
                RunRecord& record) {
  if (!events.ChangedList()) return;
  EraseLeft(events, previous);
  EraseLeft(events, record.baskets);
  const std::size_t first = scene.baskets.size() - events.entered.size();
  for (std::size_t b = first; b < scene.baskets.size(); ++b) {
    previous.push_back(scene.baskets[b].position);
    BasketRecord basket;
    basket.line = engine.FirstLineHolding(scene, scene.baskets[b].position);
    record.baskets.push_back(basket);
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
  // Figures of sources and sinks, for a layout that has them.
  std::optional<FlowTally> figures;
  core.Inspect([&](const Scene& scene) {
    if (!scene.sources.empty() || !scene.sinks.empty()) figures.emplace(scene, options.warmupSeconds);
  });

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
    core.InspectFlow([&](const Scene& scene, const MotionEngine& engine, const FlowStage& flow) {
      const FlowEvents& events = flow.LastEvents();
      RecordMoves(scene, engine, events, previous, record);
      if (tick == 1) {
        tally.Start(engine, record.baskets.size());
      } else {
        tally.After(engine, tick, record);
      }
      tally.Follow(events, tick);
      FollowFlow(scene, engine, events, previous, record);
      if (figures) figures->After(scene, flow);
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
  if (figures) {
    core.InspectFlow([&](const Scene& scene, const MotionEngine&, const FlowStage& flow) {
      record.flowFields = figures->JsonFields(scene, flow, record.SimulatedSeconds());
    });
  }
  record.wallSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  return record;
}

}  // namespace kelo
