/*
 * Drives one scene through the reference tick and through the motion engine and reports the first
 * difference as a gtest failure. The random helpers draw lines and baskets from a seeded
 * generator, and EngineTwin copies a start scene twice and steps both copies on one shared clock.
 * Edits between ticks must reach both copies and also the vectors EngineTwin keeps by basket
 * index, or later comparisons pair up different baskets. Each tick saves the old positions, steps
 * both copies, compares the scenes, and then checks the engine's lanes, outcomes, moved list and
 * odometers against values worked out here.
 */
#include "tests/motion/EngineTwin.h"

#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "motion/Geometry.h"
#include "motion/LiteralPredicates.h"
#include "motion/reference/Tick.h"

namespace kelo::test {

namespace {

// Hexadecimal floats show a double exactly, so two positions that differ in the last bit also
// print differently.
std::string Hex(const Point3& p) {
  char text[160];
  std::snprintf(text, sizeof text, "(%a, %a, %a)", p.x, p.y, p.z);
  return text;
}

}  // namespace

// Comparing bytes tells 0.0 from -0.0, which == would call equal.
bool SameBits(double a, double b) { return (std::isnan(a) && std::isnan(b)) || std::memcmp(&a, &b, sizeof a) == 0; }

bool SameBits(const Point3& a, const Point3& b) { return SameBits(a.x, b.x) && SameBits(a.y, b.y) && SameBits(a.z, b.z); }

::testing::AssertionResult SameState(const Scene& expected, const Scene& actual) {
  // Sizes are compared before elements, so indexing the second list stays in range.
  if (expected.baskets.size() != actual.baskets.size()) return ::testing::AssertionFailure() << "basket counts differ";
  for (std::size_t i = 0; i < expected.baskets.size(); ++i) {
    const Basket& e = expected.baskets[i];
    const Basket& a = actual.baskets[i];
    if (!SameBits(e.position, a.position) || e.pauseStart != a.pauseStart) {
      return ::testing::AssertionFailure() << "basket " << i << ": reference " << Hex(e.position) << " pause "
                                           << e.pauseStart << ", engine " << Hex(a.position) << " pause "
                                           << a.pauseStart;
    }
  }
  if (expected.lines.size() != actual.lines.size()) return ::testing::AssertionFailure() << "line counts differ";
  for (std::size_t i = 0; i < expected.lines.size(); ++i) {
    if (expected.lines[i].active != actual.lines[i].active) {
      return ::testing::AssertionFailure() << "line " << i << " active differs";
    }
  }
  if (expected.lastStepTick != actual.lastStepTick) return ::testing::AssertionFailure() << "lastStepTick differs";
  return ::testing::AssertionSuccess();
}

void AppendBasket(Scene& scene, const Basket& basket) {
  scene.baskets.push_back(basket);
  scene.lastDrawn.push_back(basket.position);
}

// x and y are whole numbers from 0 to extent - 1, so extent must be positive. The braces fix the
// order of the draws as x, y, z, which keeps a seed repeatable.
Point3 RandomLatticePoint(std::mt19937& random, int extent) {
  const auto coordinate = [&] { return static_cast<double>(random() % static_cast<unsigned>(extent)); };
  return {coordinate(), coordinate(), random() % 8 == 0 ? 0.5 : 0.0};
}

// The order and number of draws are part of what a seed means: one draw more or less here changes
// the rest of that seed's scene.
ConveyorLine RandomLine(std::mt19937& random, const std::vector<ConveyorLine>& earlier, int extent) {
  ConveyorLine line;
  line.active = line.running = random() % 8 == 0 ? 0 : 1;
  line.onlyOne = random() % 3 == 0 ? 1 : 0;
  const double speeds[] = {0.5, 1.0, 2.0, 3.7, -1.0, -0.25, 0.0, 0.3};
  line.speed = Pick(random, speeds);
  // Junctions, fans, overlaps: start where an earlier line starts or ends, or on its middle.
  Point3 from = RandomLatticePoint(random, extent);
  // With earlier lines present, two draws in three enter the switch and three of its four cases
  // move the start, so about half of the lines begin on an earlier one.
  if (!earlier.empty() && random() % 3 != 0) {
    const ConveyorLine& other = earlier[random() % earlier.size()];
    switch (random() % 4) {
      case 0: from = EndPoint(other); break;
      case 1: from = StartPoint(other); break;
      case 2: from = {(StartPoint(other).x + EndPoint(other).x) / 2, (StartPoint(other).y + EndPoint(other).y) / 2,
                      StartPoint(other).z};
              break;
      default: break;
    }
  }
  Point3 to = RandomLatticePoint(random, extent);
  if (random() % 12 == 0) to = from;  // zero length
  // Mostly at the origin; some lines are offset, so their points are sums as in a real file.
  if (random() % 4 == 0) {
    // The offset is taken off both ends again, so the line keeps its place: x = 3 is stored as
    // 2.75 and 0.25 + 2.75 gives 3. Both offsets are exact in binary, so junctions stay exact.
    line.position = {0.25, 0.5, 0.0};
    from = {from.x - 0.25, from.y - 0.5, from.z};
    to = {to.x - 0.25, to.y - 0.5, to.z};
  }
  line.start = from;
  line.end = to;
  // Runs after the offset, because the pause position is relative to the line's position just as
  // start and end are.
  if (random() % 3 == 0) {
    switch (random() % 4) {
      case 0: line.pausePosition = line.start; break;
      case 1: line.pausePosition = line.end; break;
      case 2: line.pausePosition = {(from.x + to.x) / 2, (from.y + to.y) / 2, (from.z + to.z) / 2}; break;
      default: line.pausePosition = {from.x + 0.3, from.y + 0.7, from.z}; break;  // off the line, mostly
    }
    const double times[] = {0.1, 0.25, 1.0, 0.0, -1.0};
    line.pauseTime = Pick(random, times);
  }
  return line;
}

// With baskets and lines present, one draw in six reuses a basket's point, three in six pick a
// place on a line and two in six a lattice point. A draw of 0 with no baskets yet falls through to
// the line case.
Basket RandomBasket(std::mt19937& random, const Scene& scene, int extent) {
  Basket basket;
  const double sizes[] = {0.2, 0.4, 0.4, 1.0, 0.05, 0.0, 1.5};
  basket.size = Pick(random, sizes);
  basket.id = static_cast<int32_t>(1 + random() % 4);  // equal ids are common
  const unsigned where = random() % 6;
  if (where == 0 && !scene.baskets.empty()) {
    basket.position = scene.baskets[random() % scene.baskets.size()].position;  // the same point
  } else if (where <= 3 && !scene.lines.empty()) {
    const ConveyorLine& line = scene.lines[random() % scene.lines.size()];
    const double fractions[] = {0.0, 0.25, 0.5, 0.9, 1.0};
    const double f = random() % 2 == 0 ? Pick(random, fractions) : std::uniform_real_distribution<>(0, 1)(random);
    const Point3 s = StartPoint(line);
    const Point3 d = Direction(line);
    basket.position = {s.x + d.x * f, s.y + d.y * f, s.z + d.z * f};
  } else {
    basket.position = RandomLatticePoint(random, extent);
  }
  return basket;
}

EngineTwin::EngineTwin(const Scene& start, uint32_t tickCountMs, int32_t processClockMs)
    : reference_(start), engineScene_(start), clock_(tickCountMs, processClockMs) {}

namespace {

// Compacts the list in place in one pass: a, b, c, d with indices 1 and 3 leaves a, c. Indices
// must ascend without repeats, since one that is already passed never matches and blocks those
// after it. Indices beyond the list are ignored.
template <class T>
void EraseAscending(std::vector<T>& list, const std::vector<int>& ascending) {
  std::size_t write = 0;
  std::size_t next = 0;
  for (std::size_t read = 0; read < list.size(); ++read) {
    if (next < ascending.size() && static_cast<std::size_t>(ascending[next]) == read) {
      ++next;
      continue;
    }
    list[write++] = list[read];
  }
  list.resize(write);
}

}  // namespace

// The engine is told last, when its scene already has the shorter list. stillFor_ and travelled_
// may lack baskets appended since the last tick; those indices lie past their ends and remove
// nothing.
void EngineTwin::RemoveBaskets(const std::vector<int>& ascending) {
  for (Scene* scene : {&reference_, &engineScene_}) {
    EraseAscending(scene->baskets, ascending);
    EraseAscending(scene->lastDrawn, ascending);
  }
  if (stillFor_.size() > 0) EraseAscending(stillFor_, ascending);
  EraseAscending(travelled_, ascending);
  engine_.BasketsRemoved(engineScene_, ascending);
}

// The engine gets just the count, so the new baskets must already stand at the end of its scene.
// The per-basket vectors grow in the next Tick.
void EngineTwin::AppendBaskets(const std::vector<Basket>& baskets) {
  for (const Basket& basket : baskets) {
    AppendBasket(reference_, basket);
    AppendBasket(engineScene_, basket);
  }
  engine_.BasketsAppended(engineScene_, baskets.size());
}

::testing::AssertionResult EngineTwin::Tick(uint32_t intervalMs, MotionEngine::SceneChanges changes) {
  // Stepping overwrites the positions, so they are saved first; moves and distances below are
  // measured from them.
  before_.clear();
  for (const Basket& basket : reference_.baskets) before_.push_back(basket.position);
  clock_.Advance(intervalMs);
  // The engine keeps the odometers for seven ticks, then not for seven, and so on (each time
  // from 0), so that both of its loops meet every case, the edits between ticks among them.
  constexpr int64_t kOdometersSpell = 7;
  // Ticks 0 to 6 run with odometers on, 7 to 13 off, and 14 turns them on again. Clearing
  // travelled_ restarts the literal sums together with the engine's.
  if (ticks_ % kOdometersSpell == 0) {
    odometers_ = ticks_ / kOdometersSpell % 2 == 0 ? MotionEngine::Odometers::kOn : MotionEngine::Odometers::kOff;
    engine_.KeepOdometers(odometers_);
    travelled_.clear();
  }
  ++ticks_;
  reference::StepScene(reference_, clock_);
  engine_.StepScene(engineScene_, clock_, changes);
  ::testing::AssertionResult same = SameState(reference_, engineScene_);
  // Later checks rely on equal scenes, and the counters stay untouched after a mismatch.
  if (!same) return same;

  // The lane the engine keeps for each basket is the line the literal scan finds.
  for (std::size_t i = 0; i < engineScene_.baskets.size(); ++i) {
    const int kept = engine_.LineHolding(engineScene_, static_cast<int>(i));
    const int literal = FindLineHolding(engineScene_, engineScene_.baskets[i].position);
    if (kept != literal) {
      return ::testing::AssertionFailure() << "basket " << i << " is kept on line " << kept << ", held first by " << literal;
    }
  }

  // Every basket's outcome says what the reference tick did with it: moved exactly when its
  // position changed (and then listed among the moved baskets), waiting when it stands with a
  // pause begun.
  const std::span<const int> moved = engine_.MovedBaskets();
  std::size_t listed = 0;
  for (std::size_t i = 0; i < before_.size() && i < reference_.baskets.size(); ++i) {
    const Basket& basket = reference_.baskets[i];
    const BasketOutcome outcome = engine_.LastOutcome(static_cast<int>(i));
    const bool changed = !SameBits(before_[i], basket.position);
    if (changed != (outcome == BasketOutcome::kMoved)) {
      return ::testing::AssertionFailure() << "basket " << i << " has outcome " << static_cast<int>(outcome)
                                           << (changed ? " but moved" : " but stood");
    }
    // Held and still are not told apart here; a standing basket without a pause merely must not be
    // reported as waiting.
    if (!changed && (basket.pauseStart != 0) != (outcome == BasketOutcome::kWaiting)) {
      return ::testing::AssertionFailure() << "basket " << i << " has outcome " << static_cast<int>(outcome)
                                           << " with pause state " << basket.pauseStart;
    }
    // Each changed basket consumes one entry of the list, so baskets 0 and 2 moving requires
    // exactly 0, 2 in that order. The size test comes first to keep the index in range.
    if (changed && (listed >= moved.size() || moved[listed++] != static_cast<int>(i))) {
      return ::testing::AssertionFailure() << "basket " << i << " moved but is not listed in order";
    }
  }
  // Entries left over, such as a 3 after 0, 2, belong to baskets that stood.
  if (listed != moved.size()) return ::testing::AssertionFailure() << "a basket listed as moved did not move";

  // Each odometer is the literal sum of the distances from before each tick to after it.
  const std::span<const double> told = engine_.Travelled();
  // Baskets appended since the last tick start at 0. With odometers off travelled_ stays empty, so
  // the engine must report none.
  if (odometers_ == MotionEngine::Odometers::kOn) {
    travelled_.resize(reference_.baskets.size(), 0.0);
    for (const int b : moved) {
      const auto i = static_cast<std::size_t>(b);
      travelled_[i] += Distance(before_[i], reference_.baskets[i].position);
    }
  }
  if (told.size() != travelled_.size()) {
    return ::testing::AssertionFailure() << told.size() << " odometers for " << travelled_.size() << " baskets";
  }
  for (std::size_t i = 0; i < told.size(); ++i) {
    if (!SameBits(told[i], travelled_[i])) {
      return ::testing::AssertionFailure() << "basket " << i << " travelled " << travelled_[i] << ", told " << told[i];
    }
  }

  // Counts ticks stood in a row. A basket that moves after 10 still ticks adds a wake-up, after 9
  // just a move, and either way its count restarts at 0.
  stillFor_.resize(reference_.baskets.size(), 0);
  for (std::size_t i = 0; i < reference_.baskets.size(); ++i) {
    if (i < before_.size() && SameBits(before_[i], reference_.baskets[i].position)) {
      ++stillFor_[i];
      continue;
    }
    if (stillFor_[i] >= kLongStill) ++wakeUps_;
    if (i < before_.size()) ++moves_;
    stillFor_[i] = 0;
  }
  return same;
}

}  // namespace kelo::test
