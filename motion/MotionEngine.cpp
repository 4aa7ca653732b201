#include "motion/MotionEngine.h"

#include <algorithm>
#include <bit>
#include <cassert>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <utility>

#include "motion/Geometry.h"
#include "motion/LiteralPredicates.h"
#include "motion/StepArithmetic.h"

namespace kelo {

namespace {

constexpr double kInfinity = std::numeric_limits<double>::infinity();

// (Coordinate by coordinate: a comparison of the whole would keep the points in memory.)
bool SameBits(const Point3& a, const Point3& b) {
  return std::bit_cast<uint64_t>(a.x) == std::bit_cast<uint64_t>(b.x) &&
         std::bit_cast<uint64_t>(a.y) == std::bit_cast<uint64_t>(b.y) &&
         std::bit_cast<uint64_t>(a.z) == std::bit_cast<uint64_t>(b.z);
}

// The gating's reach: HalfSize(standing) > Distance(end, standing.position), written out. The
// square root decides only a squared distance within a relative 1e-15 of the squared half size
// (see SquaredLengthBounds in SceneIndex.cpp for why the bounds are safe).
bool ReachesOver(const Basket& standing, const Point3& end) {
  const Point3 offset{end.x - standing.position.x, end.y - standing.position.y, end.z - standing.position.z};
  const double half = HalfSize(standing);
  const double squared = offset.x * offset.x + offset.y * offset.y + offset.z * offset.z;
  const double halfSquared = half * half;
  // (A negative or not-a-number size is never greater than a distance: the square root decides.)
  const bool boundsHold = half > 0.0 && halfSquared > 1e-290 && halfSquared < 1e290;
  if (boundsHold && squared > halfSquared * (1.0 + 1e-15)) return false;
  return (boundsHold && squared < halfSquared * (1.0 - 1e-15)) || half > std::sqrt(squared);
}

bool SameCoordinate(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0 || (std::isnan(a) && std::isnan(b)); }

// Whether a basket stands where it stood. A coordinate that was not a number and still is not
// has not changed, whatever its bits: which NaN an addition of two NaNs gives depends on the
// order in which the compiler put the operands, and what a run reports must not.
bool SamePlace(const Point3& a, const Point3& b) {
  return SameCoordinate(a.x, b.x) && SameCoordinate(a.y, b.y) && SameCoordinate(a.z, b.z);
}

// Room for rounding in every distance the lanes' isolation compares, far above it and far
// below any distance that matters.
constexpr double kIsolationMargin = 1e-3;

bool SameRecord(const Basket& a, const Basket& b) { return std::memcmp(&a, &b, sizeof(Basket)) == 0; }

// Distances in the plane (x, y): the collision test looks at nothing else.
struct PlanePoint {
  double x, y;
};

PlanePoint InPlane(const Point3& p) { return {p.x, p.y}; }

// The square distance in the plane, max(|dx|, |dy|): what the collision test measures (two
// squares overlap only when their centres lie less than the sum of their half sizes apart on x
// and on y), and never more than the straight distance, which the cover and nearness tests
// measure.
double SquareDistance(PlanePoint a, PlanePoint b) { return std::max(std::fabs(a.x - b.x), std::fabs(a.y - b.y)); }

// The least square distance from p to a point of the segment ab. Along the segment the
// distance is convex and piecewise linear, so its least value lies at an end of the segment or
// where one of |dx|, |dy| reaches 0 or the two are equal: those points are tried. Not a number
// when a coordinate is not finite (the caller then takes nothing as isolated).
double SquareDistanceToSegment(PlanePoint p, PlanePoint a, PlanePoint b) {
  const double ox = p.x - a.x;
  const double oy = p.y - a.y;
  const double dx = b.x - a.x;
  const double dy = b.y - a.y;
  if (!std::isfinite(ox) || !std::isfinite(oy) || !std::isfinite(dx) || !std::isfinite(dy)) {
    return std::numeric_limits<double>::quiet_NaN();
  }
  const auto at = [&](double t) { return SquareDistance(p, {a.x + dx * t, a.y + dy * t}); };
  double least = std::min(at(0.0), at(1.0));
  const auto tryWhere = [&](double numerator, double denominator) {
    if (denominator == 0.0) return;
    const double t = numerator / denominator;
    if (t > 0.0 && t < 1.0) least = std::min(least, at(t));
  };
  tryWhere(ox, dx);
  tryWhere(oy, dy);
  tryWhere(ox - oy, dx - dy);
  tryWhere(ox + oy, dx + dy);
  return least;
}

double Cross(PlanePoint o, PlanePoint a, PlanePoint b) { return (a.x - o.x) * (b.y - o.y) - (a.y - o.y) * (b.x - o.x); }

// The square distance between two segments in the plane: 0 where they cross, else the least of
// the distances from an end of one to the other (the differences of their points fill a
// parallelogram, whose point nearest the origin lies on its edges, and each edge is an end of
// one segment against the other). Not a number where a distance is not. (Compared with margins
// that include each lane's slack, far above the rounding of these few operations.)
double SquareSegmentDistance(PlanePoint a0, PlanePoint a1, PlanePoint b0, PlanePoint b1) {
  const double d1 = Cross(a0, a1, b0);
  const double d2 = Cross(a0, a1, b1);
  const double d3 = Cross(b0, b1, a0);
  const double d4 = Cross(b0, b1, a1);
  if (((d1 > 0 && d2 < 0) || (d1 < 0 && d2 > 0)) && ((d3 > 0 && d4 < 0) || (d3 < 0 && d4 > 0))) return 0.0;
  const double ends[] = {SquareDistanceToSegment(a0, b0, b1), SquareDistanceToSegment(a1, b0, b1),
                         SquareDistanceToSegment(b0, a0, a1), SquareDistanceToSegment(b1, a0, a1)};
  double least = ends[0];
  for (const double d : ends) {
    if (std::isnan(d)) return d;
    least = std::min(least, d);
  }
  return least;
}

// Distance(from, to) of a move that changed one coordinate alone, by `change` (from's less to's):
// the other differences are zeros (a coordinate plus a zero step, less itself), so the sum of
// squares is this one square; and in binary arithmetic rounding to nearest, the square root of
// a square that neither overflows nor comes near the subnormals is the magnitude again,
// exactly (the square's rounding moves its root by less than half a unit in the last place).
double DistanceAlongAxis(double change, const Point3& from, const Point3& to) {
  const double magnitude = std::fabs(change);
  return magnitude >= 0x1p-500 && magnitude <= 0x1p500 ? magnitude : Distance(from, to);
}

// Far enough inside the grid's moderate numbers (SceneIndex::IsModerate) that a point within
// any holding tolerance of it is moderate too.
bool IsWellWithinGrid(const Point3& p) {
  constexpr double kWell = SceneIndex::kFar / 2;
  return std::fabs(p.x) <= kWell && std::fabs(p.y) <= kWell && std::fabs(p.z) <= kWell;
}

// visit(line) for every line that may come within `near` of the segment ab in the plane: the
// grid's lines whose cells meet its surroundings (widened for rounding near coordinates of the
// given magnitude), and the lines filed nowhere in particular. A line may be visited more than
// once.
template <class Visit>
void ForEachLineNear(const SceneIndex& index, PlanePoint a, PlanePoint b, double near, double magnitude,
                     const Visit& visit) {
  index.ForEachFiledLineNear(std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x), std::max(a.y, b.y),
                             SceneIndex::Widen(near, magnitude), visit);
  for (const int line : index.EverywhereLines()) visit(line);
}

// How far sideways of a line's segment (or behind its start) a point it holds can lie: the
// on-line test allows kEpsilon over the length in each of its products, and nothing beyond the
// distance of the end from the start. Doubled, with a little more, for rounding.
double HoldingTolerance(double length) {
  if (!(length > 0.0)) return 1e-12;
  return std::min(2.0 * kEpsilon / length, length) + 1e-12;
}

// Rounding of coordinates computed near a line of this size: far above the few units in the
// last place the arithmetic can be off by, far below any distance that matters.
double RoundingSlack(const Point3& start, const Point3& end, double length) {
  return 1e-9 * (SceneIndex::Magnitude(start) + SceneIndex::Magnitude(end) + length) + 1e-12;
}

}  // namespace

// ---- preparation and outside changes -----------------------------------------------------------

void MotionEngine::Prepare(const Scene& scene) { FollowOutsideChanges(scene, SceneChanges::kAny); }

// Lines are compared field by field with the index's copy; baskets with the engine's copies as
// one block, and record by record only where the block differs. A list that shrank, new line
// geometry, or copies a kTicksOnly tick left behind make the engine prepare everything again.
void MotionEngine::FollowOutsideChanges(const Scene& scene, SceneChanges changes) {
  const bool sameLengths = prepared_ && copies_.size() == scene.baskets.size() && index_.LineCount() == scene.lines.size();
  if (changes == SceneChanges::kTicksOnly && sameLengths && !runningStatesChanged_) return;
  const SceneIndex::LineSync lines = index_.SyncLines(scene);
  if (!prepared_ || lines == SceneIndex::LineSync::kRebuilt || scene.baskets.size() < copies_.size() ||
      (!copiesCurrent_ && (changes == SceneChanges::kAny || !sameLengths))) {
    Rebuild(scene);
    return;
  }
  if (lines == SceneIndex::LineSync::kFields) {
    DescribeLanes(scene);
    MarkGates();
  }
  if (changes == SceneChanges::kTicksOnly && sameLengths) return;
  const std::size_t kept = copies_.size();
  bool grew = false;
  if (kept > 0 && std::memcmp(copies_.data(), scene.baskets.data(), kept * sizeof(Basket)) != 0) {
    for (std::size_t i = 0; i < kept; ++i) {
      if (SameRecord(copies_[i], scene.baskets[i])) continue;
      copies_[i] = scene.baskets[i];
      grew = NoteBasketSize(scene.baskets[i]) || grew;
      FileBasket(scene, static_cast<int>(i), Filing::kRefile);
    }
  }
  if (scene.baskets.size() > kept) AppendBaskets(scene, kept, grew ? IsolationWork::kRedo : IsolationWork::kKeep);
  else if (grew) WorkOutIsolation(scene);
}

// Everything from the scene, with the index's lines just brought up to date.
void MotionEngine::Rebuild(const Scene& scene) {
  const std::size_t count = scene.baskets.size();
  Reserve(std::max(2 * count, count + 64));
  index_.FileAllBaskets(scene);
  copies_.assign(scene.baskets.begin(), scene.baskets.end());
  copiesCurrent_ = true;
  slots_.assign(count, Slot{});
  lanes_.assign(scene.lines.size(), Lane{});
  largestHalf_ = 0.0;
  interiorAllowed_ = true;
  prepared_ = true;
  ++preparations_;
  DescribeLanes(scene);
  for (std::size_t i = 0; i < count; ++i) NoteBasketSize(scene.baskets[i]);
  for (std::size_t i = 0; i < count; ++i) FileBasket(scene, static_cast<int>(i), Filing::kFirstFiling);
  WorkOutIsolation(scene);
}

void MotionEngine::Reserve(std::size_t baskets) {
  index_.ReserveBaskets(baskets);
  copies_.reserve(baskets);
  slots_.reserve(baskets);
  outcomes_.reserve(baskets);
  remap_.reserve(baskets);
  // (Sized, not reserved: the tick writes it by index, see RecordOutcome.)
  moved_.resize(std::max(moved_.size(), baskets));
  laneChanged_.reserve(baskets);
  room_ = std::max(room_, baskets);
}

// What the interior step reads of each line, from the index's copy of it.
void MotionEngine::DescribeLanes(const Scene& scene) {
  lanes_.resize(scene.lines.size());
  for (std::size_t l = 0; l < lanes_.size(); ++l) {
    const SceneIndex::LineShape& shape = index_.Shape(static_cast<int>(l));
    const SceneIndex::LineMotion& motion = index_.Motion(static_cast<int>(l));
    Lane& lane = lanes_[l];
    lane.start = shape.start;
    const double inverse = motion.length > 0.0 ? 1.0 / motion.length : 0.0;
    lane.unit = {shape.direction.x * inverse, shape.direction.y * inverse, shape.direction.z * inverse};
    const double onXOrY = std::max(std::fabs(lane.unit.x), std::fabs(lane.unit.y));
    lane.walkScale = onXOrY > 0.0 ? 1.0 / onXOrY : 0.0;
    lane.slack = RoundingSlack(shape.start, motion.end, motion.length);
    lane.pauseAlong = AlongLane(static_cast<int>(l), motion.pause);
    lane.pauses = motion.pauseTime > 0.0;
    lane.stopsAlone = motion.speed > 0.0 && index_.FirstLineHolding(motion.end) == static_cast<int>(l) &&
                      index_.NextLineHolding(motion.end, static_cast<int>(l) + 1) < 0;
  }
  laneStepsElapsed_ = -1.0;
  lanesChangedAt_ = serial_;
}

// A lane is isolated when nothing but its own baskets can come near its interior: the
// interior keeps more than the reach away from both ends, and no other line holds a point, and
// no basket off the lines stands, within the reach of any point the lane holds there. Then a
// basket anywhere in the interior is held by this line alone, its successor is this line's,
// and every basket close enough to matter to it (at its point, in its way) rides this lane.
//
// Distances here are square distances in the plane, max(|dx|, |dy|) (SquareDistance): the
// reach is what the tests of a step can span in it: the collision test's two half sizes on x
// and on y, the cover test of the gating (one half size, measured straight, which is never
// less), kEpsilon for the points of the step (straight too); with a margin for rounding. A
// square reach keeps the zones at the lanes' ends, which the general step serves, two thirds
// as long as a round one would for lines along x or y.
void MotionEngine::WorkOutIsolation(const Scene& scene) {
  lanesChangedAt_ = serial_;
  reach_ = 2.0 * largestHalf_ + kIsolationMargin;
  const double margin = kIsolationMargin;
  for (std::size_t l = 0; l < lanes_.size(); ++l) {
    Lane& lane = lanes_[l];
    const SceneIndex::LineMotion& motion = index_.Motion(static_cast<int>(l));
    const double tolerance = HoldingTolerance(motion.length);
    lane.tolerance = tolerance;
    // A coordinate along the lane that far from an end lies at least the reach and the margins
    // from it in square distance.
    lane.interiorLow = (reach_ + 2.0 * margin + 2.0 * tolerance + 2.0 * lane.slack) * std::max(lane.walkScale, 1.0);
    lane.interiorHigh = motion.length - lane.interiorLow;
    lane.low = lane.interiorLow;
    lane.high = lane.interiorHigh;
    lane.entry = lane.exit = -1;
    lane.walkBound = (largestHalf_ + 2.0 * tolerance) * lane.walkScale + 4.0 * lane.slack;
    // Steep lines (mostly in z) would make the walk along the lane long: the general step
    // serves them. A lane whose ends lie well within the grid's moderate numbers holds only
    // points the grid files in its cells, so a move along it needs no test of that.
    lane.isolated = interiorAllowed_ && std::isfinite(reach_) && lane.interiorLow < lane.interiorHigh &&
                    std::isfinite(motion.length) && lane.walkScale > 0.0 && lane.walkScale <= 2.0 &&
                    index_.IsFiledInCells(static_cast<int>(l)) && IsWellWithinGrid(lane.start) &&
                    IsWellWithinGrid(motion.end);
  }
  for (std::size_t l = 0; l < lanes_.size(); ++l) {
    Lane& lane = lanes_[l];
    if (!lane.isolated) continue;
    const PlanePoint a = InPlane(InteriorPoint(static_cast<int>(l), lane.interiorLow));
    const PlanePoint b = InPlane(InteriorPoint(static_cast<int>(l), lane.interiorHigh));
    const double near = reach_ + lane.tolerance + margin;
    const auto test = [&](int other) {
      if (other == static_cast<int>(l) || !lane.isolated) return;
      const SceneIndex::LineShape& shape = index_.Shape(other);
      const double otherTolerance = HoldingTolerance(index_.Motion(other).length);
      const double distance = SquareSegmentDistance(a, b, InPlane(shape.start), InPlane(index_.Motion(other).end));
      // (A not-a-number distance is not greater either: the lane is not isolated.)
      if (!(distance > near + otherTolerance + lane.slack)) lane.isolated = false;
    };
    ForEachLineNear(index_, a, b, near, SceneIndex::Magnitude(lane.start), test);
  }
  OpenEndZones();
  FindWhereAlone();
  for (std::size_t i = 0; i < slots_.size(); ++i) {
    if (slots_[i].lane < 0) IsolateFromBasket(scene.baskets[i].position);
  }
}

// An isolated lane's end zones, the entry zone from low up to the interior and the exit zone
// from the interior up to high, take the interior step too when at most one other line comes
// within the reach of the zone, and that line
//  - holds no point the lane holds in the zone, and none of its baskets stands within kEpsilon
//    of one: its segment keeps more than both lines' tolerances and kEpsilon away;
//  - comes near the zone only along its stretch by the anchor, its end for an entry zone (the
//    line the baskets come from) and its start for an exit zone (the line they go on to): a
//    point of it w from the anchor lies at least w over its walkScale from the anchor, and so
//    at least that less the zone's farthest square distance from the anchor away from the
//    zone; beyond the coordinate `limit` (from the anchor) that is more than the reach, both
//    tolerances and the rounding. The stretch must be at most half the line.
// Then the interior step's answers hold in the zone as in the interior: only this lane holds a
// basket there, so that the line it rides is this lane; the basket at its point is itself; the
// gating holds it only within a half size of the end of a lane whose successor takes one
// basket at a time (MarkGates), where the step asks it; and the collision test
// also walks that line's lane from the anchor while its coordinate is within the stretch. No
// other basket can be in the way: every other line keeps beyond the reach, and a basket off
// the lines that comes near shuts the zones with the interior (IsolateFromBasket).
MotionEngine::ZoneNeighbour MotionEngine::FindZoneNeighbour(int l, double from, double to, Anchor anchor) const {
  const double margin = kIsolationMargin;
  const Lane& lane = lanes_[static_cast<std::size_t>(l)];
  ZoneNeighbour neighbour;
  if (!(from < to)) {
    neighbour.open = false;
    return neighbour;
  }
  const PlanePoint a = InPlane(InteriorPoint(l, from));
  const PlanePoint b = InPlane(InteriorPoint(l, to));
  const double near = reach_ + lane.tolerance + margin;
  const auto test = [&](int other) {
    // (The grid visits a line once for every cell it shares with the zone's surroundings.)
    if (other == l || other == neighbour.line || !neighbour.open) return;
    const SceneIndex::LineMotion& motion = index_.Motion(other);
    const Lane& otherLane = lanes_[static_cast<std::size_t>(other)];
    const double otherTolerance = HoldingTolerance(motion.length);
    const PlanePoint otherStart = InPlane(index_.Shape(other).start);
    const PlanePoint otherEnd = InPlane(motion.end);
    const double distance = SquareSegmentDistance(a, b, otherStart, otherEnd);
    const double slack = lane.slack + otherLane.slack;
    if (distance > near + otherTolerance + slack) return;
    const PlanePoint by = anchor == Anchor::kItsEnd ? otherEnd : otherStart;
    const double extent = std::max(SquareDistance(by, a), SquareDistance(by, b));
    const double stretch = (extent + near + otherTolerance + lane.tolerance + slack + margin) * otherLane.walkScale;
    // (Comparisons written so that a number that is not one shuts the zone.)
    const bool usable = neighbour.line < 0 && distance > lane.tolerance + otherTolerance + kEpsilon + margin + slack &&
                        std::isfinite(motion.length) && otherLane.walkScale > 0.0 && stretch <= 0.5 * motion.length;
    if (!usable) {
      neighbour.open = false;
      return;
    }
    neighbour.line = other;
    neighbour.limit = anchor == Anchor::kItsEnd ? motion.length - stretch : stretch;
  };
  ForEachLineNear(index_, a, b, near, SceneIndex::Magnitude(lane.start), test);
  return neighbour;
}

void MotionEngine::OpenEndZones() {
  for (std::size_t l = 0; l < lanes_.size(); ++l) {
    Lane& lane = lanes_[l];
    if (!lane.isolated) continue;
    const double low = EndRounding(lane) * std::max(lane.walkScale, 1.0);
    const ZoneNeighbour entry = FindZoneNeighbour(static_cast<int>(l), low, lane.interiorLow, Anchor::kItsEnd);
    if (entry.open) {
      lane.low = low;
      lane.entry = entry.line;
      lane.entryFrom = entry.limit;
    }
    // The exit zone reaches as near the end as the entry zone does the start, or, where the line
    // after comes too near for that, stops a half size and kEpsilon short of the end.
    const double length = index_.Motion(static_cast<int>(l)).length;
    double high = length - low;
    ZoneNeighbour exit = FindZoneNeighbour(static_cast<int>(l), lane.interiorHigh, high, Anchor::kItsStart);
    if (!exit.open) {
      high = ShortOfGating(lane, length);
      exit = FindZoneNeighbour(static_cast<int>(l), lane.interiorHigh, high, Anchor::kItsStart);
    }
    if (exit.open) {
      lane.high = high;
      lane.exit = exit.line;
      lane.exitTo = exit.limit;
    }
  }
  for (std::size_t l = 0; l < lanes_.size(); ++l) {
    Lane& lane = lanes_[l];
    // A point the lane holds lies at most the tolerance off it sideways; the margins of 1e-12
    // cover the rounding of the coordinate along the lane and of the squares many times over.
    // (Zones shut later only shorten [low, high].)
    const double farthest = std::max(std::fabs(lane.low), std::fabs(lane.high)) * (1.0 + 1e-12);
    lane.alongHolds = lane.low > 0.0 &&
                      farthest * farthest + 2.0 * lane.tolerance * lane.tolerance <=
                          index_.Shape(static_cast<int>(l)).lengthSquaredBelow * (1.0 - 1e-12);
    NoteZoneWalks(lane);
  }
  MarkGates();
}

// Where the collision test walks the other line near an end zone, with one test each.
void MotionEngine::NoteZoneWalks(Lane& lane) {
  lane.entryWalkBelow = lane.entry >= 0 ? lane.interiorLow : -kInfinity;
  lane.exitWalkAbove = lane.exit >= 0 ? lane.interiorHigh : kInfinity;
}

// The gating can hold a basket within a half size of the end of a lane whose successor takes
// one basket at a time: the exit zone's step then asks it beyond the coordinate that is more
// than any half size and kEpsilon short of the end. Worked out again when the lines' fields
// change (the gating may be switched), as the rest stands.
void MotionEngine::MarkGates() {
  lanesChangedAt_ = serial_;
  for (std::size_t l = 0; l < lanes_.size(); ++l) {
    Lane& lane = lanes_[l];
    const int successor = index_.Shape(static_cast<int>(l)).successor;
    const bool gated = successor >= 0 && index_.Motion(successor).onlyOne == 1;
    lane.gateFrom = gated ? ShortOfGating(lane, index_.Motion(static_cast<int>(l)).length) : kInfinity;
  }
}

// A coordinate along the lane from which the end lies farther than any half size and kEpsilon,
// with the rounding of coordinates and of points the lane holds.
double MotionEngine::ShortOfGating(const Lane& lane, double length) const {
  return length - largestHalf_ - EndRounding(lane);
}

// kEpsilon with the rounding of coordinates near the lane and of the points it holds: the end
// zones keep that far (in square distance) from the lane's ends.
double MotionEngine::EndRounding(const Lane& lane) {
  return kEpsilon + 2.0 * kIsolationMargin + 2.0 * lane.tolerance + 2.0 * lane.slack;
}

// The stretch of an isolated lane where a basket stands alone: all of it but a little more than
// kEpsilon and the tolerances at either end (where the line before or after starts or ends),
// when no other line comes within that distance of the stretch. A basket off the lines that
// near the stretch is within the reach of the interior too (the stretch goes beyond the
// interior by less than the reach, less these margins), so it takes the lane's isolation, and
// the stretch with it (IsolateFromBasket; StandsAlone asks for both).
void MotionEngine::FindWhereAlone() {
  const double margin = kIsolationMargin;
  for (std::size_t l = 0; l < lanes_.size(); ++l) {
    Lane& lane = lanes_[l];
    lane.aloneLow = 0.0;
    lane.aloneHigh = -1.0;
    if (!lane.isolated) continue;
    const double near = kEpsilon + lane.tolerance + lane.slack + margin;
    const double end = 2.0 * (near + margin) * std::max(lane.walkScale, 1.0);
    const double length = index_.Motion(static_cast<int>(l)).length;
    const PlanePoint a = InPlane(InteriorPoint(static_cast<int>(l), end));
    const PlanePoint b = InPlane(InteriorPoint(static_cast<int>(l), length - end));
    if (!(end < length - end)) continue;
    bool alone = true;
    const auto test = [&](int other) {
      if (other == static_cast<int>(l) || !alone) return;
      const double distance =
          SquareSegmentDistance(a, b, InPlane(index_.Shape(other).start), InPlane(index_.Motion(other).end));
      const double otherTolerance = HoldingTolerance(index_.Motion(other).length);
      // (Not a number is not greater either: not alone.)
      if (!(distance > near + otherTolerance + lanes_[static_cast<std::size_t>(other)].slack)) alone = false;
    };
    ForEachLineNear(index_, a, b, near + margin, SceneIndex::Magnitude(lane.start), test);
    if (!alone) continue;
    lane.aloneLow = end;
    lane.aloneHigh = length - end;
  }
}

// FindBasketsAt's answer for a basket at the position its step started from, in its lane's
// stretch where it stands alone, when no neighbour in the lane stands within kEpsilon on the
// lane's coordinate: every other basket that near would ride the lane (FindWhereAlone) and be a
// neighbour in its order, so the basket at its point, and the first exactly at it, is itself.
bool MotionEngine::StandsAlone(int basket, int lane) const {
  if (!interiorAllowed_ || lane < 0) return false;
  const Slot& slot = slots_[static_cast<std::size_t>(basket)];
  const Lane& l = lanes_[static_cast<std::size_t>(lane)];
  const double along = slot.along;
  if (!l.isolated || !(along >= l.aloneLow && along <= l.aloneHigh)) return false;
  const double near = kEpsilon + l.slack;
  return (slot.previous < 0 || along - slots_[static_cast<std::size_t>(slot.previous)].along > near) &&
         (slot.next < 0 || slots_[static_cast<std::size_t>(slot.next)].along - along > near);
}

// A basket off the lines stands at position: the lanes whose interior it comes near lose their
// isolation. (They keep losing it until the engine works isolation out again.)
void MotionEngine::IsolateFromBasket(const Point3& position) {
  lanesChangedAt_ = serial_;
  if (!SceneIndex::IsModerate(position)) {
    interiorAllowed_ = false;
    return;
  }
  const double margin = kIsolationMargin;
  const PlanePoint at = InPlane(position);
  const auto test = [&](int line) {
    Lane& lane = lanes_[static_cast<std::size_t>(line)];
    if (!lane.isolated) return;
    const double far = reach_ + lane.tolerance + margin + lane.slack;
    const auto near = [&](double from, double to) {
      return !(SquareDistanceToSegment(at, InPlane(InteriorPoint(line, from)), InPlane(InteriorPoint(line, to))) > far);
    };
    // Near an end zone alone, the basket shuts that zone only.
    if (near(lane.interiorLow, lane.interiorHigh)) {
      lane.isolated = false;
      return;
    }
    if (lane.low < lane.interiorLow && near(lane.low, lane.interiorLow)) {
      lane.low = lane.interiorLow;
      lane.entry = -1;
    }
    if (lane.high > lane.interiorHigh && near(lane.interiorHigh, lane.high)) {
      lane.high = lane.interiorHigh;
      lane.exit = -1;
    }
    NoteZoneWalks(lane);
  };
  ForEachLineNear(index_, at, at, reach_ + 2.0 * margin, SceneIndex::Magnitude(position), test);
}

// The largest half size grew: every lane's isolation must be worked out again.
bool MotionEngine::NoteBasketSize(const Basket& basket) {
  const double half = HalfSize(basket);
  if (std::isnan(half) || std::isinf(half)) interiorAllowed_ = false;
  if (!(half > largestHalf_) || !std::isfinite(half)) return false;
  largestHalf_ = half;
  return true;
}

// Files basket i in the grid and in the lane of the first line holding it, as it stands now.
void MotionEngine::FileBasket(const Scene& scene, int basket, Filing filing) {
  const auto b = static_cast<std::size_t>(basket);
  index_.BasketMoved(scene, basket);
  if (!index_.IsInGrid(basket)) interiorAllowed_ = false;
  if (filing == Filing::kRefile && slots_[b].lane >= 0) Unlink(basket);
  PlaceInLane(scene, basket);
}

// The basket's lane is the first line holding it: within a lane's interior, the only one.
void MotionEngine::PlaceInLane(const Scene& scene, int basket) {
  const auto b = static_cast<std::size_t>(basket);
  const Point3& position = scene.baskets[b].position;
  Slot& slot = slots_[b];
  slot.lane = index_.FirstLineHolding(position);
  slot.next = slot.previous = slot.heldBy = -1;
  slot.changedAt = serial_;
  if (slot.lane < 0) {
    IsolateFromBasket(position);
    return;
  }
  slot.along = AlongLane(slot.lane, position);
  InsertSorted(basket);
}

void MotionEngine::AppendBaskets(const Scene& scene, std::size_t from, IsolationWork work) {
  const std::size_t count = scene.baskets.size();
  if (count > room_) Reserve(2 * count);
  bool grew = work == IsolationWork::kRedo;
  for (std::size_t i = from; i < count; ++i) {
    copies_.push_back(scene.baskets[i]);
    slots_.push_back(Slot{});
    grew = NoteBasketSize(scene.baskets[i]) || grew;
    FileBasket(scene, static_cast<int>(i), Filing::kFirstFiling);
  }
  if (grew) WorkOutIsolation(scene);
}

// ---- the edit API ------------------------------------------------------------------------------

void MotionEngine::BasketsRemoved(const Scene& scene, std::span<const int> removed) {
  // (The odometers follow the list whether or not the engine is prepared.)
  if (odometers_ == Odometers::kOn) EraseRemoved(removed, travelled_);
  if (!prepared_ || removed.empty()) return;
  const std::size_t known = slots_.size();
  remap_.assign(known, 0);
  for (const int r : removed) {
    if (r < 0 || static_cast<std::size_t>(r) >= known) continue;
    if (slots_[static_cast<std::size_t>(r)].lane >= 0) Unlink(r);
    remap_[static_cast<std::size_t>(r)] = -1;
  }
  int next = 0;
  for (int& newIndex : remap_) newIndex = newIndex < 0 ? -1 : next++;
  const auto renumber = [&](int32_t b) { return b < 0 ? b : static_cast<int32_t>(remap_[static_cast<std::size_t>(b)]); };
  for (std::size_t i = 0; i < known; ++i) {
    const int to = remap_[i];
    if (to < 0) continue;
    Slot slot = slots_[i];
    slot.next = renumber(slot.next);
    slot.previous = renumber(slot.previous);
    slot.heldBy = renumber(slot.heldBy);
    slots_[static_cast<std::size_t>(to)] = slot;
    // (Copies a kTicksOnly tick left behind are never compared: a tick that would compare them
    // prepares anew.)
    if (copiesCurrent_) copies_[static_cast<std::size_t>(to)] = copies_[i];
  }
  for (Lane& lane : lanes_) {
    lane.head = renumber(lane.head);
    lane.tail = renumber(lane.tail);
  }
  const auto remaining = static_cast<std::size_t>(next);
  slots_.resize(remaining);
  copies_.resize(remaining);
  index_.BasketsRemoved(remap_, remaining);
  // A list shorter than the one told of: the next tick prepares everything anew. (A longer one
  // holds the baskets appended since, which BasketsAppended checks.)
  if (remaining > scene.baskets.size()) prepared_ = false;
}

// The list without the entries at the ascending indices removed (indices outside it ignored).
void MotionEngine::EraseRemoved(std::span<const int> removed, std::vector<double>& list) {
  std::size_t write = 0;
  std::size_t next = 0;
  for (std::size_t i = 0; i < list.size(); ++i) {
    const auto index = static_cast<int64_t>(i);
    while (next < removed.size() && removed[next] < index) ++next;
    if (next < removed.size() && removed[next] == index) continue;
    list[write++] = list[i];
  }
  list.resize(write);
}

void MotionEngine::BasketsAppended(const Scene& scene, std::size_t count) {
  if (!prepared_ || count == 0) return;
  if (copies_.size() + count != scene.baskets.size()) {
    prepared_ = false;
    return;
  }
  AppendBaskets(scene, copies_.size(), IsolationWork::kKeep);
}

// ---- the tick ----------------------------------------------------------------------------------

void MotionEngine::StepScene(Scene& scene, const Clock& clock, SceneChanges changes) {
  ++serial_;
  const uint32_t now = clock.TickCount();
  if (scene.baskets.empty()) {
    scene.lastStepTick = now;
    movedCount_ = 0;
    laneChanged_.clear();
    lastTickBaskets_ = 0;
    interiorSteps_ = 0;
    return;
  }
  const double elapsedSeconds = ElapsedSeconds(scene.lastStepTick, now);
  FollowOutsideChanges(scene, changes);
  assert(changes == SceneChanges::kAny || copies_.size() == scene.baskets.size());
  PrepareLaneSteps(elapsedSeconds);
  StepBaskets(scene, elapsedSeconds, clock, changes == SceneChanges::kAny ? CopyKeeping::kKeep : CopyKeeping::kSkip);
  runningStatesChanged_ = MakeRunningStatesEffective(scene);
  scene.lastStepTick = now;
}

// The travel of a step on each lane, made once for all the baskets of a tick (and kept while
// the elapsed time stays the same), with the same operations as the line step's Travel.
void MotionEngine::PrepareLaneSteps(double elapsedSeconds) {
  if (std::memcmp(&elapsedSeconds, &laneStepsElapsed_, sizeof(double)) == 0) return;
  laneStepsElapsed_ = elapsedSeconds;
  // Other steps propose other positions: what held a basket before proves nothing now.
  for (Slot& slot : slots_) slot.heldBy = -1;
  for (std::size_t l = 0; l < lanes_.size(); ++l) {
    const SceneIndex::LineMotion& motion = index_.Motion(static_cast<int>(l));
    const Point3& direction = index_.Shape(static_cast<int>(l)).direction;
    const double factor = elapsedSeconds * motion.speed / motion.length;
    Lane& lane = lanes_[l];
    lane.step = {direction.x * factor, direction.y * factor, direction.z * factor};
    const bool alongX = direction.y == 0.0 && direction.z == 0.0 && lane.step.y == 0.0 && lane.step.z == 0.0;
    const bool alongY = direction.x == 0.0 && direction.z == 0.0 && lane.step.x == 0.0 && lane.step.z == 0.0;
    lane.keepsSideways = alongX || alongY;
    lane.alongY = alongY;
  }
}

// Every basket in list order; each step sees the positions the steps before it stored. The
// interior step is inlined into the loop, the general step kept out of it: almost every basket
// of a flowing layout takes the first, and a call per basket costs it a third again. Returns
// how many took the general step.
template <MotionEngine::Odometers kOdometers>
std::size_t MotionEngine::StepEach(Scene& scene, double elapsedSeconds, const Clock& clock) {
  const std::size_t count = scene.baskets.size();
  std::size_t general = 0;  // (counted in a local: the rarer path, and no store to the engine)
  for (std::size_t i = 0; i < count; ++i) {
    const int basket = static_cast<int>(i);
    // The interior step changes nothing unless it answers, and a move it answers changes the
    // position (it leaves a step too short to do so as standing).
    const InteriorStep interior = StepInterior<kOdometers>(scene, basket);
    if (interior == InteriorStep::kNotApplicable) {
      StepGenerally(scene, basket, elapsedSeconds, clock);
      ++general;
      continue;
    }
    RecordOutcome(scene, basket, interior == InteriorStep::kMoved ? Displacement::kMoved : Displacement::kStood,
                  interior == InteriorStep::kHeld ? Refusal::kRefused : Refusal::kNone);
  }
  return general;
}

void MotionEngine::StepBaskets(Scene& scene, double elapsedSeconds, const Clock& clock, CopyKeeping copies) {
  const std::size_t count = scene.baskets.size();
  movedCount_ = 0;
  assert(moved_.size() >= count);
  laneChanged_.clear();
  outcomes_.resize(count);
  // Baskets appended since the last tick start their odometers at 0.
  if (odometers_ == Odometers::kOn) travelled_.resize(count, 0.0);
  // (A loop of its own for each: a test per moving basket costs the tick that keeps no
  // odometers 2 % more.)
  const std::size_t general = odometers_ == Odometers::kOn ? StepEach<Odometers::kOn>(scene, elapsedSeconds, clock)
                                                           : StepEach<Odometers::kOff>(scene, elapsedSeconds, clock);
  lastTickBaskets_ = count;
  interiorSteps_ = count - general;
  // A tick that skipped the copies leaves them behind the scene: a tick that compares must
  // then prepare anew.
  if (copies == CopyKeeping::kKeep) {
    std::memcpy(copies_.data(), scene.baskets.data(), count * sizeof(Basket));
  } else {
    copiesCurrent_ = false;
  }
}

[[gnu::noinline]] void MotionEngine::StepGenerally(Scene& scene, int basket, double elapsedSeconds, const Clock& clock) {
  Basket& stepped = scene.baskets[static_cast<std::size_t>(basket)];
  const Point3 before = stepped.position;
  Slot& slot = slots_[static_cast<std::size_t>(basket)];
  slot.heldBy = -1;
  const GeneralRecord record = StepGeneral(scene, basket, elapsedSeconds, clock);
  const Displacement displacement = SamePlace(stepped.position, before) ? Displacement::kStood : Displacement::kMoved;
  if (displacement == Displacement::kMoved) {
    if (odometers_ == Odometers::kOn) NoteDistance(basket, Distance(before, stepped.position));
    MoveInLane(scene, basket);
  }
  // Held back by a basket in its way where it stood alone at its point (which takes the stretch
  // of its lane where no other line comes near): the same step is held again while that
  // basket stands (StillHeld says when nothing else the step read has changed). Its lane is
  // the only line holding it there, so no other line's step comes into it; the gating, were
  // it to hold the basket next time, holds it too; the basket at its point, the first exactly
  // at it, is itself; the step's proposed position, the stop at the line's end and the pause
  // rule are as before, and the pause rule was not the branch taken (the plain move was).
  if (record.blocker >= 0 && SameBits(stepped.position, before)) {
    slot.heldBy = record.blocker;
    slot.heldAt = serial_;
  }
  RecordOutcome(scene, basket, displacement, record.refusal);
}

// A basket's pause state is changed only by its own steps and those of earlier baskets (the
// state a step uses is that of the last basket at its point), so it is final here.
[[gnu::always_inline]] inline void MotionEngine::RecordOutcome(const Scene& scene, int basket, Displacement displacement, Refusal refusal) {
  const Basket& now = scene.baskets[static_cast<std::size_t>(basket)];
  BasketOutcome outcome = BasketOutcome::kStill;
  if (displacement == Displacement::kMoved) {
    outcome = BasketOutcome::kMoved;
    moved_[movedCount_++] = basket;
  } else if (now.pauseStart != 0) {
    outcome = BasketOutcome::kWaiting;
  } else if (refusal == Refusal::kRefused) {
    outcome = BasketOutcome::kHeld;
  }
  outcomes_[static_cast<std::size_t>(basket)] = outcome;
}

[[gnu::always_inline]] inline void MotionEngine::NoteDistance(int basket, double distance) {
  travelled_[static_cast<std::size_t>(basket)] += distance;
}

void MotionEngine::KeepOdometers(Odometers odometers) {
  odometers_ = odometers;
  travelled_.clear();
}

// The interior step: the reference line step with its predicates' answers known from the
// lane. It decides before it changes anything, and leaves whatever it cannot answer so to the
// general step. Why each answer holds, for a basket whose stored coordinate lies in the
// interior of an isolated lane or in one of its open end zones (see WorkOutIsolation and
// FindZoneNeighbour; "the interior" below takes the zones in):
//  - The lines holding it: only its lane (no other line holds a point there), so the tick's
//    other lines leave it alone; a stopped lane leaves it alone too.
//  - The gating: the basket at its point is itself, and the line it rides its lane; farther
//    from the lane's end than any half size (the interior ends the reach before it), or in
//    front of a successor that does not take one basket at a time, never held; else see
//    below.
//  - The basket at its point and the moving basket: itself, when no neighbour in the lane
//    (every basket that near rides the lane) stands within kEpsilon on the lane's coordinate.
//  - The proposed position must lie on the lane and in its interior too, so that the end stop
//    does not apply and no later line holds it.
//  - The pause rule applies only when the pause point lies within kEpsilon of the step or on
//    it, so within the step's length and kEpsilon of the basket along the lane.
//  - The collision test: see FindBlockerInLane.
template <MotionEngine::Odometers kOdometers>
[[gnu::always_inline]] inline MotionEngine::InteriorStep MotionEngine::StepInterior(Scene& scene, int basket) {
  if (!interiorAllowed_) return InteriorStep::kNotApplicable;
  Slot& slot = slots_[static_cast<std::size_t>(basket)];
  if (slot.heldBy >= 0 && StillHeld(slot)) return InteriorStep::kHeld;
  // Off the lines: no line holds the position, in any state, so the tick's lines leave the
  // basket as it stands (its lane is kept current with every change of its position).
  if (slot.lane < 0) return InteriorStep::kStill;
  const Lane& lane = lanes_[static_cast<std::size_t>(slot.lane)];
  const double along = slot.along;
  if (!lane.isolated || !(along >= lane.low && along <= lane.high)) {
    return StandsAtStop(scene, basket, slot.lane) ? InteriorStep::kStill : InteriorStep::kNotApplicable;
  }
  const SceneIndex::LineShape& shape = index_.Shape(slot.lane);
  if (shape.active == 0) return InteriorStep::kStill;

  // The neighbours' coordinates, read once for this test and the collision test's walk (an
  // infinity where there is none: the coordinate is finite, so the tests pass).
  const Neighbours neighbours{
      slot.previous >= 0 ? slots_[static_cast<std::size_t>(slot.previous)].along : -kInfinity,
      slot.next >= 0 ? slots_[static_cast<std::size_t>(slot.next)].along : kInfinity};
  const double near = kEpsilon + lane.slack;
  if (!(along - neighbours.behind > near) || !(neighbours.ahead - along > near)) return InteriorStep::kNotApplicable;

  Basket& moving = scene.baskets[static_cast<std::size_t>(basket)];
  // The gating, near the end of a lane whose successor takes one basket at a time: the line
  // the basket rides is its lane (the only one holding its position, which is farther than
  // kEpsilon from the end), and the basket at its point is itself. The successor is occupied
  // when the first basket of its lane still stands on it; whether it is free, or covered at an
  // end, the general step works out. (The witness test of IsHeldBeforeSuccessor, written out
  // here: called as one function from the loop it cost the tick 1 % more instructions.)
  if (along > lane.gateFrom && ReachesOver(moving, index_.Motion(slot.lane).end)) {
    const int witness = lanes_[static_cast<std::size_t>(shape.successor)].head;
    if (witness >= 0 && index_.HoldsPoint(shape.successor, scene.baskets[static_cast<std::size_t>(witness)].position)) {
      return InteriorStep::kHeld;
    }
    return InteriorStep::kNotApplicable;
  }
  // Travel (StepArithmetic.h): the lane's step, made by PrepareLaneSteps for this elapsed time.
  const Point3& p = moving.position;
  const Point3 proposed{p.x + lane.step.x, p.y + lane.step.y, p.z + lane.step.z};
  // A basket held at its last interior step, from this position and with this step, proposes
  // the same position again: that it lies on the lane and that the pause rule does not apply
  // were proven then. If the basket that held it is still in the way, it holds it again (any
  // one basket in the way is enough), whatever else moved.
  if (slot.heldBy >= 0) {
    const Basket& blocker = scene.baskets[static_cast<std::size_t>(slot.heldBy)];
    if (blocker.id != moving.id && SquaresOverlap(blocker, moving, proposed)) {
      slot.heldAt = serial_;
      return InteriorStep::kHeld;
    }
    slot.heldBy = -1;
  }
  // The on-line test (SceneIndex::HoldsPoint) on the offset from the lane's start, which the
  // coordinate along the lane is computed from too. On a lane along x (y likewise) whose step
  // leaves y and z as they are, the offset's y and z keep their values, and with them the
  // sideways products: each is the lane's x times the offset's y or z, or 0 (a product of the
  // lane's zeros with a finite offset, which a length below the bound implies, is a zero that
  // leaves a difference as it is). They passed for the position the basket stands at, which
  // its lane holds; so only the tests along the lane are left to make.
  // Those two follow from the range test below, where the lane's [low, high] is short enough
  // (alongHolds): the coordinate is the offset's x times the unit's x (the other products are
  // zeros), and the unit's x is the lane's x over its length, 1 within two roundings, of its
  // sign. A coordinate of at least low > 0 makes the offset's x of the lane's sign, so that the
  // test behind the start (the offset's x times the lane's x, plus zeros) passes; one of at most
  // high bounds the offset's x, and the sideways offsets are within the tolerance, so that the
  // offset's square length stays below the lane's (lengthSquaredBelow, with the margins that
  // alongHolds was worked out with). A coordinate outside [low, high] leaves the step to the
  // general one, as a failed on-line test does.
  // The coordinate itself is then that one product: the zeros added to it leave a number
  // other than zero as it is, and a zero (of either sign) fails the range test either way.
  double proposedAlong = 0.0;
  if (lane.alongHolds && lane.keepsSideways) {
    proposedAlong = lane.alongY ? (proposed.y - lane.start.y) * lane.unit.y : (proposed.x - lane.start.x) * lane.unit.x;
  } else {
    const Point3 offset{proposed.x - lane.start.x, proposed.y - lane.start.y, proposed.z - lane.start.z};
    if (!StaysOnLane(slot.lane, lane, proposed, offset)) return InteriorStep::kNotApplicable;
    proposedAlong = offset.x * lane.unit.x + offset.y * lane.unit.y + offset.z * lane.unit.z;
  }
  if (!(proposedAlong >= lane.low && proposedAlong <= lane.high)) return InteriorStep::kNotApplicable;
  if (lane.pauses &&
      !(std::fabs(lane.pauseAlong - along) > std::fabs(proposedAlong - along) + 2.0 * kEpsilon + 2.0 * lane.slack)) {
    return InteriorStep::kNotApplicable;
  }

  slot.heldBy = FindBlockerInLane(scene, basket, moving, proposed, proposedAlong, neighbours);
  if (slot.heldBy >= 0) {
    slot.heldAt = serial_;
    return InteriorStep::kHeld;
  }
  // A step too short to change a coordinate (a slow line far from the origin) leaves it where
  // it stood, as the line step would.
  if (SameBits(proposed, p)) return InteriorStep::kStill;
  if constexpr (kOdometers == Odometers::kOn) {
    const double change = lane.alongY ? p.y - proposed.y : p.x - proposed.x;
    NoteDistance(basket, lane.keepsSideways ? DistanceAlongAxis(change, p, proposed) : Distance(p, proposed));
  }
  moving.position = proposed;
  slot.along = proposedAlong;
  slot.changedAt = serial_;
  // (Moderate: the lane is well within the grid.)
  if (lane.keepsSideways) {
    index_.MovedAlongAxis(basket, lane.alongY ? proposed.y : proposed.x, lane.alongY ? 1 : 0);
  } else {
    index_.MovedToModeratePosition(basket, proposed);
  }
  // The lane's order (RestoreOrder), from the neighbours' coordinates read above: no step has
  // moved them since.
  if (neighbours.ahead < proposedAlong || neighbours.behind > proposedAlong) Reorder(basket);
  return InteriorStep::kMoved;
}

// The on-line test of the proposed position, offset from the lane's start, for a basket its lane
// holds (see StepInterior).
inline bool MotionEngine::StaysOnLane(int l, const Lane& lane, const Point3& proposed, const Point3& offset) const {
  if (lane.keepsSideways) {
    const SceneIndex::LineShape& shape = index_.Shape(l);
    const Point3& d = shape.direction;
    const double squared = offset.x * offset.x + offset.y * offset.y + offset.z * offset.z;
    if (offset.x * d.x + offset.y * d.y + offset.z * d.z >= -kEpsilon && squared <= shape.lengthSquaredBelow) return true;
  }
  return index_.HoldsPoint(l, proposed);
}

// A basket held at its last step (see heldBy) is held again while nothing that step read has
// changed: its own position and slot (any change of them forgets heldBy), the lanes' isolation,
// zones, gating and stretches where a basket stands alone (lanesChangedAt_), the lines' fields
// and the lane's step (PrepareLaneSteps forgets every heldBy when they change), its neighbours'
// coordinates (their changedAt), and the position of the basket that held it. From the same
// facts an interior step would take the same branches up to the test of heldBy, and find it in
// the way again; a general step, see StepGenerally. A neighbour that took the place of one that
// left the lane stands farther away than the one it replaced did, unchanged since: the lane
// is sorted. One that joined the lane, or moved, changed in the tick it did so; whatever
// changed in the very tick of the finding, before or after it, counts as changed.
[[gnu::always_inline]] inline bool MotionEngine::StillHeld(const Slot& slot) const {
  const uint64_t at = slot.heldAt;
  const auto unchanged = [&](int32_t b) { return b < 0 || slots_[static_cast<std::size_t>(b)].changedAt < at; };
  // (The basket in the way is mostly the next one.)
  return at > lanesChangedAt_ && unchanged(slot.next) && unchanged(slot.previous) &&
         (slot.heldBy == slot.next || unchanged(slot.heldBy));
}

// A basket standing exactly at the end of its lane, which runs forwards, where no other line
// holds that point: the lane's step stops it where it stands, and nothing else steps it. The
// lane does not ride it there (it ends at the point), so no successor gates it; the step
// proposes a position the lane does not hold, and the end stop leaves the basket at the end,
// before the pause rule or the collision test come into it. A stopped lane leaves it too.
// (Kept out of the tick's loop: only baskets the interior step cannot answer ask it; a queue
// at a dead end has its head there.)
[[gnu::noinline]] bool MotionEngine::StandsAtStop(const Scene& scene, int basket, int lane) const {
  const Lane& l = lanes_[static_cast<std::size_t>(lane)];
  if (!l.stopsAlone) return false;
  const Point3& p = scene.baskets[static_cast<std::size_t>(basket)].position;
  if (!SameBits(p, index_.Motion(lane).end)) return false;
  if (index_.Shape(lane).active == 0) return true;
  const Point3 proposed{p.x + l.step.x, p.y + l.step.y, p.z + l.step.z};
  return !index_.HoldsPoint(lane, proposed);
}

// IsBlocked for a basket in a lane's interior, moving to proposed (also in it). Every basket
// whose square can overlap the mover's there rides the lane (WorkOutIsolation) or, in an end
// zone, the one other line near it, whose baskets by the anchor are walked too. One that rides
// the lane has its coordinate along the lane near proposedAlong: two squares overlap only with centres less
// than the sum of their half sizes apart on x and on y, and a point the lane holds lies at most
// its tolerance off the lane, so their coordinates differ by less than that sum and twice the
// tolerance over the larger share of the lane's direction on x or on y (walkScale), plus
// rounding. The walk visits every neighbour within that bound both ways (the lane is sorted
// by the coordinate) and applies the exact test to each, so the answer is the literal one.
// (Inlined into the interior step: every moving basket there asks it.)
[[gnu::always_inline]] inline int MotionEngine::FindBlockerInLane(const Scene& scene, int basket, const Basket& mover,
                                                                  const Point3& proposed, double proposedAlong,
                                                                  Neighbours neighbours) const {
  const Slot& slot = slots_[static_cast<std::size_t>(basket)];
  const Lane& lane = lanes_[static_cast<std::size_t>(slot.lane)];
  const double bound = lane.walkBound + std::max(0.0, HalfSize(mover)) * lane.walkScale;
  const auto blocks = [&](int other) {
    const Basket& candidate = scene.baskets[static_cast<std::size_t>(other)];
    return candidate.id != mover.id && SquaresOverlap(candidate, mover, proposed);
  };
  if (neighbours.ahead <= proposedAlong + bound) {
    for (int n = slot.next; n >= 0 && slots_[static_cast<std::size_t>(n)].along <= proposedAlong + bound;
         n = slots_[static_cast<std::size_t>(n)].next) {
      if (blocks(n)) return n;
    }
  }
  if (neighbours.behind >= proposedAlong - bound) {
    for (int n = slot.previous; n >= 0 && slots_[static_cast<std::size_t>(n)].along >= proposedAlong - bound;
         n = slots_[static_cast<std::size_t>(n)].previous) {
      if (blocks(n)) return n;
    }
  }
  // In an end zone, the baskets of the one other line near it too, from its anchor
  // (FindZoneNeighbour).
  if (proposedAlong < lane.entryWalkBelow) {
    for (int n = lanes_[static_cast<std::size_t>(lane.entry)].tail;
         n >= 0 && slots_[static_cast<std::size_t>(n)].along >= lane.entryFrom; n = slots_[static_cast<std::size_t>(n)].previous) {
      if (blocks(n)) return n;
    }
  }
  if (proposedAlong > lane.exitWalkAbove) {
    for (int n = lanes_[static_cast<std::size_t>(lane.exit)].head;
         n >= 0 && slots_[static_cast<std::size_t>(n)].along <= lane.exitTo; n = slots_[static_cast<std::size_t>(n)].next) {
      if (blocks(n)) return n;
    }
  }
  return -1;
}

// The general step: every active line holding the basket, in list order, each from the
// position the step before stored, as the literal tick offers every line in turn (a stopped
// line, or one not holding the basket, changes nothing). The grid answers the predicates.
MotionEngine::GeneralRecord MotionEngine::StepGeneral(Scene& scene, int basket, double elapsedSeconds, const Clock& clock) {
  Basket& moving = scene.baskets[static_cast<std::size_t>(basket)];
  const auto nextLine = [&](int from) {
    return index_.IsInGrid(basket) ? index_.NextActiveLineHoldingAt(index_.CellOfBasket(basket), moving.position, from)
                                   : index_.NextActiveLineHolding(moving.position, from);
  };
  GeneralRecord record;
  record.lane = slots_[static_cast<std::size_t>(basket)].lane;
  record.basket = basket;
  for (int line = nextLine(0); line >= 0; line = nextLine(line + 1)) {
    const Point3 current = moving.position;
    moving.position = StepLine(scene, line, current, elapsedSeconds, clock, record);
    if (SameBits(moving.position, current)) continue;
    record.lane = -1;
    if (!index_.IsInGrid(basket) || !index_.MovedWithinGrid(moving, basket)) index_.BasketMoved(scene, basket);
    if (!index_.IsInGrid(basket)) interiorAllowed_ = false;
  }
  return record;
}

// The line step of reference::StepLine for a line that is active and holds position, with the
// index's copy of the line giving its points and the grid the baskets.
Point3 MotionEngine::StepLine(Scene& scene, int lineIndex, const Point3& position, double elapsedSeconds,
                              const Clock& clock, GeneralRecord& record) const {
  const SceneIndex::LineMotion& line = index_.Motion(lineIndex);
  const bool alone = StandsAlone(record.basket, record.lane);
  const SceneIndex::BasketsAt at =
      alone ? SceneIndex::BasketsAt{record.basket, record.basket} : index_.FindBasketsAt(scene, position);
  if (IsHeldBeforeSuccessor(scene, line, position, at.found, record.lane)) {
    record.refusal = Refusal::kRefused;
    return position;
  }
  // A line whose start equals its end has no direction to move along.
  if (line.length == 0.0) return position;

  const double factor = elapsedSeconds * line.speed / line.length;
  const Point3& direction = index_.Shape(lineIndex).direction;
  const Point3 proposed{position.x + direction.x * factor, position.y + direction.y * factor,
                        position.z + direction.z * factor};
  if (!index_.HoldsPoint(lineIndex, proposed)) return StopPoint(line.speed, index_.Shape(lineIndex).start, line.end);

  if (line.pauseTime > 0.0 && at.found >= 0 && IsBetween(position, proposed, line.pause)) {
    return StepAtPausePoint(scene, line, scene.baskets[static_cast<std::size_t>(at.found)], at.mover, proposed, clock,
                            record);
  }
  // IsBlocked finds no moving basket: nothing is in the way.
  const int blocker = at.mover < 0 ? -1 : index_.FindBlocker(scene, at.mover, proposed);
  if (blocker < 0) return proposed;
  record.refusal = Refusal::kRefused;
  if (alone) record.blocker = blocker;
  return position;
}

// The gating of reference::StepLine, its tests ordered cheapest first (all are pure).
bool MotionEngine::IsHeldBeforeSuccessor(const Scene& scene, const SceneIndex::LineMotion& line,
                                         const Point3& position, int basket, int lane) const {
  if (basket < 0) return false;
  if (!ReachesOver(scene.baskets[static_cast<std::size_t>(basket)], line.end)) return false;
  // The line the basket rides is the first holding its position that it is not at the end of:
  // its lane, the first holding it, unless it is at the lane's end.
  const int successor = lane >= 0 && !SceneIndex::IsNear(index_.Motion(lane).end, position)
                            ? index_.Shape(lane).successor
                            : index_.FindSuccessorLine(position);
  if (successor < 0) return false;
  if (index_.Motion(successor).onlyOne != 1) return false;
  // The successor is occupied when any basket's centre lies on it: the first of its lane, whose
  // first holding line it is, when that basket still stands there (a basket stepped earlier in
  // this step may not yet be where its lane says).
  const int witness = lanes_[static_cast<std::size_t>(successor)].head;
  if (witness >= 0 && static_cast<std::size_t>(witness) < scene.baskets.size() &&
      index_.HoldsPoint(successor, scene.baskets[static_cast<std::size_t>(witness)].position)) {
    return true;
  }
  const SuccessorState state = index_.ClassifySuccessor(scene, position, successor);
  return state == kSuccessorEndCovered || state == kSuccessorOccupied;
}

Point3 MotionEngine::StepAtPausePoint(const Scene& scene, const SceneIndex::LineMotion& line, Basket& basket, int mover,
                                      const Point3& proposed, const Clock& clock, GeneralRecord& record) const {
  if (basket.pauseStart == 0) {
    basket.pauseStart = clock.ProcessClock();
    return line.pause;
  }
  if (SecondsSince(basket.pauseStart, clock.ProcessClock()) <= line.pauseTime) return line.pause;
  basket.pauseStart = 0;
  if (mover >= 0 && index_.FindBlocker(scene, mover, proposed) >= 0) {
    record.refusal = Refusal::kRefused;
    return line.pause;
  }
  return proposed;
}

// ---- the lanes' ordered lists ------------------------------------------------------------------

double MotionEngine::AlongLane(int lane, const Point3& point) const {
  const Lane& l = lanes_[static_cast<std::size_t>(lane)];
  return (point.x - l.start.x) * l.unit.x + (point.y - l.start.y) * l.unit.y + (point.z - l.start.z) * l.unit.z;
}

Point3 MotionEngine::InteriorPoint(int lane, double along) const {
  const Lane& l = lanes_[static_cast<std::size_t>(lane)];
  return {l.start.x + l.unit.x * along, l.start.y + l.unit.y * along, l.start.z + l.unit.z * along};
}

// After a general step moved the basket: it may have changed lanes (a junction), come off the
// lines, or passed a neighbour.
void MotionEngine::MoveInLane(const Scene& scene, int basket) {
  Slot& slot = slots_[static_cast<std::size_t>(basket)];
  const Point3& position = scene.baskets[static_cast<std::size_t>(basket)].position;
  if (slot.lane >= 0 && index_.FirstLineHolding(position) == slot.lane) {
    slot.along = AlongLane(slot.lane, position);
    slot.changedAt = serial_;
    RestoreOrder(basket);
    return;
  }
  const int was = slot.lane;
  if (was >= 0) Unlink(basket);
  PlaceInLane(scene, basket);
  if (slot.lane != was) laneChanged_.push_back(basket);
}

// Out of order: past the neighbours it passed. (The collision test looks at the destination
// only, so a long step may jump over a basket.)
void MotionEngine::Reorder(int basket) {
  Slot& slot = slots_[static_cast<std::size_t>(basket)];
  const double along = slot.along;
  int after = slot.next;
  if (after >= 0 && slots_[static_cast<std::size_t>(after)].along < along) {
    while (slots_[static_cast<std::size_t>(after)].next >= 0 &&
           slots_[static_cast<std::size_t>(slots_[static_cast<std::size_t>(after)].next)].along < along) {
      after = slots_[static_cast<std::size_t>(after)].next;
    }
    Unlink(basket);
    LinkAfter(basket, after);
    return;
  }
  int before = slot.previous;
  if (before >= 0 && slots_[static_cast<std::size_t>(before)].along > along) {
    while (slots_[static_cast<std::size_t>(before)].previous >= 0 &&
           slots_[static_cast<std::size_t>(slots_[static_cast<std::size_t>(before)].previous)].along > along) {
      before = slots_[static_cast<std::size_t>(before)].previous;
    }
    Unlink(basket);
    LinkAfter(basket, slots_[static_cast<std::size_t>(before)].previous);
  }
}

void MotionEngine::Unlink(int basket) {
  Slot& slot = slots_[static_cast<std::size_t>(basket)];
  Lane& lane = lanes_[static_cast<std::size_t>(slot.lane)];
  if (slot.previous >= 0) {
    slots_[static_cast<std::size_t>(slot.previous)].next = slot.next;
  } else {
    lane.head = slot.next;
  }
  if (slot.next >= 0) {
    slots_[static_cast<std::size_t>(slot.next)].previous = slot.previous;
  } else {
    lane.tail = slot.previous;
  }
  slot.next = slot.previous = -1;
}

// Links the basket into its lane right after `after` (-1: at the head).
void MotionEngine::LinkAfter(int basket, int after) {
  Slot& slot = slots_[static_cast<std::size_t>(basket)];
  Lane& lane = lanes_[static_cast<std::size_t>(slot.lane)];
  const int next = after >= 0 ? slots_[static_cast<std::size_t>(after)].next : lane.head;
  slot.previous = after;
  slot.next = next;
  if (after >= 0) {
    slots_[static_cast<std::size_t>(after)].next = basket;
  } else {
    lane.head = basket;
  }
  if (next >= 0) {
    slots_[static_cast<std::size_t>(next)].previous = basket;
  } else {
    lane.tail = basket;
  }
}

// Into its lane's order by its coordinate, walking from the nearer end of the lane: baskets
// come onto a lane mostly at its start.
void MotionEngine::InsertSorted(int basket) {
  const Slot& slot = slots_[static_cast<std::size_t>(basket)];
  const Lane& lane = lanes_[static_cast<std::size_t>(slot.lane)];
  const double along = slot.along;
  if (lane.tail >= 0 && slots_[static_cast<std::size_t>(lane.tail)].along <= along) {
    LinkAfter(basket, lane.tail);
    return;
  }
  int after = -1;
  for (int n = lane.head; n >= 0 && slots_[static_cast<std::size_t>(n)].along <= along;
       n = slots_[static_cast<std::size_t>(n)].next) {
    after = n;
  }
  LinkAfter(basket, after);
}

// ---- what the report reads ---------------------------------------------------------------------

// A list of lines of another length than the index knows is answered literally, so that the
// answer is always an index into it.
int MotionEngine::FirstLineHolding(const Scene& scene, const Point3& point) const {
  if (prepared_ && index_.LineCount() == scene.lines.size()) return index_.FirstLineHolding(point);
  return FindLineHolding(scene, point);
}

// A basket's lane is the first line holding its position, kept so by every step that moves it,
// every edit and every comparison that finds it changed.
int MotionEngine::LineHoldingLooked(const Scene& scene, int basket) const {
  return FirstLineHolding(scene, scene.baskets.at(static_cast<std::size_t>(basket)).position);
}

BasketOutcome MotionEngine::LastOutcome(int basket) const {
  if (basket < 0 || static_cast<std::size_t>(basket) >= std::min(lastTickBaskets_, outcomes_.size())) {
    return BasketOutcome::kStill;
  }
  return outcomes_[static_cast<std::size_t>(basket)];
}

}  // namespace kelo
