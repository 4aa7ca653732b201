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

// A basket whose step is longer than this many cells, on x or on y, is never left asleep: the
// neighbourhood a change has to search for sleepers to wake grows with the longest step.
constexpr double kStepLimitInCells = 4.0;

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
      WakeAround(scene.baskets[i]);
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
  watchLine_.assign(count, -1);
  watchNext_.assign(count, -1);
  watchPrevious_.assign(count, -1);
  watchers_ = 0;
  outcomes_.assign(count, BasketOutcome::kStill);
  moved_.clear();
  moved_.reserve(count);
  prepared_ = true;
  WakeAll();
}

void MotionEngine::GrowPerBasket(std::size_t count) {
  awake_.resize(Words(count), 0);
  awakeNext_.resize(Words(count), 0);
  travelled_.resize(Words(count), 0);
  watchLine_.resize(count, -1);
  watchNext_.resize(count, -1);
  watchPrevious_.resize(count, -1);
  outcomes_.resize(count, BasketOutcome::kStill);
  copies_.reserve(count);
  moved_.reserve(count);
}

// ---- waking ----------------------------------------------------------------------------------

void MotionEngine::Commit(const Scene& scene, int basket) {
  const Basket& now = scene.baskets[static_cast<std::size_t>(basket)];
  Basket& copy = copies_[static_cast<std::size_t>(basket)];
  if (SameRecord(now, copy)) return;
  Wake(basket);
  WakeAround(copy);
  index_.BasketMoved(scene, basket);
  WakeAround(now);
  copy = now;
}

// Whom a basket standing as given may concern: a sleeping basket's steps looked at baskets
// within kEpsilon of it (the basket at its point), exactly at it (the moving basket of the
// collision test), and within the two half sizes of its proposed position (obstacles), which
// is at most one step away; and, for the gating, at baskets on or covering the ends of the
// next line. A basket outside the grid may concern anyone.
void MotionEngine::WakeAround(const Basket& state) {
  if (!index_.FitsGrid(state)) {
    WakeAll();
    return;
  }
  const Point3& p = state.position;
  const double magnitude = SceneIndex::Magnitude(p);
  const double half = HalfSize(state);
  const double reach =
      SceneIndex::Widen(half + index_.LargestHalfSize() + stepLimit_ + kEpsilon, magnitude);
  index_.ForEachGridBasketNear(p.x, p.y, p.x, p.y, reach, [&](int b) { Wake(b); });
  if (watchers_ == 0) return;
  // A basket lies on a line only inside the line's cells, and covers a line's end only within
  // its half size of it.
  const double cover = SceneIndex::Widen(half, magnitude);
  index_.ForEachFiledLineNear(p.x, p.y, p.x, p.y, cover, [&](int line) {
    if (watchHead_[static_cast<std::size_t>(line)] >= 0) WakeWatchers(line);
  });
  for (const int line : index_.EverywhereLines()) {
    if (watchHead_[static_cast<std::size_t>(line)] >= 0) WakeWatchers(line);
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
    const int next = watchNext_[static_cast<std::size_t>(b)];
    watchLine_[static_cast<std::size_t>(b)] = -1;
    --watchers_;
    Wake(b);
    b = next;
  }
  head = -1;
}

void MotionEngine::Watch(int basket, int line) {
  const auto b = static_cast<std::size_t>(basket);
  int& head = watchHead_[static_cast<std::size_t>(line)];
  watchLine_[b] = line;
  watchPrevious_[b] = -1;
  watchNext_[b] = head;
  if (head >= 0) watchPrevious_[static_cast<std::size_t>(head)] = basket;
  head = basket;
  ++watchers_;
}

void MotionEngine::Unwatch(int basket) {
  const auto b = static_cast<std::size_t>(basket);
  const int line = watchLine_[b];
  if (line < 0) return;
  const int previous = watchPrevious_[b];
  const int next = watchNext_[b];
  if (previous >= 0) {
    watchNext_[static_cast<std::size_t>(previous)] = next;
  } else {
    watchHead_[static_cast<std::size_t>(line)] = next;
  }
  if (next >= 0) watchPrevious_[static_cast<std::size_t>(next)] = previous;
  watchLine_[b] = -1;
  --watchers_;
}

void MotionEngine::Sleep(int basket, const StepRecord& record) {
  if (record.gatedBy >= 0) Watch(basket, record.gatedBy);
  if (record.travelled) {
    SetBit(travelled_, basket);
  } else {
    ClearBit(travelled_, basket);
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
  // It changes only with the time, the lines' speeds or the grid, each of which has woken every
  // basket whose sleep relied on it.
  stepLimit_ = std::min(elapsedSeconds * index_.LargestSpeed() * (1.0 + 1e-6), kStepLimitInCells * index_.CellSize());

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
  Unwatch(basket);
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
  if (moved) {
    outcomes_[static_cast<std::size_t>(basket)] = BasketOutcome::kMoved;
    moved_.push_back(basket);
  } else {
    outcomes_[static_cast<std::size_t>(basket)] = record.refused ? BasketOutcome::kHeld : BasketOutcome::kStill;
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
  const int basket = index_.FindBasketAt(scene, position);
  if (IsHeldBeforeSuccessor(scene, line, position, basket, record)) {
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

  if (line.pauseTime > 0.0 && basket >= 0 && IsBetween(position, proposed, line.pause)) {
    record.pauseRule = true;
    record.pauseOwner = basket;
    return StepAtPausePoint(scene, line, scene.baskets[static_cast<std::size_t>(basket)], position, proposed, clock,
                            record);
  }
  // A sleeping basket is woken by changes within one step of it; longer steps keep it awake.
  const double step = std::max(std::fabs(proposed.x - position.x), std::fabs(proposed.y - position.y));
  if (!(step <= stepLimit_)) record.unsleepable = true;
  bool moverInGrid = true;
  const bool blocked = index_.IsBlocked(scene, position, proposed, &moverInGrid);
  // The obstacles of a moving basket outside the grid may stand anywhere.
  if (!moverInGrid) record.unsleepable = true;
  if (blocked) {
    record.refused = true;
    return position;
  }
  return proposed;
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

Point3 MotionEngine::StepAtPausePoint(Scene& scene, const SceneIndex::LineData& line, Basket& basket,
                                      const Point3& position, const Point3& proposed, const Clock& clock,
                                      StepRecord& record) const {
  if (basket.pauseStart == 0) {
    basket.pauseStart = clock.ProcessClock();
    return line.pause;
  }
  if (SecondsSince(basket.pauseStart, clock.ProcessClock()) <= line.pauseTime) return line.pause;
  basket.pauseStart = 0;
  if (index_.IsBlocked(scene, position, proposed)) {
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
  if (basket < 0 || static_cast<std::size_t>(basket) >= std::min(lastTickBaskets_, outcomes_.size())) {
    return BasketOutcome::kStill;
  }
  const BasketOutcome outcome = outcomes_[static_cast<std::size_t>(basket)];
  if (outcome == BasketOutcome::kMoved) return outcome;
  if (copies_[static_cast<std::size_t>(basket)].pauseStart != 0) return BasketOutcome::kWaiting;
  return outcome;
}

}  // namespace kelo
