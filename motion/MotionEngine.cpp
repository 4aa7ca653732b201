#include "motion/MotionEngine.h"

#include <algorithm>
#include <bit>
#include <cassert>
#include <climits>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <utility>

#include "motion/Geometry.h"
#include "motion/LiteralPredicates.h"
#include "motion/StepArithmetic.h"

namespace kelo {

namespace {

bool SameBits(const Point3& a, const Point3& b) { return std::memcmp(&a, &b, sizeof(Point3)) == 0; }

bool SameRecord(const Basket& a, const Basket& b) { return std::memcmp(&a, &b, sizeof(Basket)) == 0; }

void SetBit(std::vector<uint64_t>& bits, int i) {
  bits[static_cast<std::size_t>(i) >> 6] |= uint64_t{1} << (static_cast<unsigned>(i) & 63u);
}

void ClearBit(std::vector<uint64_t>& bits, int i) {
  bits[static_cast<std::size_t>(i) >> 6] &= ~(uint64_t{1} << (static_cast<unsigned>(i) & 63u));
}

std::size_t Words(std::size_t bits) { return (bits + 63) / 64; }

// kEpsilon widened for the rounding near two points, as the wake-ups widen it.
double NearReach(const Point3& a, const Point3& b) {
  return SceneIndex::Widen(kEpsilon, std::max(SceneIndex::Magnitude(a), SceneIndex::Magnitude(b)));
}

bool WithinBox(const Point3& p, const Point3& centre, double reach) {
  return std::fabs(p.x - centre.x) <= reach && std::fabs(p.y - centre.y) <= reach;
}

}  // namespace

// ---- a step's basket queries -----------------------------------------------------------------

// The index answers them.
class MotionEngine::IndexLookups {
 public:
  IndexLookups(const SceneIndex& index, const Scene& scene) : index_(index), scene_(scene) {}
  SceneIndex::BasketsAt BasketsAt(const Point3& position) { return index_.FindBasketsAt(scene_, position); }
  int Blocker(int mover, const Point3&, const Point3& proposed) { return index_.FindBlocker(scene_, mover, proposed); }

 private:
  const SceneIndex& index_;
  const Scene& scene_;
};

// The baskets of the grid's cells around a basket's position, gathered once for its first step:
// every basket within kEpsilon of the position (the basket at the point, the moving basket),
// every obstacle a step of up to stepLimit can meet (within the two half sizes of the proposed
// position), and every basket within kEpsilon of the proposed position. The step's queries
// read this short list instead of walking the grid's cells twice, and note on the way whether
// another basket stands within kEpsilon of the two positions (NearHints), which spares the
// wake-ups a third walk. The list is valid while no other basket moves: for the first step of
// one basket.
class MotionEngine::NeighbourhoodLookups {
 public:
  NeighbourhoodLookups(const SceneIndex& index, const Scene& scene, int self)
      : index_(index), scene_(scene), self_(self) {}

  // False when the neighbourhood is too large to gather (long steps, large baskets, a crowd).
  bool Gather(const Point3& point, double stepLimit) {
    stepLimit_ = stepLimit;
    const double magnitude = SceneIndex::Magnitude(point) + stepLimit;
    // At least the reach of NearReach for the position and any point within one step of it.
    near_ = SceneIndex::Widen(kEpsilon, magnitude);
    // kEpsilon twice, and a relative slack on top of near_'s, so that the rounding of the
    // cells' bounds can never cut off what lies just within reach.
    const double reach = SceneIndex::Widen(stepLimit + 2.0 * index_.LargestHalfSize() + 2.0 * kEpsilon, magnitude) +
                         SceneIndex::kRelativeSlack * magnitude;
    if (!(reach <= 2.0 * index_.CellSize())) return false;
    int indices[kCapacity];
    if (!index_.GatherNear(point, reach, indices, kCapacity, count_)) return false;
    for (int k = 0; k < count_; ++k) {
      const Basket& basket = scene_.baskets[static_cast<std::size_t>(indices[k])];
      members_[k] = {basket.position.x, basket.position.y, basket.position.z, HalfSize(basket), basket.id, indices[k]};
    }
    return true;
  }

  // position is the gathered point.
  SceneIndex::BasketsAt BasketsAt(const Point3& position) {
    int found = -1;
    int mover = INT_MAX;
    bool alone = true;
    for (int k = 0; k < count_; ++k) {
      const Member& m = members_[k];
      const Point3 p{m.x, m.y, m.z};
      if (m.index > found && SceneIndex::IsNear(p, position)) found = m.index;
      if (m.index < mover && m.x == position.x && m.y == position.y && m.z == position.z) {
        mover = m.index;
        moverHalf_ = m.half;
        moverId_ = m.id;
      }
      if (m.index != self_ && std::fabs(m.x - position.x) <= near_ && std::fabs(m.y - position.y) <= near_) {
        alone = false;
      }
    }
    hints_.aloneAtStart = alone;
    return {found, mover == INT_MAX ? -1 : mover};
  }

  // IsBlocked's obstacles, as SceneIndex::FindBlocker finds them, for the moving basket that
  // BasketsAt found; the index answers for a step longer than the neighbourhood was gathered
  // for, or a moving basket outside the grid.
  int Blocker(int moving, const Point3& position, const Point3& proposed) {
    if (!(WithinBox(proposed, position, stepLimit_) && index_.IsInGrid(moving))) {
      return index_.FindBlocker(scene_, moving, proposed);
    }
    bool alone = true;
    for (int k = 0; k < count_; ++k) {
      const Member& m = members_[k];
      const double dx = std::fabs(m.x - proposed.x);
      const double dy = std::fabs(m.y - proposed.y);
      if (m.index != self_ && dx <= near_ && dy <= near_) alone = false;
      if (m.id == moverId_) continue;
      const double reach = m.half + moverHalf_;
      if (reach > dx && reach > dy) return m.index;
    }
    hints_.proposedKnown = true;
    hints_.aloneAtProposed = alone;
    hints_.proposed = proposed;
    return -1;
  }

  const NearHints& hints() const { return hints_; }

 private:
  static constexpr int kCapacity = 32;
  // A basket as the step reads it: its centre, half size and id, copied once. (Plain fields:
  // the array is left uninitialised until gathered into.)
  struct Member {
    double x, y, z;
    double half;
    int32_t id;
    int32_t index;
  };
  const SceneIndex& index_;
  const Scene& scene_;
  const int self_;
  double stepLimit_ = 0.0;
  double near_ = 0.0;
  double moverHalf_ = 0.0;
  int32_t moverId_ = 0;
  NearHints hints_;
  Member members_[kCapacity];  // filled by Gather
  int count_ = 0;
};

// ---- keeping up with the scene ---------------------------------------------------------------

void MotionEngine::Prepare(const Scene& scene) {
  Synchronize(scene);
  RemarkIfBasketsGrew();
}

// Lines: compared field by field with the index's copy; a change wakes every basket (a new
// geometry re-files them all). Baskets: compared with the engine's copies as one block, and
// record by record only when the block differs.
void MotionEngine::Synchronize(const Scene& scene) {
  const SceneIndex::LineSync lines = index_.SyncLines(scene);
  const std::size_t count = scene.baskets.size();
  if (!prepared_ || lines == SceneIndex::LineSync::kRebuilt || count < copies_.size()) {
    Rebuild(scene);
    return;
  }
  if (lines == SceneIndex::LineSync::kFields) WakeAll();
  const std::size_t kept = copies_.size();
  if (kept > 0 && std::memcmp(copies_.data(), scene.baskets.data(), kept * sizeof(Basket)) != 0) {
    for (std::size_t i = 0; i < kept; ++i) Commit(scene, static_cast<int>(i));
  }
  if (count > kept) {
    GrowPerBasket(count);
    for (std::size_t i = kept; i < count; ++i) {
      const int basket = static_cast<int>(i);
      copies_.push_back(scene.baskets[i]);
      index_.BasketMoved(scene, basket);
      RemarkIfBasketsGrew();
      Wake(basket);
      WakeAround(scene, scene.baskets[i], scene.baskets[i], false, false, true, true);
    }
  }
}

bool MotionEngine::MatchesCopies(const Scene& scene) const {
  return index_.LinesMatch(scene) && copies_.size() == scene.baskets.size() &&
         std::equal(copies_.begin(), copies_.end(), scene.baskets.begin(), SameRecord);
}

void MotionEngine::Rebuild(const Scene& scene) {
  const std::size_t count = scene.baskets.size();
  index_.FileAllBaskets(scene);
  copies_.assign(scene.baskets.begin(), scene.baskets.end());
  awake_.assign(Words(count), 0);
  awakeNext_.assign(Words(count), 0);
  travelled_.assign(Words(count), 0);
  watchHead_.assign(scene.lines.size(), -1);
  watchers_ = 0;
  index_.ClearMarks();
  marked_.assign(scene.lines.size(), SceneIndex::Marked{});
  markedHalf_ = index_.LargestHalfSize();
  everywhereWatched_ = 0;
  unblockedSleepers_ = 0;
  registrations_.assign(count, Registration{});
  moved_.clear();
  moved_.reserve(count);
  stepped_.clear();
  stepped_.reserve(count);
  prepared_ = true;
  WakeAll();
}

void MotionEngine::GrowPerBasket(std::size_t count) {
  awake_.resize(Words(count), 0);
  awakeNext_.resize(Words(count), 0);
  travelled_.resize(Words(count), 0);
  registrations_.resize(count);
  copies_.reserve(count);
  moved_.reserve(count);
  stepped_.reserve(count);
}

// ---- waking ----------------------------------------------------------------------------------

void MotionEngine::Commit(const Scene& scene, int basket) {
  const Basket& now = scene.baskets[static_cast<std::size_t>(basket)];
  Basket& copy = copies_[static_cast<std::size_t>(basket)];
  if (SameRecord(now, copy)) return;
  Wake(basket);
  WakeBlockedBy(basket);
  // A step files the basket it moves at once; a change between ticks is filed here.
  if (cursor_ < 0) {
    index_.BasketMoved(scene, basket);
    RemarkIfBasketsGrew();
  }
  WakeAround(scene, copy, now, false, false, true, true);
  copy = now;
}

// The basket just stepped stays awake for the next tick whenever it changed.
// was is the basket as it stood before its step, which is what its copy holds: the copy is only
// written here.
void MotionEngine::CommitStep(const Scene& scene, int basket, const Basket& was, int startCell, bool moved,
                              const NearHints* hints) {
  const Basket& now = scene.baskets[static_cast<std::size_t>(basket)];
  if (!moved && SameRecord(now, was)) return;
  WakeBlockedBy(basket);
  bool aloneWas = false;
  bool aloneNow = false;
  if (hints != nullptr) {
    aloneWas = hints->aloneAtStart;
    if (SameBits(now.position, was.position)) {
      aloneNow = aloneWas;
    } else if (hints->proposedKnown && SameBits(now.position, hints->proposed)) {
      aloneNow = hints->aloneAtProposed;
    }
  }
  const int nowCell = index_.CellOfBasket(basket);
  if (!index_.IsCellIndexInGrid(nowCell) || !index_.IsCellIndexInGrid(startCell)) {
    WakeAll();
  } else {
    const bool markedWas = index_.IsCellMarked(startCell);
    const bool markedNow = index_.IsCellMarked(nowCell);
    // The usual move: no other basket near either position, no line with gated baskets near.
    const bool nothingNear = aloneWas && aloneNow && unblockedSleepers_ == 0 &&
                             (watchers_ == 0 || (!markedWas && !markedNow && everywhereWatched_ == 0));
    if (!nothingNear) WakeAround(scene, was, now, aloneWas, aloneNow, markedWas, markedNow);
  }
  copies_[static_cast<std::size_t>(basket)] = now;
}

// The sleeping baskets a basket that stood as was and stands as now may concern, besides those
// it blocked: those within kEpsilon of either position (unless the step saw no other basket
// there: aloneWas, aloneNow), those whose collision test found nothing in the way, and those
// gated in front of a line near it (only where its cells are marked: markedWas, markedNow). A
// basket outside the grid may concern anyone.
void MotionEngine::WakeAround(const Scene& scene, const Basket& was, const Basket& now, bool aloneWas, bool aloneNow,
                              bool markedWas, bool markedNow) {
  if (!index_.FitsGrid(was) || !index_.FitsGrid(now)) {
    WakeAll();
    return;
  }
  if (!(aloneWas && aloneNow) || unblockedSleepers_ > 0) {
    // A step is usually far shorter than a cell; a basket put elsewhere is looked for twice.
    if (IsFarMove(was, now)) {
      WakePointsNear(scene, was, was, false, false);
      WakePointsNear(scene, now, now, false, false);
    } else {
      WakePointsNear(scene, was, now, aloneWas, aloneNow);
    }
  }
  if (watchers_ > 0) WakeWatchersNear(was, now, markedWas, markedNow);
}

bool MotionEngine::IsFarMove(const Basket& was, const Basket& now) const {
  const double cell = index_.CellSize();
  return !(std::fabs(was.position.x - now.position.x) <= cell && std::fabs(was.position.y - now.position.y) <= cell);
}

// Around the box from was to now: the sleepers within kEpsilon of either (the basket at their
// point, their moving basket), unless the step saw no other basket there; and the sleepers
// whose collision test found nothing in the way, within the two half sizes (a new obstacle).
void MotionEngine::WakePointsNear(const Scene& scene, const Basket& was, const Basket& now, bool aloneWas,
                                  bool aloneNow) {
  const Point3& a = was.position;
  const Point3& b = now.position;
  const double x0 = std::min(a.x, b.x);
  const double y0 = std::min(a.y, b.y);
  const double x1 = std::max(a.x, b.x);
  const double y1 = std::max(a.y, b.y);
  const double near = NearReach(a, b);
  const auto& baskets = scene.baskets;
  if (!(aloneWas && aloneNow)) {
    index_.ForEachGridBasketNear(x0, y0, x1, y1, near, [&](int s) {
      const Point3& p = baskets[static_cast<std::size_t>(s)].position;
      if ((!aloneWas && WithinBox(p, a, near)) || (!aloneNow && WithinBox(p, b, near))) Wake(s);
    });
  }
  if (unblockedSleepers_ > 0) {
    const double magnitude = std::max(SceneIndex::Magnitude(a), SceneIndex::Magnitude(b));
    const double half = std::max(HalfSize(was), HalfSize(now));
    const double reach = SceneIndex::Widen(half + index_.LargestHalfSize() + kEpsilon, magnitude);
    index_.ForEachGridBasketNear(x0, y0, x1, y1, reach, [&](int s) {
      if (registrations_[static_cast<std::size_t>(s)].unblocked != 0) Wake(s);
    });
  }
}

// A gated basket asked whether any basket lies on the next line or covers one of its ends, so a
// change of a basket that lies on the line or comes within its half size of it concerns it;
// the cells where that can happen are marked. One exception: a basket that lay on the line and
// still does leaves it occupied (the gated basket, having seen it there, saw the line
// occupied), whatever else changed about it.
void MotionEngine::WakeWatchersNear(const Basket& was, const Basket& now, bool markedWas, bool markedNow) {
  const Point3& a = was.position;
  const Point3& b = now.position;
  const auto wake = [&](int line) {
    if (watchHead_[static_cast<std::size_t>(line)] < 0) return;
    if (index_.HoldsPoint(line, a) && index_.HoldsPoint(line, b)) return;
    WakeWatchers(line);
  };
  const auto scan = [&](const Point3& from, const Point3& to) {
    const double magnitude = std::max(SceneIndex::Magnitude(from), SceneIndex::Magnitude(to));
    const double cover = SceneIndex::Widen(std::max(HalfSize(was), HalfSize(now)), magnitude);
    index_.ForEachFiledLineNear(std::min(from.x, to.x), std::min(from.y, to.y), std::max(from.x, to.x),
                                std::max(from.y, to.y), cover, wake);
  };
  if (IsFarMove(was, now)) {
    if (markedWas) scan(a, a);
    if (markedNow) scan(b, b);
  } else if (markedWas || markedNow) {
    scan(a, b);
  }
  if (everywhereWatched_ > 0) {
    for (const int line : index_.EverywhereLines()) wake(line);
  }
}

void MotionEngine::Wake(int basket) {
  if (basket > cursor_) {
    SetBit(awake_, basket);
  } else {
    SetBit(awakeNext_, basket);
  }
}

void MotionEngine::WakeAll() {
  const std::size_t count = copies_.size();
  for (std::size_t i = 0; i < count; i += 64) {
    const std::size_t word = i / 64;
    const std::size_t bits = std::min<std::size_t>(64, count - i);
    const uint64_t all = bits == 64 ? ~uint64_t{0} : (uint64_t{1} << bits) - 1;
    // Bits of baskets after the cursor, within this word.
    uint64_t later = all;
    if (cursor_ >= static_cast<int>(i + 64)) {
      later = 0;
    } else if (cursor_ >= static_cast<int>(i)) {
      const unsigned shift = static_cast<unsigned>(cursor_ - static_cast<int>(i)) + 1;
      later = shift >= 64 ? 0 : all & (~uint64_t{0} << shift);
    }
    awake_[word] |= later;
    awakeNext_[word] |= all & ~later;
  }
}

void MotionEngine::WakeWatchers(int line) {
  int& head = watchHead_[static_cast<std::size_t>(line)];
  for (int b = head; b >= 0;) {
    const int next = registrations_[static_cast<std::size_t>(b)].watchNext;
    registrations_[static_cast<std::size_t>(b)].watchLine = -1;
    --watchers_;
    Wake(b);
    b = next;
  }
  head = -1;
  UnmarkWatched(line);
}

void MotionEngine::MarkWatched(int line) {
  if (index_.IsFiledInCells(line)) {
    marked_[static_cast<std::size_t>(line)] = index_.MarkLine(line, markedHalf_);
  } else {
    ++everywhereWatched_;
  }
}

void MotionEngine::UnmarkWatched(int line) {
  if (index_.IsFiledInCells(line)) {
    SceneIndex::Marked& marked = marked_[static_cast<std::size_t>(line)];
    index_.Unmark(marked);
    marked = {};
  } else {
    --everywhereWatched_;
  }
}

// Marks made for smaller baskets may not reach as far as a larger basket covers.
void MotionEngine::RemarkIfBasketsGrew() {
  if (!(index_.LargestHalfSize() > markedHalf_)) return;
  markedHalf_ = index_.LargestHalfSize();
  for (std::size_t line = 0; line < watchHead_.size(); ++line) {
    if (watchHead_[line] < 0 || !index_.IsFiledInCells(static_cast<int>(line))) continue;
    index_.Unmark(marked_[line]);
    marked_[line] = index_.MarkLine(static_cast<int>(line), markedHalf_);
  }
}

void MotionEngine::WakeBlockedBy(int basket) {
  int& head = registrations_[static_cast<std::size_t>(basket)].blockedHead;
  for (int b = head; b >= 0;) {
    const int next = registrations_[static_cast<std::size_t>(b)].blockedNext;
    registrations_[static_cast<std::size_t>(b)].blockedBy = -1;
    Wake(b);
    b = next;
  }
  head = -1;
}

void MotionEngine::Sleep(int basket, const StepRecord& record) {
  const auto b = static_cast<std::size_t>(basket);
  Registration& registration = registrations_[b];
  if (record.gatedBy >= 0) {
    int& head = watchHead_[static_cast<std::size_t>(record.gatedBy)];
    if (head < 0) MarkWatched(record.gatedBy);
    registration.watchLine = record.gatedBy;
    registration.watchPrevious = -1;
    registration.watchNext = head;
    if (head >= 0) registrations_[static_cast<std::size_t>(head)].watchPrevious = basket;
    head = basket;
    ++watchers_;
  }
  if (record.blocker >= 0) {
    int& head = registrations_[static_cast<std::size_t>(record.blocker)].blockedHead;
    registration.blockedBy = record.blocker;
    registration.blockedPrevious = -1;
    registration.blockedNext = head;
    if (head >= 0) registrations_[static_cast<std::size_t>(head)].blockedPrevious = basket;
    head = basket;
  }
  if (record.unblocked) {
    registration.unblocked = 1;
    ++unblockedSleepers_;
  }
  if (record.travelled) {
    SetBit(travelled_, basket);
  } else {
    ClearBit(travelled_, basket);
  }
}

void MotionEngine::Unregister(int basket) {
  const auto b = static_cast<std::size_t>(basket);
  Registration& registration = registrations_[b];
  if (registration.watchLine >= 0) {
    if (registration.watchPrevious >= 0) {
      registrations_[static_cast<std::size_t>(registration.watchPrevious)].watchNext = registration.watchNext;
    } else {
      watchHead_[static_cast<std::size_t>(registration.watchLine)] = registration.watchNext;
    }
    if (registration.watchNext >= 0) registrations_[static_cast<std::size_t>(registration.watchNext)].watchPrevious = registration.watchPrevious;
    if (watchHead_[static_cast<std::size_t>(registration.watchLine)] < 0) UnmarkWatched(registration.watchLine);
    registration.watchLine = -1;
    --watchers_;
  }
  if (registration.blockedBy >= 0) {
    if (registration.blockedPrevious >= 0) {
      registrations_[static_cast<std::size_t>(registration.blockedPrevious)].blockedNext = registration.blockedNext;
    } else {
      registrations_[static_cast<std::size_t>(registration.blockedBy)].blockedHead = registration.blockedNext;
    }
    if (registration.blockedNext >= 0) registrations_[static_cast<std::size_t>(registration.blockedNext)].blockedPrevious = registration.blockedPrevious;
    registration.blockedBy = -1;
  }
  if (registration.unblocked != 0) {
    registration.unblocked = 0;
    --unblockedSleepers_;
  }
}

// ---- the tick --------------------------------------------------------------------------------

void MotionEngine::StepScene(Scene& scene, const Clock& clock, SceneChanges changes) {
  const uint32_t now = clock.TickCount();
  if (scene.baskets.empty()) {
    scene.lastStepTick = now;
    moved_.clear();
    stepped_.clear();
    lastTickBaskets_ = 0;
    return;
  }
  const double elapsedSeconds = ElapsedSeconds(scene.lastStepTick, now);
  // Lists of other lengths are always compared: the per-basket and per-line state must cover them.
  if (changes == SceneChanges::kAny || !prepared_ || runningStatesChanged_ || copies_.size() != scene.baskets.size() ||
      index_.LineCount() != scene.lines.size()) {
    Synchronize(scene);
    RemarkIfBasketsGrew();
  }
  assert(changes == SceneChanges::kAny || MatchesCopies(scene));
  // A step that travelled depends on the elapsed time.
  if (std::memcmp(&elapsedSeconds, &lastElapsed_, sizeof(double)) != 0) {
    for (std::size_t w = 0; w < awake_.size(); ++w) awake_[w] |= travelled_[w];
    lastElapsed_ = elapsedSeconds;
  }
  // No step of this tick is longer, save for rounding (which NeighbourhoodLookups checks).
  stepLimit_ = elapsedSeconds * index_.LargestSpeed() * (1.0 + 1e-6);

  moved_.clear();
  stepped_.clear();
  for (std::size_t w = 0; w < awake_.size(); ++w) {
    // Waking a later basket of this word sets its bit here, so the loop takes it up.
    while (awake_[w] != 0) {
      const int bit = std::countr_zero(awake_[w]);
      awake_[w] &= awake_[w] - 1;
      cursor_ = static_cast<int>(w * 64) + bit;
      StepBasket(scene, cursor_, elapsedSeconds, clock);
    }
  }
  cursor_ = -1;
  std::swap(awake_, awakeNext_);  // every bit of the old set was taken, so the new next is empty
  lastTickBaskets_ = scene.baskets.size();

  runningStatesChanged_ = MakeRunningStatesEffective(scene);
  scene.lastStepTick = now;
}

// A line that is stopped, or does not hold the basket's centre, leaves the basket where it is
// and changes nothing, so only the active lines holding it need a step: in list order, each
// from the position the step before stored, as the literal tick offers every line in turn. The
// first step of a basket in the grid reads its gathered neighbourhood; any further step (a
// basket at a junction, or on two lines) asks the index.
void MotionEngine::StepBasket(Scene& scene, int basket, double elapsedSeconds, const Clock& clock) {
  Unregister(basket);
  Basket& moving = scene.baskets[static_cast<std::size_t>(basket)];
  const Basket before = moving;
  const Point3& start = before.position;
  const int startCell = index_.CellOfBasket(basket);
  const bool inGrid = index_.IsInGrid(basket);
  StepRecord record;
  bool stepped = false;  // a step changed the position
  const auto step = [&](int line, auto& lookups) {
    const Point3 current = moving.position;
    moving.position = StepLine(scene, line, current, elapsedSeconds, clock, record, lookups);
    if (!SameBits(moving.position, current)) {
      // Its size is what it was: a basket in the grid stays in it unless it leaves its extent.
      if (!index_.IsInGrid(basket) || !index_.MovedWithinGrid(moving, basket)) index_.BasketMoved(scene, basket);
      stepped = true;
    }
    // Of two baskets at one point the later one keeps the pause state of both.
    if (record.pauseOwner >= 0) {
      if (record.pauseOwner != basket) Commit(scene, record.pauseOwner);
      record.pauseOwner = -1;
    }
  };
  // The next line from index from holding the basket where it stands now.
  const auto nextLine = [&](int from) {
    return index_.IsInGrid(basket) ? index_.NextActiveLineHoldingAt(index_.CellOfBasket(basket), moving.position, from)
                                   : index_.NextActiveLineHolding(moving.position, from);
  };

  int line = nextLine(0);
  NeighbourhoodLookups neighbourhood(index_, scene, basket);
  const bool near = line >= 0 && inGrid && neighbourhood.Gather(start, stepLimit_);
  if (near) {
    step(line, neighbourhood);
    // Where the line stepped is the only one of the basket's cell, no later line holds it.
    const int cell = index_.CellOfBasket(basket);
    line = index_.IsCellIndexInGrid(cell) && index_.IsOnlyLineOf(cell, line) ? -1 : nextLine(line + 1);
  }
  IndexLookups lookups(index_, scene);
  for (; line >= 0; line = nextLine(line + 1)) step(line, lookups);

  const bool moved = !SameBits(moving.position, start);
  CommitStep(scene, basket, before, startCell, moved, near ? &neighbourhood.hints() : nullptr);
  BasketOutcome& outcome = registrations_[static_cast<std::size_t>(basket)].outcome;
  stepped_.push_back(basket);
  if (moved) {
    outcome = BasketOutcome::kMoved;
    moved_.push_back(basket);
  } else {
    outcome = record.refused ? BasketOutcome::kHeld : BasketOutcome::kStill;
  }
  if (!stepped && !record.pauseRule && !record.unsleepable && inGrid) {
    Sleep(basket, record);
  } else {
    SetBit(awakeNext_, basket);
  }
}

// The line step of reference::StepLine for a line that is active and holds position, with the
// index's copy of the line giving its points and lookups the baskets.
template <class Lookups>
Point3 MotionEngine::StepLine(Scene& scene, int lineIndex, const Point3& position, double elapsedSeconds,
                              const Clock& clock, StepRecord& record, Lookups& lookups) {
  const SceneIndex::LineMotion& line = index_.Motion(lineIndex);
  const SceneIndex::BasketsAt at = lookups.BasketsAt(position);
  if (IsHeldBeforeSuccessor(scene, line, position, at.found, record)) {
    record.refused = true;
    return position;
  }

  // A line whose start equals its end has no direction to move along.
  if (line.length == 0.0) return position;

  record.travelled = true;
  // Travel (StepArithmetic.h), with the line's direction and length as the index keeps them.
  const double factor = elapsedSeconds * line.speed / line.length;
  const Point3& direction = index_.Shape(lineIndex).direction;
  const Point3 proposed{position.x + direction.x * factor, position.y + direction.y * factor,
                        position.z + direction.z * factor};
  if (!index_.HoldsPoint(lineIndex, proposed)) return StopPoint(line.speed, index_.Shape(lineIndex).start, line.end);

  if (line.pauseTime > 0.0 && at.found >= 0 && IsBetween(position, proposed, line.pause)) {
    record.pauseRule = true;
    record.pauseOwner = at.found;
    return StepAtPausePoint(scene, line, scene.baskets[static_cast<std::size_t>(at.found)], at.mover, proposed,
                            clock, record);
  }
  if (at.mover < 0) {  // IsBlocked finds no moving basket: nothing is in the way
    record.unblocked = true;
    return proposed;
  }
  // The obstacles of a moving basket outside the grid may stand anywhere.
  if (!index_.IsInGrid(at.mover)) record.unsleepable = true;
  const int blocker = lookups.Blocker(at.mover, position, proposed);
  if (blocker < 0) {
    record.unblocked = true;
    return proposed;
  }
  record.refused = true;
  if (record.blocker < 0) {
    record.blocker = blocker;
  } else if (record.blocker != blocker) {
    record.unsleepable = true;  // one blocker is remembered
  }
  return position;
}

// The gating of reference::StepLine, its tests ordered cheapest first (all are pure).
bool MotionEngine::IsHeldBeforeSuccessor(const Scene& scene, const SceneIndex::LineMotion& line, const Point3& position,
                                         int basket, StepRecord& record) const {
  if (basket < 0) return false;
  const Basket& standing = scene.baskets[static_cast<std::size_t>(basket)];
  // HalfSize(standing) > Distance(line.end, standing.position), written out; the square root
  // decides only a squared distance within a relative 1e-15 of the squared half size (see
  // SquaredLengthBounds in SceneIndex.cpp for why the bounds are safe).
  const Point3 offset{line.end.x - standing.position.x, line.end.y - standing.position.y,
                      line.end.z - standing.position.z};
  const double half = HalfSize(standing);
  const double squared = offset.x * offset.x + offset.y * offset.y + offset.z * offset.z;
  const double halfSquared = half * half;
  // (A negative or not-a-number size is never greater than a distance: the square root decides.)
  const bool boundsHold = half > 0.0 && halfSquared > 1e-290 && halfSquared < 1e290;
  if (boundsHold && squared > halfSquared * (1.0 + 1e-15)) return false;
  if (!(boundsHold && squared < halfSquared * (1.0 - 1e-15)) && !(half > std::sqrt(squared))) return false;
  const int successor = index_.FindSuccessorLine(position);
  if (successor < 0) return false;
  if (index_.Motion(successor).onlyOne != 1) return false;
  record.gatedBy = successor;
  const SuccessorState state = index_.ClassifySuccessor(scene, position, successor);
  return state == kSuccessorEndCovered || state == kSuccessorOccupied;
}

Point3 MotionEngine::StepAtPausePoint(Scene& scene, const SceneIndex::LineMotion& line, Basket& basket, int mover,
                                      const Point3& proposed, const Clock& clock, StepRecord& record) const {
  if (basket.pauseStart == 0) {
    basket.pauseStart = clock.ProcessClock();
    return line.pause;
  }
  if (SecondsSince(basket.pauseStart, clock.ProcessClock()) <= line.pauseTime) return line.pause;
  basket.pauseStart = 0;
  if (mover >= 0 && index_.FindBlocker(scene, mover, proposed) >= 0) {
    record.refused = true;
    return line.pause;
  }
  return proposed;
}

// ---- what the report reads -------------------------------------------------------------------

// A list of lines of another length than the index knows is answered literally, so that the
// answer is always an index into it.
int MotionEngine::FirstLineHolding(const Scene& scene, const Point3& point) const {
  if (prepared_ && index_.LineCount() == scene.lines.size()) return index_.FirstLineHolding(point);
  return FindLineHolding(scene, point);
}

BasketOutcome MotionEngine::LastOutcome(int basket) const {
  if (basket < 0 || static_cast<std::size_t>(basket) >= std::min(lastTickBaskets_, registrations_.size())) {
    return BasketOutcome::kStill;
  }
  const BasketOutcome outcome = registrations_[static_cast<std::size_t>(basket)].outcome;
  if (outcome == BasketOutcome::kMoved) return outcome;
  if (copies_[static_cast<std::size_t>(basket)].pauseStart != 0) return BasketOutcome::kWaiting;
  return outcome;
}

}  // namespace kelo
