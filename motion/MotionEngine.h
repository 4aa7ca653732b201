#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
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
  kMoved,    // its stored position changed (a coordinate that stays NaN counts as unchanged)
  kHeld,     // not moved, because a step it was offered was refused: the gating in front of a
             // line that takes one basket at a time, or another basket in the way (at a plain
             // move or at the release from a pause point)
  kWaiting,  // not moved, and waiting at a pause point at the end of the tick
};

// The program's motion engine: the same tick as reference::StepScene, giving the same
// positions and pause states bit for bit, for any tick times, list orders and line orders.
//
// Every basket is stepped at every tick, in list order, by one of two paths:
//  - the interior step, for a basket in the interior of a lane (a line) that no other line and
//    no basket off the lines comes near: there the literal predicates have answers known in
//    advance (the only line holding the basket is its lane, the gating cannot hold it, the
//    basket at its point is itself), and the only baskets that can be in its way are its
//    neighbours in the lane's order, which the step walks while they are within reach; and in
//    the lane's end zones, where the line before it or the line after it may come near too,
//    whose baskets by the shared point the step then walks as well, and where in front of a
//    line that takes one basket at a time the step finds that line occupied by its first
//    basket; a basket off every line stands still;
//  - the general step, for everything else (line ends and junctions, gates it cannot answer,
//    pause points, baskets on several lines, crowds at one point): the line step written out
//    as the reference writes it, its predicates answered from the grid (SceneIndex).
// A basket that either step found held back by another (the general step: where it stood
// alone at its point) is held again, without the step's tests, while neither that basket nor
// the held one's neighbours in the lane have moved since (StillHeld).
// Each basket keeps its lane (the first line holding it), its coordinate along that lane, and
// its place in the lane's order, sorted by that coordinate; a step that changes a basket's
// position brings these up to date. Lanes are isolated or not once the engine has prepared
// the scene, and lose it when a basket comes to stand off the lines near them; a larger
// basket or new lines make the engine work them out again.
//
// One engine lives beside the scene it moves, and every tick of that scene goes through it.
// The scene may change between ticks: a kAny tick compares the lines and the baskets with
// the copies the engine keeps and follows what changed; a caller that changes the basket list
// itself tells the engine (BasketsRemoved, BasketsAppended) and may then tick with kTicksOnly.
// The engine takes no lock; its caller holds the scene's lock for the tick, as for the
// reference tick.
//
// Allocation: Prepare sizes everything for the scene and room for as many baskets again; a
// tick, and an edit told through BasketsRemoved or BasketsAppended, allocates nothing while the
// basket list stays within that room.
class MotionEngine {
 public:
  MotionEngine() = default;

  // Brings the engine up to date with the scene as it is now. Optional: StepScene does it.
  void Prepare(const Scene& scene);

  // What may have changed the scene since the engine's previous tick.
  enum class SceneChanges {
    kAny,        // anything: the tick compares the lines and the baskets with its copies
    kTicksOnly,  // nothing but the ticks and the edits told to the engine
  };
  // One motion tick: every basket over every line holding it, in list order, by the time since
  // the previous tick; then every line's requested running state made effective. With
  // kTicksOnly, a change by something else that keeps the number of lines and of baskets goes
  // unseen, and the motion is wrong, until a tick that compares (builds with assertions check
  // the promise).
  void StepScene(Scene& scene, const Clock& clock, SceneChanges changes = SceneChanges::kAny);

  // Edits of the basket list made by the caller between ticks, told so that the next tick
  // need not compare. removed: the indices the baskets had, ascending; the scene's list has
  // already lost them and kept the others in order, and may already hold the baskets appended
  // after the removal, which BasketsAppended then tells. BasketsAppended: the last count
  // baskets of the scene's list are new.
  void BasketsRemoved(const Scene& scene, std::span<const int> removed);
  void BasketsAppended(const Scene& scene, std::size_t count);

  // The first line in list order, in any running state, that holds the point (IsOnLine), or
  // -1. Answered from the index, which reflects the lines as of the last Prepare or StepScene:
  // after moving a line, call Prepare first. (A list of another length is scanned literally.)
  int FirstLineHolding(const Scene& scene, const Point3& point) const;
  // The same for basket i where it stands, from the lane the engine keeps for it: no look-up.
  // Holds for the baskets as the last tick left them and the edits told since.
  // (Inline: a run's bookkeeping asks it for every basket that moved.)
  int LineHolding(const Scene& scene, int basket) const {
    const auto i = static_cast<std::size_t>(basket);
    if (prepared_ && slots_.size() == scene.baskets.size() && i < slots_.size() &&
        index_.LineCount() == scene.lines.size()) {
      return slots_[i].lane;
    }
    return LineHoldingLooked(scene, basket);
  }

  // visit(i) for every basket whose square may reach a square of half size `half` centred at
  // `centre` in the plane (more may be visited), among the baskets as the last tick left them
  // and the edits told since. False, visiting none, where the engine cannot tell (a list of
  // another length, a centre outside the numbers it files): the caller then looks at every
  // basket.
  // listSize: the length of the list the caller's indices refer to, which must be the engine's.
  template <class Visit>
  bool ForEachBasketThatMayReach(std::size_t listSize, const Point3& centre, double half, const Visit& visit) const {
    if (!prepared_ || slots_.size() != listSize || !SceneIndex::IsModerate(centre) ||
        !(half >= 0.0 && half <= SceneIndex::kFar)) {
      return false;
    }
    const double reach = SceneIndex::Widen(half + index_.LargestHalfSize(), SceneIndex::Magnitude(centre));
    index_.ForEachGridBasketNear(centre.x, centre.y, centre.x, centre.y, reach, visit);
    index_.ForEachBasketOutsideGrid(visit);
    return true;
  }

  // What basket i did in the last StepScene; kStill for an index the last tick did not have.
  BasketOutcome LastOutcome(int basket) const;
  // Every basket's LastOutcome, by the last tick's own indices.
  std::span<const BasketOutcome> LastOutcomes() const {
    return std::span<const BasketOutcome>(outcomes_).first(std::min(lastTickBaskets_, outcomes_.size()));
  }
  // The baskets whose position changed in the last StepScene, ascending.
  std::span<const int> MovedBaskets() const { return std::span<const int>(moved_).first(movedCount_); }
  // Those of them whose LineHolding changed, ascending: an interior step keeps a basket on its
  // line, so these are few.
  std::span<const int> LaneChangedBaskets() const { return laneChanged_; }
  // Whether the engine keeps each basket's odometer (a run's report reads it; the window has no
  // use for it). Setting kOn starts every odometer at 0.
  enum class Odometers : uint8_t { kOff, kOn };
  void KeepOdometers(Odometers odometers);
  // With kOn, per basket of the list: how far the ticks since then moved it, the sum over the
  // ticks that moved it of the straight distance from where the tick found it to where it left
  // it (Distance), worked out while the step has both at hand. It follows the list through the
  // edits told to the engine (BasketsRemoved, BasketsAppended); a basket the engine has not
  // ticked yet stands at 0. Empty with kOff.
  std::span<const double> Travelled() const { return travelled_; }
  // How many baskets the last StepScene stepped by the interior step (for tests and
  // measurements: the rest took the general one).
  std::size_t InteriorSteps() const { return interiorSteps_; }
  // How many times the engine prepared the whole scene (for tests: edits told to it must not
  // make it prepare again).
  std::size_t Preparations() const { return preparations_; }

 private:
  // A lane is a line seen as the ordered list of the baskets it holds.
  struct Lane {
    int32_t head = -1;  // the basket nearest the start, or -1
    int32_t tail = -1;  // the basket nearest the end, or -1
    // The interior step applies to the lane at all: no other line, and no basket off the
    // lines, comes within reach of its interior.
    bool isolated = false;
    Point3 start;        // StartPoint, as the index keeps it
    Point3 unit;         // Direction over its length
    double interiorLow = 0.0;   // the interior: coordinates along the lane in [interiorLow, interiorHigh]
    double interiorHigh = -1.0;
    // The end zones, [low, interiorLow) near the start and (interiorHigh, high] near the end:
    // coordinates the interior step answers too, when at most one other line comes near the
    // zone and that line's baskets that can (those of its lane from entryFrom on, up to exitTo)
    // are walked as well (see FindZoneNeighbour). A zone that is shut has low = interiorLow,
    // high = interiorHigh.
    double low = 0.0;
    double high = -1.0;
    // Where a basket stands alone but for its lane's neighbours: coordinates along the lane at
    // which no other line, and no basket off the lines, comes within kEpsilon (and the holding
    // tolerances) of the point; empty (aloneLow > aloneHigh) where the engine cannot tell.
    double aloneLow = 0.0;
    double aloneHigh = -1.0;
    // Coordinates beyond which the gating may hold a basket (within a half size of the end of
    // a lane whose successor takes one basket at a time); infinity where it holds none.
    double gateFrom = 0.0;
    // It runs forwards, and no other line holds its end point (where it stops its baskets).
    bool stopsAlone = false;
    int32_t entry = -1;         // the other line near the entry zone, or -1: none comes near
    int32_t exit = -1;          // the same near the exit zone
    double entryFrom = 0.0;
    double exitTo = 0.0;
    // The collision test walks the entry line's lane for coordinates below entryWalkBelow (the
    // interior's start, or minus infinity without one), the exit line's above exitWalkAbove.
    double entryWalkBelow = -std::numeric_limits<double>::infinity();
    double exitWalkAbove = std::numeric_limits<double>::infinity();
    double pauseAlong = 0.0;    // the pause point's coordinate along the lane
    bool pauses = false;        // its pause time is positive (the pause rule applies at all)
    double walkScale = 0.0;     // 1 / the larger share of a unit step on x or on y
    // The collision test's walk along the lane for a mover of half size 0 (FindBlockerInLane):
    // larger movers add their half size times walkScale.
    double walkBound = 0.0;
    double tolerance = 0.0;     // how far off its segment a point it holds may lie
    double slack = 0.0;         // rounding of coordinates near the lane
    // The travel of one step at this tick's elapsed time: the direction times elapsed x speed
    // over the length, the very products the line step adds to a position.
    Point3 step;
    // The lane runs along x or along y, and its step leaves the other coordinates as they are:
    // the on-line test's sideways part then gives for the proposed position what it gave for
    // the position the basket stands at (see StepInterior).
    bool keepsSideways = false;
    bool alongY = false;  // it runs along y (and keeps sideways)
    // Every coordinate in [low, high] is short enough for the on-line test's tests along the
    // lane, with room for rounding (see StepInterior).
    bool alongHolds = false;
  };
  // Where a basket stands in the lanes.
  struct Slot {
    int32_t lane = -1;  // the first line holding its position, or -1: off the lines
    int32_t next = -1;  // the lane's next basket towards the end, or -1
    int32_t previous = -1;
    // The basket that held it back at its last step, from the position it still stands at and
    // with the lane's step of this elapsed time: an interior step, or a general one on its lane
    // alone where it stood alone at its point; -1: none or no longer known.
    int32_t heldBy = -1;
    double along = 0.0;  // its coordinate along the lane (scene units from the start)
    // The tick (serial_) in which its step last found heldBy in its way.
    uint64_t heldAt = 0;
    // The last tick in which its coordinate or its place in a lane changed (an edit told
    // between ticks counts for the tick before).
    uint64_t changedAt = 0;
  };
  // How a basket's steps of one tick ended, beyond the position they left.
  enum class Refusal : uint8_t { kNone, kRefused };
  // Whether they changed its position.
  enum class Displacement : uint8_t { kStood, kMoved };
  // How the interior step ended, or that it cannot answer for the basket.
  enum class InteriorStep : uint8_t { kNotApplicable, kStill, kHeld, kMoved };
  struct GeneralRecord {
    Refusal refusal = Refusal::kNone;
    int pauseOwner = -1;  // the other basket whose pause state a step changed, or -1
    // The first line holding the position the step started from, while no line has moved the
    // basket yet (its lane, which the engine keeps); -1 after.
    int lane = -1;
    int basket = -1;  // the basket stepped
    // The basket found in the way of a plain move, where the basket stood alone at its point
    // (StandsAlone); -1: none.
    int blocker = -1;
  };
  // How an outside change or an edit reaches the lanes.
  enum class Filing : uint8_t { kRefile, kFirstFiling };
  // Whether the lanes' isolation must be worked out again after appending (a basket grew).
  enum class IsolationWork : uint8_t { kKeep, kRedo };
  // Whether a tick keeps the copies of the baskets (for the next tick that compares).
  enum class CopyKeeping : uint8_t { kKeep, kSkip };

  // The tick's stages.
  void FollowOutsideChanges(const Scene& scene, SceneChanges changes);
  void PrepareLaneSteps(double elapsedSeconds);
  void StepBaskets(Scene& scene, double elapsedSeconds, const Clock& clock, CopyKeeping copies);
  // A basket the interior step cannot answer for, by the general step, and its outcome.
  void StepGenerally(Scene& scene, int basket, double elapsedSeconds, const Clock& clock);
  void RecordOutcome(const Scene& scene, int basket, Displacement displacement, Refusal refusal);
  // With Odometers::kOn: the basket moved this far in this tick.
  void NoteDistance(int basket, double distance);

  // Preparation and outside changes.
  void Rebuild(const Scene& scene);
  void Reserve(std::size_t baskets);
  void DescribeLanes(const Scene& scene);
  void WorkOutIsolation(const Scene& scene);
  // The one other line that may come near a stretch of a lane, and how far along it from its
  // anchor its baskets can matter.
  enum class Anchor : uint8_t { kItsStart, kItsEnd };
  struct ZoneNeighbour {
    bool open = true;  // the zone may take the interior step
    int line = -1;     // the line near it, or -1: none
    double limit = 0.0;  // its coordinate up to which (from its start) or from which (to its end)
  };
  ZoneNeighbour FindZoneNeighbour(int lane, double from, double to, Anchor anchor) const;
  void OpenEndZones();
  static void NoteZoneWalks(Lane& lane);
  void MarkGates();
  double ShortOfGating(const Lane& lane, double length) const;
  static double EndRounding(const Lane& lane);
  void FindWhereAlone();
  bool StandsAlone(int basket, int lane) const;
  void IsolateFromBasket(const Point3& position);
  void FileBasket(const Scene& scene, int basket, Filing filing);
  void PlaceInLane(const Scene& scene, int basket);
  void AppendBaskets(const Scene& scene, std::size_t from, IsolationWork work);
  bool NoteBasketSize(const Basket& basket);

  // The two paths of a basket's step.
  template <Odometers kOdometers>
  std::size_t StepEach(Scene& scene, double elapsedSeconds, const Clock& clock);
  template <Odometers kOdometers>
  InteriorStep StepInterior(Scene& scene, int basket);
  bool StillHeld(const Slot& slot) const;
  bool StaysOnLane(int l, const Lane& lane, const Point3& proposed, const Point3& offset) const;
  bool StandsAtStop(const Scene& scene, int basket, int lane) const;
  // The coordinates of a basket's neighbours in its lane (infinities where there are none).
  struct Neighbours {
    double behind;
    double ahead;
  };
  // The first basket found in the way, or -1.
  int FindBlockerInLane(const Scene& scene, int basket, const Basket& mover, const Point3& proposed,
                        double proposedAlong, Neighbours neighbours) const;
  GeneralRecord StepGeneral(Scene& scene, int basket, double elapsedSeconds, const Clock& clock);
  Point3 StepLine(Scene& scene, int line, const Point3& position, double elapsedSeconds, const Clock& clock,
                  GeneralRecord& record) const;
  bool IsHeldBeforeSuccessor(const Scene& scene, const SceneIndex::LineMotion& line, const Point3& position,
                             int basket, int lane) const;
  Point3 StepAtPausePoint(const Scene& scene, const SceneIndex::LineMotion& line, Basket& basket, int mover,
                          const Point3& proposed, const Clock& clock, GeneralRecord& record) const;

  // LineHolding by the index, where the lanes do not answer.
  int LineHoldingLooked(const Scene& scene, int basket) const;

  // The lanes' ordered lists.
  double AlongLane(int lane, const Point3& point) const;
  Point3 InteriorPoint(int lane, double along) const;
  void MoveInLane(const Scene& scene, int basket);
  // The basket's coordinate changed: it moves past the neighbours it passed, so that the lane
  // stays sorted. (Inline: every interior move asks it, and almost always it has nothing to do.)
  void RestoreOrder(int basket) {
    const Slot& slot = slots_[static_cast<std::size_t>(basket)];
    if ((slot.next >= 0 && slots_[static_cast<std::size_t>(slot.next)].along < slot.along) ||
        (slot.previous >= 0 && slots_[static_cast<std::size_t>(slot.previous)].along > slot.along)) {
      Reorder(basket);
    }
  }
  void Reorder(int basket);
  static void EraseRemoved(std::span<const int> removed, std::vector<double>& list);
  void Unlink(int basket);
  void LinkAfter(int basket, int after);
  void InsertSorted(int basket);

  SceneIndex index_;
  bool prepared_ = false;
  // The copies are the scene's baskets as the engine left them (a kTicksOnly tick skips them).
  bool copiesCurrent_ = false;
  bool runningStatesChanged_ = false;  // by the end of the previous tick
  uint64_t serial_ = 0;  // the ticks so far
  // The last tick in which a lane's isolation, zones or gating changed (between ticks: the
  // tick before).
  uint64_t lanesChangedAt_ = 0;
  // The lanes' steps were made for this elapsed time (bits; -1 when they must be made anew).
  double laneStepsElapsed_ = -1.0;
  // Whether any lane may take the interior step: false while a basket stands outside the
  // grid's cells (it could be anywhere, as far as the lanes know).
  bool interiorAllowed_ = false;
  // Every basket's possible reach in the collision and cover tests, with room for rounding:
  // lanes are isolated against it.
  double reach_ = 0.0;
  double largestHalf_ = 0.0;  // of all baskets the engine knows
  std::vector<Basket> copies_;  // every basket as the engine last saw or left it
  std::vector<Slot> slots_;     // per basket
  std::vector<BasketOutcome> outcomes_;  // per basket
  std::vector<Lane> lanes_;     // per line
  std::vector<int> remap_;      // scratch for BasketsRemoved: new index of each old one
  std::size_t room_ = 0;        // baskets the per-basket state is reserved for
  // The baskets the tick moved are its first movedCount_ entries; it is sized for every basket,
  // so that the tick stores them by index, without a test of its capacity.
  std::vector<int> moved_;
  std::size_t movedCount_ = 0;
  Odometers odometers_ = Odometers::kOff;
  std::vector<double> travelled_;  // per basket, with kOn
  std::vector<int> laneChanged_;
  std::size_t lastTickBaskets_ = 0;  // baskets the last tick stepped
  std::size_t preparations_ = 0;
  std::size_t interiorSteps_ = 0;    // of them, by the interior step
};

}  // namespace kelo
