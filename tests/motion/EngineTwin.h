#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "motion/MotionEngine.h"
#include "scene/Scene.h"
#include "tests/support/FakeClock.h"

namespace kelo::test {

// Bit for bit, except that any two NaNs are the same: which sign an invalid operation gives
// its NaN depends on the instructions the compiler chose (it differs between the normal and
// the sanitizer builds), not on the motion rules.
bool SameBits(double a, double b);
bool SameBits(const Point3& a, const Point3& b);

// Every basket's position and pause state, every line's running state and the tick time.
::testing::AssertionResult SameState(const Scene& expected, const Scene& actual);

// Appends a basket, keeping lastDrawn in step as loading does.
void AppendBasket(Scene& scene, const Basket& basket);

// Random layouts on a small lattice, where exact junctions and coincident points are common:
// lines that start where earlier ones start, end or have their middle, zero-length lines,
// negative and zero speeds, pause points on the ends, gated lines, stopped lines; baskets on
// the lines, at another basket's point, or anywhere, with equal ids common.
Point3 RandomLatticePoint(std::mt19937& random, int extent);
ConveyorLine RandomLine(std::mt19937& random, const std::vector<ConveyorLine>& earlier, int extent);
Basket RandomBasket(std::mt19937& random, const Scene& scene, int extent);

template <class T, std::size_t N>
T Pick(std::mt19937& random, const T (&values)[N]) {
  return values[random() % N];
}

// One scene run twice from the same start and the same clock: by the literal reference tick
// and by a MotionEngine. Changes between ticks are made to both copies alike.
class EngineTwin {
 public:
  // A basket that stood still (on the reference) for at least this many ticks and then moves
  // counts as woken up.
  static constexpr int kLongStill = 10;

  explicit EngineTwin(const Scene& start, uint32_t tickCountMs = 100'000, int32_t processClockMs = 50'000);

  template <class Edit>
  void Change(const Edit& change) {
    change(reference_);
    change(engineScene_);
  }

  // Edits of the basket list as the flow stage makes them, made to both copies and told to the
  // engine through its edit API: the baskets at the given indices (ascending) taken out, the
  // others closing up in order; baskets appended at the end.
  void RemoveBaskets(const std::vector<int>& ascending);
  void AppendBaskets(const std::vector<Basket>& baskets);

  // Advances both clocks by intervalMs, ticks both copies and compares them bit for bit; and
  // checks that every basket whose outcome changed is among those the engine says it stepped.
  // changes is what the engine is told of the changes since its last tick.
  ::testing::AssertionResult Tick(uint32_t intervalMs,
                                  MotionEngine::SceneChanges changes = MotionEngine::SceneChanges::kAny);

  Scene& reference() { return reference_; }
  const Scene& engineScene() const { return engineScene_; }
  MotionEngine& engine() { return engine_; }
  FakeClock& clock() { return clock_; }

  int StillFor(int basket) const { return stillFor_[static_cast<std::size_t>(basket)]; }
  int wakeUps() const { return wakeUps_; }  // moves after standing still for kLongStill ticks
  int moves() const { return moves_; }      // positions changed by a tick

 private:
  Scene reference_;
  Scene engineScene_;
  MotionEngine engine_;
  FakeClock clock_;
  std::vector<Point3> before_;
  int64_t ticks_ = 0;
  MotionEngine::Odometers odometers_ = MotionEngine::Odometers::kOff;
  std::vector<double> travelled_;  // the literal odometers, with kOn
  std::vector<int> stillFor_;
  int wakeUps_ = 0;
  int moves_ = 0;
};

}  // namespace kelo::test
