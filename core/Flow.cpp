#include "core/Flow.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>

#include "motion/Geometry.h"
#include "motion/MotionEngine.h"
#include "scene/SceneLoading.h"
#include "study/SeededRandom.h"

namespace kelo {

namespace {

// One stream per source: the run's seed and the source's index mixed by SplitMix64, so that
// neighbouring seeds and neighbouring indices give unrelated streams.
SeededRandom SourceRandom(uint64_t seed, std::size_t index) {
  SplitMix64 mix(seed);
  const uint64_t base = mix.Next();
  SplitMix64 stream(base ^ (0x9E3779B97F4A7C15ULL * (static_cast<uint64_t>(index) + 1)));
  return SeededRandom(stream.Next());
}

int64_t NextFreeId(const std::vector<Basket>& baskets) {
  int64_t largest = 0;
  for (const Basket& basket : baskets) largest = std::max<int64_t>(largest, basket.id);
  return largest + 1;
}

}  // namespace

void FlowStage::Restart(const Scene& scene, uint64_t seed) {
  sources_.clear();
  sources_.resize(scene.sources.size());
  for (std::size_t i = 0; i < sources_.size(); ++i) {
    sources_[i].random = SourceRandom(seed, i);
    sources_[i].nextArrival = scene.sources[i].first;
  }
  enteredAt_.assign(scene.baskets.size(), 0.0);
  appended_.clear();
  nowMs_ = 0;
  rescan_ = true;
  sinksFiled_ = false;
  nextId_ = NextFreeId(scene.baskets);
  events_ = FlowEvents{};
  events_.arrivals.assign(sources_.size(), 0);
}

const FlowEvents& FlowStage::Step(Scene& scene, uint32_t elapsedMs, std::span<const int> moved,
                                  const MotionEngine* engine) {
  nowMs_ += elapsedMs;
  events_.now = Now();
  events_.left.clear();
  events_.entered.clear();
  events_.arrivals.assign(scene.sources.size(), 0);
  if (!Active(scene)) return events_;
  FollowOutsideChanges(scene);
  TakeAtSinks(scene, moved, engine);
  RemoveLeft(scene);
  appended_.clear();
  for (std::size_t i = 0; i < scene.sources.size(); ++i) {
    Arrive(scene.sources[i], sources_[i], events_.arrivals[i]);
    Enter(scene, static_cast<int>(i), engine);
  }
  return events_;
}

// A reset restarts the stage; what else changes the list between ticks only appends (添加).
// Sources and sinks come and go only with a load, which restarts the stage too; a stage that
// has not seen them yet catches up here.
void FlowStage::FollowOutsideChanges(const Scene& scene) {
  if (sources_.size() != scene.sources.size()) {
    const std::size_t had = sources_.size();
    sources_.resize(scene.sources.size());
    for (std::size_t i = had; i < sources_.size(); ++i) sources_[i].nextArrival = scene.sources[i].first;
    // Its first ids must not repeat the baskets' (baskets that share an id pass through each other).
    nextId_ = std::max(nextId_, NextFreeId(scene.baskets));
  }
  const std::size_t count = scene.baskets.size();
  if (enteredAt_.size() == count) return;
  if (enteredAt_.size() > count) {
    enteredAt_.resize(count);
    rescan_ = true;
  }
  for (std::size_t i = enteredAt_.size(); i < count; ++i) appended_.push_back(static_cast<int>(i));
  enteredAt_.resize(count, Now());
  nextId_ = NextFreeId(scene.baskets);
}

// A basket leaves at the first sink, in file order, whose point its centre stands on. Only a
// basket that moved in this tick, or is new since the last one, can have come there: every
// other was tested before and stands where it stood. Where the sinks are fewer than those
// baskets (a plant that flows moves most of its baskets every tick), the engine's grid finds
// the baskets near each sink instead.
void FlowStage::TakeAtSinks(Scene& scene, std::span<const int> moved, const MotionEngine* engine) {
  if (scene.sinks.empty()) return;
  if (!sinksFiled_) FileSinks(scene);
  const auto test = [&](int b) {
    const auto i = static_cast<std::size_t>(b);
    if (i >= scene.baskets.size()) return;
    const Basket& basket = scene.baskets[i];
    const int sink = FirstSinkAt(scene, basket.position);
    if (sink >= 0) events_.left.push_back({b, sink, basket, enteredAt_[i]});
  };
  if (rescan_) {
    for (std::size_t i = 0; i < scene.baskets.size(); ++i) test(static_cast<int>(i));
  } else if (engine != nullptr && scene.sinks.size() < moved.size() + appended_.size() &&
             GatherNearSinks(scene, moved, *engine)) {
    for (const int b : nearSinks_) test(b);
  } else if (appended_.empty()) {
    for (const int b : moved) test(b);
  } else {
    // Both lists ascend: merged as they stand, each basket once, so that the baskets leave in
    // list order.
    std::size_t a = 0;
    std::size_t b = 0;
    int last = -1;
    while (a < moved.size() || b < appended_.size()) {
      const bool fromMoved = b == appended_.size() || (a < moved.size() && moved[a] <= appended_[b]);
      const int next = fromMoved ? moved[a++] : appended_[b++];
      if (next == last) continue;
      last = next;
      test(next);
    }
  }
  rescan_ = false;
}

// The moved and appended baskets that stand on a sink, ascending, into nearSinks_: each sink
// asks the engine for the baskets whose squares may reach the square of 2 kEpsilon around its
// point, which holds every centre closer than kEpsilon (FirstSinkAt). The engine's indices are
// those of the tick, which this stage has not changed yet. False where the engine cannot tell
// for some sink (then nearSinks_ means nothing).
bool FlowStage::GatherNearSinks(const Scene& scene, std::span<const int> moved, const MotionEngine& engine) {
  nearSinks_.clear();
  const auto listed = [](std::span<const int> ascending, int b) {
    return std::binary_search(ascending.begin(), ascending.end(), b);
  };
  for (const Sink& sink : scene.sinks) {
    const bool answered = engine.ForEachBasketThatMayReach(scene.baskets.size(), sink.position, 2.0 * kEpsilon, [&](int b) {
      if (FirstSinkAt(scene, scene.baskets[static_cast<std::size_t>(b)].position) < 0) return;
      if (listed(moved, b) || listed(appended_, b)) nearSinks_.push_back(b);
    });
    if (!answered) return false;
  }
  // (A basket near two sinks is found twice.)
  std::sort(nearSinks_.begin(), nearSinks_.end());
  nearSinks_.erase(std::unique(nearSinks_.begin(), nearSinks_.end()), nearSinks_.end());
  return true;
}

// The grid of the sinks, for FirstSinkAt: fine enough that almost every moved basket finds its
// cell empty (most of a plant is far from its sinks), and as square as the box that holds the
// sinks allows.
void FlowStage::FileSinks(const Scene& scene) {
  sinksFiled_ = true;
  sinksFinite_ = true;
  double minX = 0.0, minY = 0.0, maxX = 0.0, maxY = 0.0;
  for (std::size_t s = 0; s < scene.sinks.size(); ++s) {
    const Point3& p = scene.sinks[s].position;
    sinksFinite_ = sinksFinite_ && std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z);
    minX = s == 0 ? p.x : std::min(minX, p.x);
    minY = s == 0 ? p.y : std::min(minY, p.y);
    maxX = s == 0 ? p.x : std::max(maxX, p.x);
    maxY = s == 0 ? p.y : std::max(maxY, p.y);
  }
  sinkCellBegin_.clear();
  sinkCells_.clear();
  // (Sinks at coordinates that are not finite are only ever scanned in file order.)
  if (!sinksFinite_ || scene.sinks.empty()) return;
  const double width = maxX - minX;
  const double height = maxY - minY;
  constexpr double kMostCells = 1 << 18;
  const double cells = std::min(64.0 * static_cast<double>(scene.sinks.size()), kMostCells);
  double cell = std::max(std::sqrt(width / cells * height), std::max(width, height) / cells);
  if (!(cell > 0.0) || !std::isfinite(cell)) cell = 1.0;
  sinkOriginX_ = minX - 2.0 * kEpsilon;
  sinkOriginY_ = minY - 2.0 * kEpsilon;
  sinkLimitX_ = maxX + 2.0 * kEpsilon;
  sinkLimitY_ = maxY + 2.0 * kEpsilon;
  sinkInverseCell_ = 1.0 / cell;
  // (At most cells + 1 each, as the cell is at least the larger side over cells.)
  sinkColumns_ = static_cast<int>(std::min(width / cell + 1.0, kMostCells + 1));
  sinkRows_ = static_cast<int>(std::min(height / cell + 1.0, kMostCells + 1));
  // Counted, then filed in place: each sink in the cells from its box's lowest corner to its
  // highest (the cell functions are monotone, so every position within the box falls in one).
  const auto eachCell = [&](const Point3& p, const auto& visit) {
    for (int row = SinkRow(p.y - 2.0 * kEpsilon); row <= SinkRow(p.y + 2.0 * kEpsilon); ++row) {
      for (int column = SinkColumn(p.x - 2.0 * kEpsilon); column <= SinkColumn(p.x + 2.0 * kEpsilon); ++column) {
        visit(static_cast<std::size_t>(row) * static_cast<std::size_t>(sinkColumns_) + static_cast<std::size_t>(column));
      }
    }
  };
  sinkCellBegin_.assign(static_cast<std::size_t>(sinkColumns_) * static_cast<std::size_t>(sinkRows_) + 1, 0);
  for (const Sink& sink : scene.sinks) eachCell(sink.position, [&](std::size_t c) { ++sinkCellBegin_[c + 1]; });
  for (std::size_t c = 1; c < sinkCellBegin_.size(); ++c) sinkCellBegin_[c] += sinkCellBegin_[c - 1];
  sinkCells_.resize(static_cast<std::size_t>(sinkCellBegin_.back()));
  std::vector<int> filled(sinkCellBegin_.begin(), sinkCellBegin_.end() - 1);
  for (std::size_t s = 0; s < scene.sinks.size(); ++s) {
    eachCell(scene.sinks[s].position, [&](std::size_t c) { sinkCells_[static_cast<std::size_t>(filled[c]++)] = static_cast<int>(s); });
  }
}

// The first sink in file order whose point the position stands on (closer than kEpsilon), or
// -1. A point that near lies less than 2 kEpsilon away on x and on y (whatever the rounding of
// the distance), so within the box of 2 kEpsilon that the sink is filed over: a position
// outside the box around all sinks is on none, and in it only the sinks of the position's cell
// are measured, in file order. With numbers that are not finite, all are.
// (Inlined into the test of every moved basket, which almost always ends at the box.)
[[gnu::always_inline]] inline int FlowStage::FirstSinkAt(const Scene& scene, const Point3& position) const {
  const auto at = [&](int s) { return !(Distance(position, scene.sinks[static_cast<std::size_t>(s)].position) >= kEpsilon); };
  const bool inBox = sinksFinite_ && position.x >= sinkOriginX_ && position.x <= sinkLimitX_ &&
                     position.y >= sinkOriginY_ && position.y <= sinkLimitY_;
  // (A finite sum has finite terms; one that overflows takes the scan, which answers the same.)
  if (!inBox && sinksFinite_ && std::isfinite(position.x + position.y + position.z)) return -1;
  if (!inBox || !std::isfinite(position.z)) {
    for (std::size_t s = 0; s < scene.sinks.size(); ++s) {
      if (at(static_cast<int>(s))) return static_cast<int>(s);
    }
    return -1;
  }
  const auto cell = static_cast<std::size_t>(SinkRow(position.y)) * static_cast<std::size_t>(sinkColumns_) +
                    static_cast<std::size_t>(SinkColumn(position.x));
  const auto end = static_cast<std::size_t>(sinkCellBegin_[cell + 1]);
  for (auto k = static_cast<std::size_t>(sinkCellBegin_[cell]); k < end; ++k) {
    // (Farther than 2 kEpsilon on x or y is farther than kEpsilon, whatever the rounding.)
    const Point3& sink = scene.sinks[static_cast<std::size_t>(sinkCells_[k])].position;
    if (std::fabs(sink.x - position.x) >= 2.0 * kEpsilon || std::fabs(sink.y - position.y) >= 2.0 * kEpsilon) continue;
    if (at(sinkCells_[k])) return sinkCells_[k];
  }
  return -1;
}

// The list closes up behind the baskets that left, keeping its order: the motion's order
// rules follow the list, so the baskets after them keep their turn relative to each other.
void FlowStage::RemoveLeft(Scene& scene) {
  if (events_.left.empty()) return;
  EraseLeft(events_.left, scene.baskets);
  EraseLeft(events_.left, scene.lastDrawn);
  EraseLeft(events_.left, enteredAt_);
  RenumberPlaceTakers();
}

// The baskets that took the sources' places keep their index as the list closes up, or are
// forgotten when they left.
void FlowStage::RenumberPlaceTakers() {
  for (SourceState& state : sources_) {
    if (state.takenBy < 0) continue;
    const auto gone = std::lower_bound(events_.left.begin(), events_.left.end(), state.takenBy,
                                       [](const FlowEvents::Left& left, int b) { return left.basket < b; });
    if (gone != events_.left.end() && gone->basket == state.takenBy) {
      state.takenBy = -1;
    } else {
      state.takenBy -= static_cast<int>(gone - events_.left.begin());
    }
  }
}

// Arrivals due by now join the queue: at `first`, then every `every` seconds (the k-th at
// first + k × every, so no rounding builds up), or after exponential gaps of mean `every`.
void FlowStage::Arrive(const Source& source, SourceState& state, int32_t& arrivals) {
  const double now = Now();
  while ((source.count <= 0 || state.arrivals < source.count) && state.nextArrival <= now &&
         arrivals < kMaxArrivalsPerTick) {
    state.queue.push_back(state.nextArrival);
    ++state.arrivals;
    ++arrivals;
    state.nextArrival = source.random ? state.nextArrival + state.random.Exponential(source.every)
                                      : source.first + static_cast<double>(state.arrivals) * source.every;
  }
}

// The head of the queue enters as a new basket at the end of the list when the place is free
// by the test 添加 makes; at most one a tick.
void FlowStage::Enter(Scene& scene, int index, const MotionEngine* engine) {
  const auto i = static_cast<std::size_t>(index);
  SourceState& state = sources_[i];
  if (state.queue.empty() || nextId_ > std::numeric_limits<int32_t>::max()) return;
  const Source& source = scene.sources[i];
  Basket basket;
  basket.position = source.position;
  basket.size = source.size;
  basket.id = static_cast<int32_t>(nextId_);
  if (state.takenBy >= 0 && static_cast<std::size_t>(state.takenBy) < scene.baskets.size() &&
      TakesPlaceOf(scene.baskets[static_cast<std::size_t>(state.takenBy)], basket)) {
    return;
  }
  state.takenBy = engine != nullptr ? FindPlaceTakerNear(scene, basket, *engine) : FindPlaceTaker(scene.baskets, basket);
  if (state.takenBy >= 0) return;
  ++nextId_;
  scene.baskets.push_back(basket);
  scene.lastDrawn.push_back(basket.position);
  enteredAt_.push_back(state.queue.front());
  appended_.push_back(static_cast<int>(scene.baskets.size() - 1));
  events_.entered.push_back({index, state.queue.front()});
  state.queue.pop_front();
}

// FindPlaceTaker, asking the engine for the baskets near the place. Its indices are those of
// the list before the sinks took their baskets: those that left are passed over, the others
// numbered as the list now stands, closed up in the same order. The baskets this stage has
// appended since come after all of them, and are tested in turn.
int FlowStage::FindPlaceTakerNear(const Scene& scene, const Basket& candidate, const MotionEngine& engine) const {
  const std::size_t kept = scene.baskets.size() - events_.entered.size();
  const std::vector<FlowEvents::Left>& left = events_.left;
  int first = -1;
  const bool answered = engine.ForEachBasketThatMayReach(
      kept + left.size(), candidate.position, std::max(0.0, HalfSize(candidate)), [&](int b) {
        const auto gone = std::lower_bound(left.begin(), left.end(), b,
                                           [](const FlowEvents::Left& l, int i) { return l.basket < i; });
        if (gone != left.end() && gone->basket == b) return;
        const int now = b - static_cast<int>(gone - left.begin());
        if ((first < 0 || now < first) && TakesPlaceOf(scene.baskets[static_cast<std::size_t>(now)], candidate)) {
          first = now;
        }
      });
  if (!answered) return FindPlaceTaker(scene.baskets, candidate);
  if (first >= 0) return first;
  for (std::size_t i = kept; i < scene.baskets.size(); ++i) {
    if (TakesPlaceOf(scene.baskets[i], candidate)) return static_cast<int>(i);
  }
  return -1;
}

}  // namespace kelo
