#include "motion/MotionEngine.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <utility>

#include "motion/Geometry.h"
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

}  // namespace

// ---- keeping up with the scene ---------------------------------------------------------------

void MotionEngine::Prepare(const Scene& scene) { Synchronize(scene); }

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
      Wake(basket);
      WakeAround(scene, scene.baskets[i], scene.baskets[i]);
    }
  }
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
  unblockedSleepers_ = 0;
  registrations_.assign(count, Registration{});
  links_.assign(count, Links{});
  moved_.clear();
  moved_.reserve(count);
  prepared_ = true;
  WakeAll();
}

void MotionEngine::GrowPerBasket(std::size_t count) {
  awake_.resize(Words(count), 0);
  awakeNext_.resize(Words(count), 0);
  travelled_.resize(Words(count), 0);
  registrations_.resize(count);
  links_.resize(count);
  copies_.reserve(count);
  moved_.reserve(count);
}

// ---- waking ----------------------------------------------------------------------------------

void MotionEngine::Commit(const Scene& scene, int basket) {
  const Basket& now = scene.baskets[static_cast<std::size_t>(basket)];
  Basket& copy = copies_[static_cast<std::size_t>(basket)];
  if (SameRecord(now, copy)) return;
  Wake(basket);
  WakeBlockedBy(basket);
  index_.BasketMoved(scene, basket);
  WakeAround(scene, copy, now);
  copy = now;
}

// The sleeping baskets a basket that stood as was and stands as now may concern, besides those
// it blocked. A basket outside the grid may concern anyone.
void MotionEngine::WakeAround(const Scene& scene, const Basket& was, const Basket& now) {
  if (!index_.FitsGrid(was) || !index_.FitsGrid(now)) {
    WakeAll();
    return;
  }
  // A step is usually far shorter than a cell; a basket put elsewhere is looked for twice.
  const double cell = index_.CellSize();
  if (std::fabs(was.position.x - now.position.x) > cell || std::fabs(was.position.y - now.position.y) > cell) {
    WakeNear(scene, was, was);
    WakeNear(scene, now, now);
  } else {
    WakeNear(scene, was, now);
  }
}

// Around the box from was to now: the sleepers within kEpsilon of either (the basket at their
// point, their moving basket); the unblocked sleepers within the two half sizes (a new
// obstacle); and those gated in front of a line either lies on or covers an end of.
void MotionEngine::WakeNear(const Scene& scene, const Basket& was, const Basket& now) {
  const Point3& a = was.position;
  const Point3& b = now.position;
  const double x0 = std::min(a.x, b.x);
  const double y0 = std::min(a.y, b.y);
  const double x1 = std::max(a.x, b.x);
  const double y1 = std::max(a.y, b.y);
  const double magnitude = std::max(SceneIndex::Magnitude(a), SceneIndex::Magnitude(b));
  const double near = SceneIndex::Widen(kEpsilon, magnitude);
  index_.ForEachGridBasketNear(x0, y0, x1, y1, near, [&](int s) {
    const Point3& p = scene.baskets[static_cast<std::size_t>(s)].position;
    if ((std::fabs(p.x - a.x) <= near && std::fabs(p.y - a.y) <= near) ||
        (std::fabs(p.x - b.x) <= near && std::fabs(p.y - b.y) <= near)) {
      Wake(s);
    }
  });
  const double half = std::max(HalfSize(was), HalfSize(now));
  if (unblockedSleepers_ > 0) {
    const double reach = SceneIndex::Widen(half + index_.LargestHalfSize() + kEpsilon, magnitude);
    index_.ForEachGridBasketNear(x0, y0, x1, y1, reach, [&](int s) {
      if (registrations_[static_cast<std::size_t>(s)].unblocked != 0) Wake(s);
    });
  }
  if (watchers_ > 0) {
    // A basket lies on a line only inside the line's cells, and covers a line's end only
    // within its half size of it.
    index_.ForEachFiledLineNear(x0, y0, x1, y1, SceneIndex::Widen(half, magnitude), [&](int line) {
      if (watchHead_[static_cast<std::size_t>(line)] >= 0) WakeWatchers(line);
    });
    for (const int line : index_.EverywhereLines()) {
      if (watchHead_[static_cast<std::size_t>(line)] >= 0) WakeWatchers(line);
    }
  }
}

// A basket after the one being stepped is stepped in this tick; the others in the next.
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
    const int next = links_[static_cast<std::size_t>(b)].watchNext;
    registrations_[static_cast<std::size_t>(b)].watchLine = -1;
    --watchers_;
    Wake(b);
    b = next;
  }
  head = -1;
}

void MotionEngine::WakeBlockedBy(int basket) {
  int& head = links_[static_cast<std::size_t>(basket)].blockedHead;
  for (int b = head; b >= 0;) {
    const int next = links_[static_cast<std::size_t>(b)].blockedNext;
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
    registration.watchLine = record.gatedBy;
    links_[b].watchPrevious = -1;
    links_[b].watchNext = head;
    if (head >= 0) links_[static_cast<std::size_t>(head)].watchPrevious = basket;
    head = basket;
    ++watchers_;
  }
  if (record.blocker >= 0) {
    int& head = links_[static_cast<std::size_t>(record.blocker)].blockedHead;
    registration.blockedBy = record.blocker;
    links_[b].blockedPrevious = -1;
    links_[b].blockedNext = head;
    if (head >= 0) links_[static_cast<std::size_t>(head)].blockedPrevious = basket;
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
  Links& links = links_[b];
  if (registration.watchLine >= 0) {
    if (links.watchPrevious >= 0) {
      links_[static_cast<std::size_t>(links.watchPrevious)].watchNext = links.watchNext;
    } else {
      watchHead_[static_cast<std::size_t>(registration.watchLine)] = links.watchNext;
    }
    if (links.watchNext >= 0) links_[static_cast<std::size_t>(links.watchNext)].watchPrevious = links.watchPrevious;
    registration.watchLine = -1;
    --watchers_;
  }
  if (registration.blockedBy >= 0) {
    if (links.blockedPrevious >= 0) {
      links_[static_cast<std::size_t>(links.blockedPrevious)].blockedNext = links.blockedNext;
    } else {
      links_[static_cast<std::size_t>(registration.blockedBy)].blockedHead = links.blockedNext;
    }
    if (links.blockedNext >= 0) links_[static_cast<std::size_t>(links.blockedNext)].blockedPrevious = links.blockedPrevious;
    registration.blockedBy = -1;
  }
  if (registration.unblocked != 0) {
    registration.unblocked = 0;
    --unblockedSleepers_;
  }
}

// ---- the tick --------------------------------------------------------------------------------

void MotionEngine::StepScene(Scene& scene, const Clock& clock) {
  const uint32_t now = clock.TickCount();
  if (scene.baskets.empty()) {
    scene.lastStepTick = now;
    moved_.clear();
    lastTickBaskets_ = 0;
    return;
  }
  const double elapsedSeconds = ElapsedSeconds(scene.lastStepTick, now);
  Synchronize(scene);
  // A step that travelled depends on the elapsed time.
  if (std::memcmp(&elapsedSeconds, &lastElapsed_, sizeof(double)) != 0) {
    for (std::size_t w = 0; w < awake_.size(); ++w) awake_[w] |= travelled_[w];
    lastElapsed_ = elapsedSeconds;
  }

  moved_.clear();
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

  MakeRunningStatesEffective(scene);
  scene.lastStepTick = now;
}

// A line that is stopped, or does not hold the basket's centre, leaves the basket where it is
// and changes nothing, so only the active lines holding it need a step: in list order, each
// from the position the step before stored, as the literal tick offers every line in turn.
void MotionEngine::StepBasket(Scene& scene, int basket, double elapsedSeconds, const Clock& clock) {
  Unregister(basket);
  Basket& moving = scene.baskets[static_cast<std::size_t>(basket)];
  const Point3 start = moving.position;
  StepRecord record;
  bool stepped = false;  // a step changed the position
  for (int line = index_.NextActiveLineHolding(moving.position, 0); line >= 0;
       line = index_.NextActiveLineHolding(moving.position, line + 1)) {
    const Point3 current = moving.position;
    moving.position = StepLine(scene, line, current, elapsedSeconds, clock, record);
    if (!SameBits(moving.position, current)) {
      index_.BasketMoved(scene, basket);
      stepped = true;
    }
    // Of two baskets at one point the later one keeps the pause state of both.
    if (record.pauseOwner >= 0) {
      if (record.pauseOwner != basket) Commit(scene, record.pauseOwner);
      record.pauseOwner = -1;
    }
  }

  const bool moved = !SameBits(moving.position, start);
  Commit(scene, basket);
  BasketOutcome& outcome = registrations_[static_cast<std::size_t>(basket)].outcome;
  if (moved) {
    outcome = BasketOutcome::kMoved;
    moved_.push_back(basket);
  } else {
    outcome = record.refused ? BasketOutcome::kHeld : BasketOutcome::kStill;
  }
  if (!stepped && !record.pauseRule && !record.unsleepable && index_.IsInGrid(basket)) {
    Sleep(basket, record);
  } else {
    SetBit(awakeNext_, basket);
  }
}

// The line step of reference::StepLine for a line that is active and holds position, with the
// index answering the predicates and the index's copy of the line giving its points.
Point3 MotionEngine::StepLine(Scene& scene, int lineIndex, const Point3& position, double elapsedSeconds,
                              const Clock& clock, StepRecord& record) {
  const SceneIndex::LineData& line = index_.Line(lineIndex);
  const SceneIndex::BasketsAt at = index_.FindBasketsAt(scene, position);
  if (IsHeldBeforeSuccessor(scene, line, position, at.found, record)) {
    record.refused = true;
    return position;
  }

  // A line whose start equals its end has no direction to move along.
  if (line.length == 0.0) return position;

  record.travelled = true;
  // Travel (StepArithmetic.h), with the line's direction and length as the index keeps them.
  const double factor = elapsedSeconds * line.speed / line.length;
  const Point3 proposed{position.x + line.direction.x * factor, position.y + line.direction.y * factor,
                        position.z + line.direction.z * factor};
  if (!HoldsPoint(line, proposed)) return line.end;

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
  const int blocker = index_.FindBlocker(scene, at.mover, proposed);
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
bool MotionEngine::IsHeldBeforeSuccessor(const Scene& scene, const SceneIndex::LineData& line, const Point3& position,
                                         int basket, StepRecord& record) const {
  if (basket < 0) return false;
  const Basket& standing = scene.baskets[static_cast<std::size_t>(basket)];
  if (!(HalfSize(standing) > Distance(line.end, standing.position))) return false;
  const int successor = index_.FindSuccessorLine(position);
  if (successor < 0) return false;
  if (index_.Line(successor).onlyOne != 1) return false;
  record.gatedBy = successor;
  const SuccessorState state = index_.ClassifySuccessor(scene, position, successor);
  return state == kSuccessorEndCovered || state == kSuccessorOccupied;
}

Point3 MotionEngine::StepAtPausePoint(Scene& scene, const SceneIndex::LineData& line, Basket& basket, int mover,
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

int MotionEngine::HoldingLine(const Scene& scene, const Point3& point) const {
  if (prepared_) return index_.FirstLineHolding(point);
  for (std::size_t i = 0; i < scene.lines.size(); ++i) {
    if (IsOnLine(scene.lines[i], point)) return static_cast<int>(i);
  }
  return -1;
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
