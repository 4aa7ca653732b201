#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <span>
#include <vector>

#include "scene/Scene.h"
#include "study/SeededRandom.h"

namespace kelo {

class MotionEngine;

// What the flow stage did in one tick, for whoever keeps figures or per-basket state beside
// the scene. Indices of removed baskets are those the tick's motion stage saw (before any was
// removed); entered baskets are the last `entered.size()` of the list after the stage.
struct FlowEvents {
  struct Left {
    int basket = 0;        // its index before the removal, ascending over the list
    int sink = 0;          // index into Scene.sinks
    Basket last;           // the basket as it stood when it left
    double enteredAt = 0;  // simulated seconds it entered the layout (0 for the file's baskets)
  };
  struct Entered {
    int source = 0;        // index into Scene.sources
    double arrivedAt = 0;  // simulated seconds of its arrival at the source
  };
  double now = 0.0;                // simulated seconds at the end of the tick
  std::vector<Left> left;          // in list order
  std::vector<Entered> entered;    // in the order they were appended
  std::vector<int32_t> arrivals;   // per source: arrivals in this tick

  bool ChangedList() const { return !left.empty() || !entered.empty(); }
};

// Removes the entries of the baskets that left (FlowEvents::left, ascending) from a list kept
// beside Scene.baskets, keeping the order of the rest: the runs between them are moved down
// whole. Indices beyond the list are passed over.
template <typename T>
void EraseLeft(const std::vector<FlowEvents::Left>& left, std::vector<T>& list) {
  const auto at = [&](std::size_t k) {
    return k < left.size() ? std::min(static_cast<std::size_t>(left[k].basket), list.size()) : list.size();
  };
  if (left.empty() || at(0) == list.size()) return;
  auto write = list.begin() + static_cast<std::ptrdiff_t>(at(0));
  for (std::size_t k = 0; k < left.size(); ++k) {
    const std::size_t from = std::min(at(k) + 1, list.size());
    const std::size_t to = std::max(from, at(k + 1));
    write = std::move(list.begin() + static_cast<std::ptrdiff_t>(from), list.begin() + static_cast<std::ptrdiff_t>(to), write);
  }
  list.erase(write, list.end());
}

// Sources and sinks: after every motion tick, the sinks take the baskets that stand on them,
// then each source, in file order, lets the head of its queue in when its place is free. A
// layout with neither has a stage that does nothing, so it runs exactly as without one.
//
// Time is the simulated clock: the ticks' elapsed milliseconds summed since the last Restart,
// kept as an integer so that an arrival every 2 s falls on a tick that ends at exactly 2 s.
//
// The stage keeps one entry per basket (when it entered the layout) beside Scene.baskets. A
// basket appended by anyone else (添加) enters when the stage first sees it.
class FlowStage {
 public:
  // The most arrivals one source takes in one tick. A source whose `every` is far below the tick
  // would otherwise queue millions of baskets per tick; beyond this its schedule falls behind.
  static constexpr int32_t kMaxArrivalsPerTick = 10000;

  // Schedules from time 0, empty queues, every basket of the scene entered at 0. seed: the run's
  // seed; each source draws from a generator of its own, made from the seed and its index, so
  // adding a source leaves the arrivals of the others as they were.
  void Restart(const Scene& scene, uint64_t seed);

  // The stage after a motion tick of elapsedMs milliseconds, whose moved baskets (indices,
  // ascending) are `moved`: only they, and baskets new since the last stage, can have come onto
  // a sink. Removes and appends baskets (with their Scene.lastDrawn entries). engine, when
  // given, is the one that made the tick, not yet told of this stage's edits: it finds the
  // baskets near the sinks and near a source's place, which are otherwise looked for among
  // the moved baskets and in the whole list.
  const FlowEvents& Step(Scene& scene, uint32_t elapsedMs, std::span<const int> moved,
                         const MotionEngine* engine = nullptr);

  const FlowEvents& LastEvents() const { return events_; }
  bool Active(const Scene& scene) const { return !scene.sources.empty() || !scene.sinks.empty(); }
  double Now() const { return static_cast<double>(nowMs_) / 1000.0; }
  // Arrivals waiting at source i to enter.
  std::size_t Waiting(std::size_t source) const { return source < sources_.size() ? sources_[source].queue.size() : 0; }
  // Simulated seconds at which basket i entered the layout.
  double EnteredAt(std::size_t basket) const { return basket < enteredAt_.size() ? enteredAt_[basket] : 0.0; }

 private:
  struct SourceState {
    SeededRandom random{0};
    double nextArrival = 0.0;   // simulated seconds
    int32_t arrivals = 0;       // so far, towards Source.count
    std::deque<double> queue;   // arrival times of those waiting, oldest first
    // The basket that took the source's place when its head last tried to enter, or -1: while
    // it still does, the place is taken, whatever else moved.
    int takenBy = -1;
  };

  void FollowOutsideChanges(const Scene& scene);
  void TakeAtSinks(Scene& scene, std::span<const int> moved, const MotionEngine* engine);
  bool GatherNearSinks(const Scene& scene, std::span<const int> moved, const MotionEngine& engine);
  void FileSinks(const Scene& scene);
  void RenumberPlaceTakers();
  int FirstSinkAt(const Scene& scene, const Point3& position) const;
  // Clamped into the grid, and monotone.
  int SinkColumn(double x) const {
    const double t = (x - sinkOriginX_) * sinkInverseCell_;
    if (!(t > 0.0)) return 0;
    return t < sinkColumns_ - 1 ? static_cast<int>(t) : sinkColumns_ - 1;
  }
  int SinkRow(double y) const {
    const double t = (y - sinkOriginY_) * sinkInverseCell_;
    if (!(t > 0.0)) return 0;
    return t < sinkRows_ - 1 ? static_cast<int>(t) : sinkRows_ - 1;
  }
  void RemoveLeft(Scene& scene);
  void Arrive(const Source& source, SourceState& state, int32_t& arrivals);
  void Enter(Scene& scene, int index, const MotionEngine* engine);
  int FindPlaceTakerNear(const Scene& scene, const Basket& candidate, const MotionEngine& engine) const;

  std::vector<SourceState> sources_;
  std::vector<double> enteredAt_;  // per basket, index-aligned with Scene.baskets
  // The sinks in a grid over the plane: each is filed in every cell that its point's
  // surroundings of 2 kEpsilon meet, so a position is tested only against the sinks of its own
  // cell. Filed again after a restart.
  bool sinksFiled_ = false;
  bool sinksFinite_ = true;        // every sink's coordinates are finite (else all are scanned)
  double sinkOriginX_ = 0.0;
  double sinkOriginY_ = 0.0;
  double sinkLimitX_ = 0.0;        // the box around all sinks, widened by 2 kEpsilon
  double sinkLimitY_ = 0.0;
  double sinkInverseCell_ = 0.0;   // cells per unit
  int sinkColumns_ = 1;
  int sinkRows_ = 1;
  std::vector<int> sinkCellBegin_;  // where each cell's sinks begin in sinkCells_; one more ends the last
  std::vector<int> sinkCells_;      // each cell's sinks, ascending
  std::vector<int> appended_;      // baskets appended by the last stage
  std::vector<int> nearSinks_;     // scratch: moved or appended baskets found on a sink, ascending
  int64_t nowMs_ = 0;
  bool rescan_ = true;             // test every basket at the next stage (after a restart or an outside change)
  int64_t nextId_ = 1;             // the id the next entering basket gets
  FlowEvents events_;
};

}  // namespace kelo
