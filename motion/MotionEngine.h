#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "motion/SceneIndex.h"
#include "scene/Clock.h"
#include "scene/Scene.h"

namespace kelo {

// What one basket did in a tick, for reports.
enum class BasketOutcome : uint8_t {
  kStill,    // nothing moved it and nothing held it: a stopped line, the end of a line, no line
  kMoved,    // its stored position changed
  kHeld,     // a step proposed a move that the successor gating or the collision test refused
  kWaiting,  // it did not move and waits at a pause point
};

// The program's motion engine: the same tick as reference::StepScene, giving the same
// positions and pause states bit for bit, with the predicates answered from a spatial index
// (SceneIndex) instead of linear scans. A tick costs about (baskets x the few lines and
// baskets near each), not baskets x lines x (lines + baskets).
//
// One engine lives beside the scene it moves, and every tick of that scene goes through it.
// The scene may change freely between ticks (lines replaced, baskets reset or added, running
// states switched): each tick checks the lines' geometry and re-files the baskets first.
// The engine takes no lock; its caller holds the scene's lock for the tick, as for the
// reference tick.
//
// Allocation: the index builds its containers when it first sees a scene, lines of a new
// geometry or a basket list of a much different length, and grows them when baskets are
// added beyond their room. Prepare does that work at once (the loader's caller may call it
// after loading); otherwise the first tick after such a change does it. Every other tick
// allocates nothing.
class MotionEngine {
 public:
  MotionEngine() = default;

  // Builds the index for the scene as it is now. Optional: StepScene does it when needed.
  void Prepare(const Scene& scene) {
    index_.Update(scene);
    outcomes_.resize(scene.baskets.size());
    moved_.reserve(scene.baskets.size());
  }

  // One motion tick: every basket over every line holding it, in list order, by the time since
  // the previous tick; then every line's requested running state made effective.
  void StepScene(Scene& scene, const Clock& clock);

  // What basket b did in the last tick; kStill for a basket the tick did not see.
  BasketOutcome LastOutcome(int basket) const {
    const auto b = static_cast<std::size_t>(basket);
    return b < outcomes_.size() ? outcomes_[b] : BasketOutcome::kStill;
  }
  // The baskets whose position changed in the last tick, ascending.
  std::span<const int> MovedBaskets() const { return moved_; }
  // The first line in list order, running or not, that holds the point, or -1.
  int HoldingLine(const Scene& scene, const Point3& point) const;

 private:
  void StepBasket(Scene& scene, int basket, double elapsedSeconds, const Clock& clock);
  Point3 StepLine(Scene& scene, int line, const Point3& position, double elapsedSeconds, const Clock& clock);
  bool IsHeldBeforeSuccessor(const Scene& scene, const ConveyorLine& line, const Point3& position, int basket) const;
  Point3 StepAtPausePoint(Scene& scene, const ConveyorLine& line, Basket& basket, const Point3& position,
                          const Point3& proposed, const Clock& clock);

  SceneIndex index_;
  std::vector<BasketOutcome> outcomes_;  // per basket, of the last tick
  std::vector<int> moved_;
  bool heldInStep_ = false;  // the current line step refused a proposed move
};

}  // namespace kelo
