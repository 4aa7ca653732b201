#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "motion/SceneIndex.h"
#include "scene/Clock.h"
#include "scene/Scene.h"

namespace kelo {

// What one basket did in the last tick.
enum class BasketOutcome : uint8_t {
  kStill,    // nothing moved it: no running line holds it, or it stands at a line's end
  kMoved,    // its stored position changed
  kHeld,     // not moved, because a step it was offered was refused: the gating in front of a
             // line that takes one basket at a time, or another basket in the way (at a plain
             // move or at the release from a pause point)
  kWaiting,  // not moved, and waiting at a pause point at the end of the tick
};

// The program's motion engine: the same tick as reference::StepScene, giving the same
// positions and pause states bit for bit, with the predicates answered from a spatial index
// (SceneIndex) instead of linear scans, and with the baskets that cannot move left alone.
//
// Sleeping baskets. Most baskets of a layout that has run for a while stand still: queued
// behind another basket, at a dead end, in front of an occupied gated line, on a stopped line.
// A step is a function of the elapsed time, the lines, and the baskets near the basket (and,
// for the gating, near the next line); when a basket's steps in a tick left it exactly where it
// was without touching a pause point, the same steps in the next tick will do the same as long
// as none of that changes. Such a basket sleeps: ticks skip it until something it depends on
// changes, which wakes it:
//  - a basket changes (position, size, id or pause state, by a step or by the caller between
//    ticks, or is appended) within the reach of its steps: the sum of the two half sizes plus
//    one step's length, or on or around the next line it is gated by;
//  - the elapsed time of a tick differs from the previous one (for baskets whose step travelled);
//  - anything a step reads of any line changes (running states take effect at the end of a
//    tick and wake everything at the next);
//  - the basket list shrinks, or the grid is rebuilt.
// A basket that waits at a pause point, or whose position changed, is stepped at every tick:
// the pause rule reads the process clock. Baskets are stepped in list order; a change wakes the
// baskets after the current one for this tick and those before it for the next, exactly as the
// literal tick lets a step see the new positions of earlier baskets and the old ones of later
// baskets.
//
// One engine lives beside the scene it moves, and every tick of that scene goes through it.
// The scene may change freely between ticks (lines replaced, baskets reset, added or put
// elsewhere, running states switched): each tick compares the lines and the baskets with the
// copies it keeps and wakes what a difference concerns. The engine takes no lock; its caller
// holds the scene's lock for the tick, as for the reference tick.
//
// Allocation: the index and the engine's per-basket state are built when the engine first sees
// a scene, lines of a new geometry or a basket list of a much different length, and grow when
// baskets are added beyond their room. Prepare does that work at once (the loader's caller may
// call it after loading); otherwise the first tick after such a change does it. Every other
// tick allocates nothing.
class MotionEngine {
 public:
  MotionEngine() = default;

  // Brings the index up to date with the scene as it is now. Optional: StepScene does it.
  void Prepare(const Scene& scene);

  // One motion tick: every basket over every line holding it, in list order, by the time since
  // the previous tick; then every line's requested running state made effective.
  void StepScene(Scene& scene, const Clock& clock);

  // The first line in list order, in any running state, that holds the point (IsOnLine), or
  // -1. Answered from the index, which reflects the lines as of the last Prepare or StepScene:
  // after changing a line's geometry, call Prepare first.
  int HoldingLine(const Scene& scene, const Point3& point) const;

  // What basket i did in the last StepScene; kStill for an index the last tick did not have.
  BasketOutcome LastOutcome(int basket) const;
  // The baskets whose position changed in the last StepScene, ascending.
  std::span<const int> MovedBaskets() const { return moved_; }

 private:
  // What the steps of one basket in one tick did, beyond the position they left it at.
  struct StepRecord {
    bool refused = false;      // the gating or a collision test refused a step
    bool travelled = false;    // a step computed a proposed position: its result depends on the time
    bool pauseRule = false;    // a step reached the pause point rule (reads the process clock)
    bool unsleepable = false;  // a step depended on something no wake-up watches
    int gatedBy = -1;          // the next line whose occupancy a step asked about, or -1
    int pauseOwner = -1;       // the basket whose pause state the last step used, or -1
  };

  void Synchronize(const Scene& scene);
  void Rebuild(const Scene& scene);
  void GrowPerBasket(std::size_t count);
  void StepBasket(Scene& scene, int basket, double elapsedSeconds, const Clock& clock);
  Point3 StepLine(Scene& scene, int line, const Point3& position, double elapsedSeconds, const Clock& clock,
                  StepRecord& record);
  bool IsHeldBeforeSuccessor(const Scene& scene, const SceneIndex::LineData& line, const Point3& position, int basket,
                             StepRecord& record) const;
  Point3 StepAtPausePoint(Scene& scene, const SceneIndex::LineData& line, Basket& basket, const Point3& position,
                          const Point3& proposed, const Clock& clock, StepRecord& record) const;

  // Compares basket i with the copy kept of it; on a difference wakes it and everything it may
  // concern, re-files it and keeps the new copy.
  void Commit(const Scene& scene, int basket);
  void WakeAround(const Basket& state);
  void Wake(int basket);
  void WakeAll();
  void WakeWatchers(int line);
  void Watch(int basket, int line);
  void Unwatch(int basket);
  void Sleep(int basket, const StepRecord& record);

  SceneIndex index_;
  bool prepared_ = false;
  std::vector<Basket> copies_;  // every basket as the engine last saw or left it

  // Awake baskets as bit sets: those still to step in this tick (or, between ticks, in the
  // next), and those to step in the next tick.
  std::vector<uint64_t> awake_;
  std::vector<uint64_t> awakeNext_;
  std::vector<uint64_t> travelled_;  // sleeping baskets whose steps depended on the elapsed time
  int cursor_ = -1;                  // the basket being stepped; -1 outside the basket loop
  double lastElapsed_ = -1.0;        // of the previous tick; -1 before the first
  double stepLimit_ = 0.0;           // no sleeping basket's step was longer, on x or on y

  // Sleeping baskets that wait for a next line to clear: an intrusive list per line.
  std::vector<int> watchHead_;   // per line
  std::vector<int> watchLine_;   // per basket, -1 when not watching
  std::vector<int> watchNext_;   // per basket
  std::vector<int> watchPrevious_;
  int watchers_ = 0;  // baskets in all the lists together

  std::vector<BasketOutcome> outcomes_;  // kMoved, kHeld or kStill; kWaiting is read from copies_
  std::vector<int> moved_;
  std::size_t lastTickBaskets_ = 0;  // baskets the last tick stepped
};

}  // namespace kelo
