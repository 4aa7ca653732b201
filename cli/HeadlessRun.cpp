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
  FilmClock film(options);
  if (film.On() && options.ticks == 0) options.filmFrame(core.DrawPicture(), 0);

  bool stopped = false;
  for (int64_t tick = 1; tick <= options.ticks && !stopped; ++tick) {
    if (tick > 1) clock.Advance(kHeadlessTickMs);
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
    if (filmed) stopped = !film.Deliver(tick, picture, options);
    if (options.progress && ((tick & 1023) == 0 || filmed)) options.progress(tick);
  }
  tally.Settle(record.ticks, record);
  if (options.snapshot && options.ticks == 0) record.snapshot = core.DrawPicture();
  record.wallSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  return record;
}

}  // namespace kelo
