#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "motion/SceneIndex.h"
#include "platform/Clock.h"
#include "scene/Scene.h"

namespace kelo {

// What one basket did in the last tick.
enum class BasketOutcome : uint8_t {
  kStill,    // not moved, and no step refused it: no running line holds it, it stands at a
             // line's end, or its step had no length (a line of speed 0, no time elapsed)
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
// A step is a function of the elapsed time, the lines, and a few baskets: those at the
// basket's point (the basket whose pause state serves it, the moving basket of the collision
// test), those in the way of its proposed position, and, for the gating, those on or around
// the next line. When a basket's steps in a tick left it exactly where it was without reaching
// a pause point, the same steps in the next tick do the same as long as none of that changes.
// Such a basket sleeps: ticks skip it until one of these wakes it:
//  - a basket changes (position, size, id or pause state, by a step or by the caller between
//    ticks, or is appended) within kEpsilon of its point;
//  - the basket that blocked it changes (it remembers one; a step blocked by a second one keeps
//    it awake);
//  - a basket changes on or around the next line whose occupancy its gating asked about (save
//    a basket that lies on that line before and after: the line stays occupied);
//  - for a basket whose collision test found nothing in the way (a step of length 0: a stopped
//    clock or a line of speed 0), a basket changes within the two half sizes of it;
//  - the elapsed time of a tick differs from the previous one, if a step travelled;
//  - anything a step reads of any line changes (running states take effect at the end of a
//    tick and so wake everything at the next), the basket list shrinks, or the grid is rebuilt.
// A basket that reached a pause point, or whose position changed, is stepped at every tick:
// the pause rule reads the process clock. Baskets are stepped in list order; a change wakes the
// baskets after the current one for this tick and those before it for the next, exactly as the
// literal tick lets a step see the new positions of earlier baskets and the old ones of later
// baskets.
//
// Cost. A tick compares the lines and the baskets with the engine's copies (a pass over both
// lists, as memory), then steps the awake baskets: for each, the grid's cells around it are
// gathered once, and its step, its lookups and the search for sleepers its move concerns read
// that short list. A layout in which a tenth of the baskets move costs about a tenth of a full
// tick, plus the comparison. The comparison streams both lists through the cache, which then
// misses for the steps; a caller that alone changes the scene, and only by ticks, may skip it
// (SceneChanges::kTicksOnly), as a headless run does.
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

  // What may have changed the scene since the engine's previous tick.
  enum class SceneChanges {
    kAny,        // anything: the tick compares the lines and the baskets with its copies
    kTicksOnly,  // nothing but that tick: a run that no one else touches may skip the comparison
  };
  // One motion tick: every basket over every line holding it, in list order, by the time since
  // the previous tick; then every line's requested running state made effective. With
  // kTicksOnly, a change by something else that keeps the number of lines and of baskets goes
  // unseen, and the motion is wrong, until a tick that compares (builds with assertions check
  // the promise).
  void StepScene(Scene& scene, const Clock& clock, SceneChanges changes = SceneChanges::kAny);

  // The first line in list order, in any running state, that holds the point (IsOnLine), or
  // -1. Answered from the index, which reflects the lines as of the last Prepare or StepScene:
  // after moving a line, call Prepare first. (A list of another length is scanned literally.)
  int FirstLineHolding(const Scene& scene, const Point3& point) const;

  // What basket i did in the last StepScene; kStill for an index the last tick did not have.
  BasketOutcome LastOutcome(int basket) const;
  // The baskets whose position changed in the last StepScene, ascending.
  std::span<const int> MovedBaskets() const { return moved_; }
  // The baskets the last StepScene stepped, ascending. Every other basket's outcome is what it
  // was after the StepScene before: a sleeping basket's steps would do what they did, a basket
  // changed between two ticks is stepped by the second, a list of another length steps every
  // basket, and the one basket whose pause state a step may change besides its own, the last
  // at its point, comes later in the list.
  std::span<const int> SteppedBaskets() const { return stepped_; }

 private:
  // What the steps of one basket in one tick did, beyond the position they left it at.
  struct StepRecord {
    bool refused = false;      // the gating or a collision test refused a step
    bool travelled = false;    // a step computed a proposed position: its result depends on the time
    bool pauseRule = false;    // a step reached the pause point rule (reads the process clock)
    bool unsleepable = false;  // a step depended on something no wake-up watches
    bool unblocked = false;    // a collision test found nothing in the way
    int gatedBy = -1;          // the next line whose occupancy a step asked about, or -1
    int blocker = -1;          // a basket that blocked a step, or -1
    int pauseOwner = -1;       // the basket whose pause state the last step used, or -1
  };

  // What a basket's first step learnt of its surroundings: whether any basket other than it
  // stands within kEpsilon (on x and y, widened at least as WakePointsNear widens it) of its
  // position before the step, and of the position the step proposed when it was not blocked.
  // Where none does, no sleeper can be there for a change of this basket to wake.
  struct NearHints {
    bool aloneAtStart = false;
    bool proposedKnown = false;
    bool aloneAtProposed = false;
    Point3 proposed;
  };
  class IndexLookups;
  class NeighbourhoodLookups;

  void Synchronize(const Scene& scene);
  // Whether the engine's copies of the baskets and lines are the scene's (what kTicksOnly promises).
  bool MatchesCopies(const Scene& scene) const;
  void Rebuild(const Scene& scene);
  void GrowPerBasket(std::size_t count);
  void StepBasket(Scene& scene, int basket, double elapsedSeconds, const Clock& clock);
  // Lookups answers the two basket queries of a step: FindBasketsAt and FindBlocker.
  template <class Lookups>
  Point3 StepLine(Scene& scene, int line, const Point3& position, double elapsedSeconds, const Clock& clock,
                  StepRecord& record, Lookups& lookups);
  bool IsHeldBeforeSuccessor(const Scene& scene, const SceneIndex::LineMotion& line, const Point3& position, int basket,
                             StepRecord& record) const;
  // mover: the moving basket of the collision test (the first standing exactly at the step's
  // position), or -1.
  Point3 StepAtPausePoint(Scene& scene, const SceneIndex::LineMotion& line, Basket& basket, int mover,
                          const Point3& proposed, const Clock& clock, StepRecord& record) const;

  // Compares basket i with the copy kept of it; on a difference wakes it and everything it may
  // concern, re-files it and keeps the new copy. CommitStep does the same for the basket just
  // stepped, which the step has filed already: it stood as was in startCell, moved says whether
  // its position changed, and hints tell what its first step saw around it.
  void Commit(const Scene& scene, int basket);
  void CommitStep(const Scene& scene, int basket, const Basket& was, int startCell, bool moved,
                  const NearHints* hints);
  void WakeAround(const Scene& scene, const Basket& was, const Basket& now, bool aloneWas, bool aloneNow,
                  bool markedWas, bool markedNow);
  void WakePointsNear(const Scene& scene, const Basket& was, const Basket& now, bool aloneWas, bool aloneNow);
  void WakeWatchersNear(const Basket& was, const Basket& now, bool markedWas, bool markedNow);
  bool IsFarMove(const Basket& was, const Basket& now) const;
  void Wake(int basket);
  void WakeAll();
  void WakeWatchers(int line);
  void MarkWatched(int line);
  void UnmarkWatched(int line);
  void RemarkIfBasketsGrew();
  void WakeBlockedBy(int basket);
  void Sleep(int basket, const StepRecord& record);
  void Unregister(int basket);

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
  bool runningStatesChanged_ = false;  // by the end of the previous tick
  double stepLimit_ = 0.0;           // a step gathers its neighbourhood for steps up to this long

  // What a sleeping basket waits for, and what it did in the last tick. A basket leaves the
  // lists when it is next stepped; until then a woken basket may stay listed, which only wakes
  // it again.
  // The lists are intrusive and doubly linked: baskets gated in front of a line (one list per
  // line), and baskets blocked by a basket (one list per blocking basket). All of a basket's
  // bookkeeping shares one record, half a cache line.
  struct alignas(32) Registration {
    int32_t watchLine = -1;  // the line in front of which it is gated, or -1
    int32_t blockedBy = -1;  // the basket that blocked it, or -1
    int32_t watchNext = -1;
    int32_t watchPrevious = -1;
    int32_t blockedNext = -1;
    int32_t blockedPrevious = -1;
    int32_t blockedHead = -1;  // of the baskets this one blocked
    uint8_t unblocked = 0;     // its collision test found nothing in the way
    BasketOutcome outcome = BasketOutcome::kStill;  // kMoved, kHeld or kStill; kWaiting is read from copies_
  };
  std::vector<Registration> registrations_;
  std::vector<int> watchHead_;  // per line
  int watchers_ = 0;            // baskets in all the lines' lists together
  // A line with watchers marks the index's cells where a change may concern them (see
  // SceneIndex::MarkLine), for the largest half size as it was when marked; lines outside the
  // grid's cells are counted instead, and asked about at every change.
  std::vector<SceneIndex::Marked> marked_;  // per line
  double markedHalf_ = 0.0;
  int everywhereWatched_ = 0;
  int unblockedSleepers_ = 0;

  std::vector<int> moved_;
  std::vector<int> stepped_;
  std::size_t lastTickBaskets_ = 0;  // baskets the last tick stepped
};

}  // namespace kelo
