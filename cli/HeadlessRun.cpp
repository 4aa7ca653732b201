#include "cli/HeadlessRun.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <vector>

#include "cli/FlowReport.h"
#include "render/SceneRenderer.h"

namespace kelo {

namespace {

// The first tick and then every kTraceEveryTicks-th: simulated times 0, 0.1, 0.2, ... s.
bool IsSampleTick(int64_t tick) { return (tick - 1) % kTraceEveryTicks == 0; }

// Basket b of the tick's motion (an index before the flow stage took any basket out) at the end
// of the tick: its index in the list now, or -1 with the basket as it left.
struct BasketAfterTick {
  int index = -1;
  const Basket* basket = nullptr;
};
// Baskets are taken in ascending order: the baskets that left are passed over in step with them.
class AfterTickInOrder {
 public:
  AfterTickInOrder(const Scene& scene, const FlowEvents& events) : scene_(scene), left_(events.left) {}
  BasketAfterTick At(int b) {
    while (next_ < left_.size() && left_[next_].basket < b) ++next_;
    if (next_ < left_.size() && left_[next_].basket == b) return {-1, &left_[next_].last};
    const int index = b - static_cast<int>(next_);
    return {index, &scene_.baskets[static_cast<std::size_t>(index)]};
  }

 private:
  const Scene& scene_;
  const std::vector<FlowEvents::Left>& left_;
  std::size_t next_ = 0;
};

// Where a held basket stands, and how large it is drawn there.
struct HeldPlace {
  Point3 centre;
  double size = 0.0;
};
HeldPlace HeldPlaceAt(const BasketAfterTick& after) { return {after.basket->position, after.basket->size}; }

// The time every basket spends moving, held, paused and standing, counted per tick from the
// second tick on, for the basket and for the line it is on. Each basket's outcome is kept with
// the tick since which it holds, and its ticks are added when it changes, when it changes lines
// and when the counts are read (Settle): a tick costs a byte compared per basket, and the work
// of the baskets whose outcome changed. A basket whose
// outcome stays, standing or held, goes on counting where it was. The lines count only the
// ticks from countedFrom on (the measured window), and so does the heat map of held baskets
// (when there is one): a held basket stands still, so its time goes to the cells its square
// covered where its hold began.
class OutcomeTally {
 public:
  OutcomeTally(LineTally& lines, int64_t countedFrom, HeatGrid* heat)
      : lines_(lines), countedFrom_(countedFrom), heat_(heat) {}

  // After the first tick, whose outcomes count from the second on.
  void Start(const Scene& scene, const MotionEngine& engine, const FlowEvents& events, std::size_t baskets) {
    current_.resize(baskets);
    since_.assign(baskets, 2);
    outcomeSince_.assign(baskets, 1);
    if (heat_ != nullptr) heldAt_.resize(baskets);
    AfterTickInOrder inOrder(scene, events);
    for (std::size_t b = 0; b < baskets; ++b) {
      current_[b] = engine.LastOutcome(static_cast<int>(b));
      if (current_[b] == BasketOutcome::kHeld && heat_ != nullptr) heldAt_[b] = HeldPlaceAt(inOrder.At(static_cast<int>(b)));
    }
  }
  void After(const Scene& scene, const MotionEngine& engine, const FlowEvents& events, int64_t tick,
             RunRecord& record) {
    const std::span<const BasketOutcome> outcomes = engine.LastOutcomes();
    const std::size_t count = std::min(outcomes.size(), current_.size());
    AfterTickInOrder inOrder(scene, events);
    const auto follow = [&](std::size_t i) {
      const BasketOutcome now = outcomes[i];
      if (now == current_[i]) return;
      Add(i, tick, record);
      current_[i] = now;
      outcomeSince_[i] = tick;
      if (now == BasketOutcome::kHeld && heat_ != nullptr) heldAt_[i] = HeldPlaceAt(inOrder.At(static_cast<int>(i)));
    };
    // Almost every outcome stays as it was: eight are compared at once, and only a group in
    // which one changed is looked at basket by basket.
    constexpr std::size_t kGroup = sizeof(uint64_t);
    static_assert(sizeof(BasketOutcome) == 1);
    std::size_t i = 0;
    for (; i + kGroup <= count; i += kGroup) {
      if (std::memcmp(&outcomes[i], &current_[i], kGroup) == 0) continue;
      for (std::size_t k = i; k < i + kGroup; ++k) follow(k);
    }
    for (; i < count; ++i) follow(i);
  }
  // Basket i changes lines in tick: the ticks before count on the line it leaves.
  void ChangeLine(std::size_t i, int64_t tick, RunRecord& record) {
    if (i < current_.size()) Add(i, tick, record);
  }
  // Baskets that left at the end of tick had that tick counted and drop out; baskets that
  // entered then count from the next.
  void Follow(const FlowEvents& events, int64_t tick, RunRecord& record) {
    for (const FlowEvents::Left& left : events.left) {
      if (static_cast<std::size_t>(left.basket) < current_.size()) Add(static_cast<std::size_t>(left.basket), tick + 1, record);
    }
    EraseLeft(events.left, current_);
    EraseLeft(events.left, since_);
    EraseLeft(events.left, outcomeSince_);
    if (heat_ != nullptr) {
      EraseLeft(events.left, heldAt_);
      heldAt_.resize(heldAt_.size() + events.entered.size());
    }
    current_.resize(current_.size() + events.entered.size(), BasketOutcome::kStill);
    since_.resize(since_.size() + events.entered.size(), tick + 1);
    outcomeSince_.resize(outcomeSince_.size() + events.entered.size(), tick + 1);
  }
  // Counts every tick up to tick into record.
  void Settle(int64_t tick, RunRecord& record) {
    for (std::size_t i = 0; i < current_.size(); ++i) Add(i, tick + 1, record);
  }

  BasketOutcome Current(std::size_t i) const { return i < current_.size() ? current_[i] : BasketOutcome::kStill; }
  // The tick from which basket i's current outcome holds.
  int64_t OutcomeSince(std::size_t i) const { return i < outcomeSince_.size() ? outcomeSince_[i] : 0; }

 private:
  // The ticks from since_ up to before tick, to the outcome held meanwhile.
  void Add(std::size_t i, int64_t tick, RunRecord& record) {
    const int64_t ticks = tick - since_[i];
    BasketRecord& basket = record.baskets[i];
    const int64_t counted = tick - std::max(since_[i], countedFrom_);
    lines_.AddTicks(basket.line, current_[i], counted);
    if (heat_ != nullptr && current_[i] == BasketOutcome::kHeld && counted > 0) {
      heat_->Add(heldAt_[i].centre, heldAt_[i].size, static_cast<double>(counted) * kHeadlessTickMs / 1000.0);
    }
    since_[i] = tick;
    switch (current_[i]) {
      case BasketOutcome::kMoved: basket.movingTicks += ticks; break;
      case BasketOutcome::kHeld: basket.heldTicks += ticks; break;
      case BasketOutcome::kWaiting: basket.pausedTicks += ticks; break;
      case BasketOutcome::kStill: basket.standingTicks += ticks; break;
    }
  }

  LineTally& lines_;
  int64_t countedFrom_;
  std::vector<BasketOutcome> current_;
  std::vector<int64_t> since_;
  std::vector<int64_t> outcomeSince_;
  HeatGrid* heat_;              // null: no heat map
  std::vector<HeldPlace> heldAt_;  // where each held basket's hold began; empty without a heat map
};

// The simulated time at the end of tick (the first tick measures none).
double TickSeconds(int64_t tick) { return static_cast<double>(tick - 1) * kHeadlessTickMs / 1000.0; }

// How far each basket has gone: the engine's odometers, which it adds to as it steps the
// baskets (nothing moves a basket between ticks, so each tick adds the distance from where the
// last one left it), into the records when they are read.
void CopyDistances(const MotionEngine& engine, RunRecord& record) {
  const std::span<const double> travelled = engine.Travelled();
  for (std::size_t i = 0; i < travelled.size() && i < record.baskets.size(); ++i) {
    record.baskets[i].distance = travelled[i];
  }
}

// Which of the baskets that moved in the last tick changed lines: only those whose first
// holding line the engine saw change (an interior step keeps a basket on its line), since a
// basket off every line keeps its last one. Indices are the motion's, as in record.
void RecordLineChanges(const Scene& scene, const MotionEngine& engine, const FlowEvents& events, int64_t tick,
                       const MeasuredTime& time, OutcomeTally& tally, LineTally& lines, RunRecord& record) {
  AfterTickInOrder changed(scene, events);
  for (const int b : engine.LaneChangedBaskets()) {
    const auto i = static_cast<std::size_t>(b);
    const BasketAfterTick after = changed.At(b);
    BasketRecord& basket = record.baskets[i];
    const int line = after.index >= 0 ? engine.LineHolding(scene, after.index)
                                      : engine.FirstLineHolding(scene, after.basket->position);
    if (line < 0 || line == basket.line) continue;  // a basket off every line keeps its last one
    if (basket.line >= 0) {
      ++record.lines[static_cast<std::size_t>(basket.line)].left;
      ++record.lines[static_cast<std::size_t>(line)].entered;
    }
    tally.ChangeLine(i, tick, record);
    lines.Move(basket.line, line, TickSeconds(tick), time.Counts(TickSeconds(tick)));
    basket.line = line;
  }
}

// The per-basket records follow the list as the flow stage changed it: those of the baskets that
// left are dropped, the baskets that entered get new ones.
void FollowFlow(const Scene& scene, const MotionEngine& engine, const FlowEvents& events, LineTally& lines,
                RunRecord& record) {
  if (!events.ChangedList()) return;
  for (const FlowEvents::Left& left : events.left) {
    lines.Move(record.baskets[static_cast<std::size_t>(left.basket)].line, -1, events.now, false);
  }
  EraseLeft(events.left, record.baskets);
  const std::size_t first = scene.baskets.size() - events.entered.size();
  for (std::size_t b = first; b < scene.baskets.size(); ++b) {
    BasketRecord basket;
    basket.line = engine.LineHolding(scene, static_cast<int>(b));
    lines.Move(-1, basket.line, events.now, false);
    record.baskets.push_back(basket);
  }
}

// The first tick whose time is measured: the second tick at the earliest, the first to
// measure any time.
int64_t FirstCountedTick(const MeasuredTime& time) {
  int64_t tick = 2;
  if (time.Warmup() > 0) tick = std::max<int64_t>(2, static_cast<int64_t>(std::min(time.Warmup() * 100.0, 1e15)));
  while (!time.Counts(TickSeconds(tick))) ++tick;
  return tick;
}

// The baskets held on a running line since stuckAfter seconds or longer before the end, and
// what holds each.
std::vector<StuckBasket> FindStuck(const Scene& scene, const OutcomeTally& tally, int64_t lastTick, double stuckAfter) {
  std::vector<StuckBasket> stuck;
  const double end = TickSeconds(lastTick);
  for (std::size_t i = 0; i < scene.baskets.size(); ++i) {
    if (tally.Current(i) != BasketOutcome::kHeld) continue;
    // The hold counts from the start of the tick whose step was first refused, as the
    // basket's held time does.
    const double since = TickSeconds(std::max<int64_t>(tally.OutcomeSince(i) - 1, 1));
    if (!(end - since >= stuckAfter)) continue;
    const HoldCause cause = ExplainHold(scene, static_cast<int>(i), kHeadlessTickMs / 1000.0);
    stuck.push_back({static_cast<int>(i), since, cause});
  }
  return stuck;
}

// Where a run is in its film: the next frame and the tick it shows.
class FilmClock {
 public:
  explicit FilmClock(const HeadlessOptions& options)
      : fps_(options.filmFps), speed_(options.filmSpeed), nextTick_(On() ? FilmFrameTick(0, fps_, speed_) : -1) {}
  bool On() const { return fps_ > 0; }
  bool Shows(int64_t tick) const { return tick == nextTick_; }
  // Hands every frame that shows tick to options.filmFrame; false when it asked to stop.
  bool Deliver(int64_t tick, const QImage& picture, const HeadlessOptions& options) {
    const auto simulatedMs = static_cast<uint64_t>(tick - 1) * kHeadlessTickMs;
    for (; nextTick_ == tick; nextTick_ = FilmFrameTick(++frame_, fps_, speed_)) {
      if (!options.filmFrame(picture, simulatedMs)) return false;
    }
    return true;
  }

 private:
  int fps_;
  double speed_;
  int64_t frame_ = 0;
  int64_t nextTick_;
};

}  // namespace

int64_t FilmFrameTick(int64_t frame, int fps, double speed) {
  // In ticks from the first. A frame time that a rounding puts a hair below a tick's time
  // (0.3 s written as 0.29999...) is that tick's: no frame time the command line can ask for
  // lies within 1e-7 of a tick without being on it.
  const double ticks = static_cast<double>(frame) * speed * (1000.0 / kHeadlessTickMs) / fps;
  return static_cast<int64_t>(std::floor(ticks + 1e-7)) + 1;
}

RunRecord RunHeadless(SimulationCore& core, SteppedClock& clock, const HeadlessOptions& options) {
  const auto started = std::chrono::steady_clock::now();
  const MeasuredTime time(options.warmupSeconds, options.intervalSeconds);
  RunRecord record;
  std::vector<int32_t> onLines;
  std::vector<std::string> lineNames;
  core.InspectMotion([&](const Scene& scene, const MotionEngine& engine) {
    record.lines.resize(scene.lines.size());
    record.baskets.resize(scene.baskets.size());
    onLines.assign(scene.lines.size(), 0);
    for (const ConveyorLine& line : scene.lines) lineNames.push_back(line.name);
    for (std::size_t b = 0; b < scene.baskets.size(); ++b) {
      const int line = engine.FirstLineHolding(scene, scene.baskets[b].position);
      record.baskets[b].line = line;
      if (line >= 0) ++onLines[static_cast<std::size_t>(line)];
    }
    return 0;
  });
  if (options.allOn) core.AllOn();
  core.KeepOdometers(MotionEngine::Odometers::kOn);
  // A run of ticks samples time 0 after its first tick, which measures no time; a run of none
  // samples the state it starts from.
  if (options.sample && options.ticks == 0) {
    core.InspectMotion([&](const Scene& scene, const MotionEngine&) {
      options.sample(0.0, scene, record);
      return 0;
    });
  }
  LineTally lines(onLines, time.Warmup());
  if (options.heatMap) {
    core.Inspect([&](const Scene& scene) {
      const std::optional<QSize> size = FrameSize(scene.view);
      if (size) record.heldHeat = HeatGrid::Over(size->width(), size->height(), scene.view.scale);
    });
  }
  OutcomeTally tally(lines, FirstCountedTick(time), record.heldHeat.Empty() ? nullptr : &record.heldHeat);
  // Figures of sources and sinks, for a layout that has them.
  std::optional<FlowTally> figures;
  core.Inspect([&](const Scene& scene) {
    if (!scene.sources.empty() || !scene.sinks.empty()) figures.emplace(scene, time);
  });
  // The series' interval open now; its bounds.
  int64_t interval = 0;
  std::string* lineCsv = options.lineSeries ? &record.lineSeriesCsv : nullptr;
  const auto closeInterval = [&](double end) {
    lines.CloseInterval(time.IntervalStart(interval), end, lineNames, lineCsv);
    if (figures) figures->CloseInterval(end);
    ++interval;
  };
  FilmClock film(options);
  if (film.On() && options.ticks == 0) options.filmFrame(core.DrawPicture(), 0);

  bool stopped = false;
  for (int64_t tick = 1; tick <= options.ticks && !stopped; ++tick) {
    if (tick > 1) clock.Advance(kHeadlessTickMs);
    // Intervals that ended before this tick's time are closed with what came before it.
    if (tick > 1) {
      for (const double now = TickSeconds(tick); now > time.IntervalEnd(interval);) {
        tally.Settle(tick - 1, record);
        closeInterval(time.IntervalEnd(interval));
      }
    }
    const bool last = tick == options.ticks;
    const bool filmed = film.On() && film.Shows(tick);
    QImage picture;
    if ((last && options.snapshot) || filmed) {
      // The window draws a frame at every tick: the frame before this one has drawn every
      // basket where it stands now, and this one is composed as the window composes it.
      core.MarkDrawn();
      picture = core.ComposeWholeFrame().image;
      if (last && options.snapshot) record.snapshot = picture;
    } else {
      // Between its ticks the run only reads the scene, so each tick after the first may skip
      // comparing the scene with the engine's copies.
      core.Tick(tick > 1 ? MotionEngine::SceneChanges::kTicksOnly : MotionEngine::SceneChanges::kAny);
    }
    record.ticks = tick;
    core.InspectFlow([&](const Scene& scene, const MotionEngine& engine, const FlowStage& flow) {
      const FlowEvents& events = flow.LastEvents();
      RecordLineChanges(scene, engine, events, tick, time, tally, lines, record);
      if (tick == 1) {
        tally.Start(scene, engine, events, record.baskets.size());
      } else {
        tally.After(scene, engine, events, tick, record);
      }
      tally.Follow(events, tick, record);
      FollowFlow(scene, engine, events, lines, record);
      if (figures) figures->After(scene, flow);
      if (options.sample && IsSampleTick(tick)) {
        tally.Settle(tick, record);
        CopyDistances(engine, record);
        options.sample(TickSeconds(tick), scene, record);
      }
      return 0;
    });
    if (filmed) stopped = !film.Deliver(tick, picture, options);
    if (options.progress && ((tick & 1023) == 0 || filmed)) options.progress(tick);
  }
  tally.Settle(record.ticks, record);
  const double end = record.SimulatedSeconds();
  // The last interval, cut short by the end of the run, when the measured window reached it.
  if (end > time.IntervalStart(interval)) closeInterval(end);
  if (options.snapshot && options.ticks == 0) record.snapshot = core.DrawPicture();
  core.InspectFlow([&](const Scene& scene, const MotionEngine& engine, const FlowStage& flow) {
    CopyDistances(engine, record);
    for (std::size_t l = 0; l < record.lines.size(); ++l) record.lineFigures.push_back(lines.Whole(l, end));
    if (record.ticks > 0) record.stuck = FindStuck(scene, tally, record.ticks, options.stuckAfterSeconds);
    if (figures) {
      record.flowFields = figures->JsonFields(scene, flow, end);
      record.sinkCycleTimes = figures->CycleTimes();
    }
  });
  core.KeepOdometers(MotionEngine::Odometers::kOff);
  record.wallSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  return record;
}

}  // namespace kelo
