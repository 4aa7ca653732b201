#include "motion/LayoutWarnings.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "motion/Geometry.h"
#include "motion/SceneIndex.h"
#include "scene/Numeric.h"

namespace kelo {

namespace {

std::string PointText(const Point3& point) {
  return "(" + ShortestNumberText(point.x) + ", " + ShortestNumberText(point.y) + ", " + ShortestNumberText(point.z) + ")";
}

std::string BasketName(std::size_t index) { return "lk[" + std::to_string(index) + "]"; }

// A line whose start and end are the same point (closer than kEpsilon) gives no direction, so
// it moves no basket; and a pause point that IsOnLine does not find on its line is never
// reached by a basket that travels along the line.
void WarnAboutLine(const ConveyorLine& line, std::size_t index, std::vector<EntryWarning>& warnings) {
  const Point3 start = StartPoint(line);
  const Point3 end = EndPoint(line);
  if (IsWithinEpsilon(start, end)) {
    warnings.push_back({LayoutList::kLines, index, "end", DiagnosticKind::kLineWithoutLength, {PointText(end)}});
    return;
  }
  if (line.pauseTime > 0.0 && !IsOnLine(line, PausePoint(line))) {
    warnings.push_back({LayoutList::kLines, index, "pause.position", DiagnosticKind::kPauseOffLine,
                        {PointText(PausePoint(line)), PointText(start), PointText(end)}});
  }
}

// The baskets that the index files nowhere in particular (far out, huge, or not numbers): any
// basket may overlap them, so they are compared with each one literally.
std::vector<int> BasketsOutsideGrid(const Scene& scene, const SceneIndex& index) {
  std::vector<int> outside;
  for (std::size_t i = 0; i < scene.baskets.size(); ++i) {
    if (!index.IsInGrid(static_cast<int>(i))) outside.push_back(static_cast<int>(i));
  }
  return outside;
}

// The first earlier basket whose square overlaps this one's where both start, or -1. A basket
// of the grid can only overlap one filed within its own half size plus the largest half size
// of the grid, or one outside the grid; those are compared, with the same test as a literal
// scan of every earlier basket, and the earliest of them taken. A basket outside the grid is
// compared with every earlier one.
long FirstOverlapBefore(const Scene& scene, const SceneIndex& index, const std::vector<int>& outsideGrid,
                        std::size_t basketIndex) {
  const Basket& basket = scene.baskets[basketIndex];
  const int self = static_cast<int>(basketIndex);
  int first = -1;
  const auto consider = [&](int other) {
    if (other >= self || (first >= 0 && other >= first)) return;
    if (SquaresOverlap(scene.baskets[static_cast<std::size_t>(other)], basket, basket.position)) first = other;
  };
  if (!index.IsInGrid(self)) {
    for (int other = 0; other < self && first < 0; ++other) consider(other);
    return first;
  }
  const Point3& p = basket.position;
  const double reach = SceneIndex::Widen(std::max(0.0, HalfSize(basket) + index.LargestHalfSize()), SceneIndex::Magnitude(p));
  index.ForEachGridBasketNear(p.x, p.y, p.x, p.y, reach, consider);
  for (const int other : outsideGrid) consider(other);
  return first;
}

// The index answers "on which line" and "near which baskets" from a grid, with the same
// answers as the literal predicates, so the warnings cost about as much as the baskets.
void WarnAboutBaskets(const Scene& scene, std::vector<EntryWarning>& warnings) {
  SceneIndex index;
  index.SyncLines(scene);
  index.FileAllBaskets(scene);
  const std::vector<int> outsideGrid = BasketsOutsideGrid(scene, index);
  std::unordered_map<int32_t, std::size_t> firstWithId;
  for (std::size_t i = 0; i < scene.baskets.size(); ++i) {
    const Basket& basket = scene.baskets[i];
    if (index.FirstLineHolding(basket.position) < 0) {
      warnings.push_back({LayoutList::kBaskets, i, "position", DiagnosticKind::kBasketOnNoLine, {PointText(basket.position)}});
    }
    if (const long other = FirstOverlapBefore(scene, index, outsideGrid, i); other >= 0) {
      const Basket& first = scene.baskets[static_cast<std::size_t>(other)];
      const DiagnosticKind kind =
          first.id == basket.id ? DiagnosticKind::kOverlappingBasketsSharingId : DiagnosticKind::kOverlappingBaskets;
      warnings.push_back({LayoutList::kBaskets, i, "position", kind,
                          {BasketName(static_cast<std::size_t>(other)), PointText(basket.position),
                           PointText(first.position)}});
    }
    const auto [found, inserted] = firstWithId.emplace(basket.id, i);
    if (!inserted) {
      warnings.push_back({LayoutList::kBaskets, i, "id", DiagnosticKind::kSharedId,
                          {std::to_string(basket.id), BasketName(found->second)}});
    }
  }
}

// A source on no line never sees its baskets move; two sources at one place share it, and each
// waits while the other's basket stands there; a sink at no line's end point takes a basket
// only if one happens to stand on it at the end of a tick, since baskets stop only at end points.
void WarnAboutFlow(const Scene& scene, std::vector<EntryWarning>& warnings) {
  const auto onAnyLine = [&](const Point3& point) {
    return std::any_of(scene.lines.begin(), scene.lines.end(), [&](const ConveyorLine& line) { return IsOnLine(line, point); });
  };
  const auto atAnyEndPoint = [&](const Point3& point) {
    return std::any_of(scene.lines.begin(), scene.lines.end(),
                       [&](const ConveyorLine& line) { return IsWithinEpsilon(EndPoint(line), point); });
  };
  for (std::size_t i = 0; i < scene.sources.size(); ++i) {
    const Point3& at = scene.sources[i].position;
    if (!onAnyLine(at)) warnings.push_back({LayoutList::kSources, i, "position", DiagnosticKind::kSourceOnNoLine, {PointText(at)}});
    for (std::size_t j = 0; j < i; ++j) {
      if (!IsWithinEpsilon(scene.sources[j].position, at)) continue;
      warnings.push_back({LayoutList::kSources, i, "position", DiagnosticKind::kSourcesSharePlace,
                          {"sources[" + std::to_string(j) + "]", PointText(at)}});
      break;
    }
  }
  for (std::size_t i = 0; i < scene.sinks.size(); ++i) {
    const Point3& at = scene.sinks[i].position;
    if (!atAnyEndPoint(at)) warnings.push_back({LayoutList::kSinks, i, "position", DiagnosticKind::kSinkAtNoEndPoint, {PointText(at)}});
  }
}

}  // namespace

std::vector<EntryWarning> FindLayoutWarnings(const Scene& scene) {
  std::vector<EntryWarning> warnings;
  for (std::size_t i = 0; i < scene.lines.size(); ++i) WarnAboutLine(scene.lines[i], i, warnings);
  WarnAboutBaskets(scene, warnings);
  WarnAboutFlow(scene, warnings);
  return warnings;
}

}  // namespace kelo
