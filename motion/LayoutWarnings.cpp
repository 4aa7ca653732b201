#include "motion/LayoutWarnings.h"

#include <algorithm>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "motion/FlowWarnings.h"
#include "motion/Geometry.h"
#include "motion/SceneIndex.h"

namespace kelo {

namespace {

// The shortest text that reads back as the same double.
std::string Number(double value) {
  char buffer[32];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  return std::string(buffer, result.ptr);
}

std::string PointText(const Point3& point) {
  return "(" + Number(point.x) + ", " + Number(point.y) + ", " + Number(point.z) + ")";
}

std::string BasketName(std::size_t index) { return "lk[" + std::to_string(index) + "]"; }

// A line whose start and end are the same point (closer than kEpsilon) gives no direction, so
// it moves no basket; and a pause point that IsOnLine does not find on its line is never
// reached by a basket that travels along the line.
void WarnAboutLine(const ConveyorLine& line, std::size_t index, std::vector<EntryWarning>& warnings) {
  const Point3 start = StartPoint(line);
  const Point3 end = EndPoint(line);
  if (IsWithinEpsilon(start, end)) {
    warnings.push_back({LayoutList::kLines, index, "end",
                        "the line ends where it starts, at " + PointText(end) +
                            ": it has no direction and moves no basket"});
    return;
  }
  if (line.pauseTime > 0.0 && !IsOnLine(line, PausePoint(line))) {
    warnings.push_back({LayoutList::kLines, index, "pause.position",
                        "the pause point " + PointText(PausePoint(line)) +
                            " (position + pause.position) is not on the line from " + PointText(start) + " to " +
                            PointText(end) + ": no basket waits there"});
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
      warnings.push_back({LayoutList::kBaskets, i, "position",
                          "the basket at " + PointText(basket.position) + " lies on no line: it can never move"});
    }
    if (const long other = FirstOverlapBefore(scene, index, outsideGrid, i); other >= 0) {
      const Basket& first = scene.baskets[static_cast<std::size_t>(other)];
      const std::string consequence = first.id == basket.id
                                          ? "they share an id, so they pass through each other"
                                          : "each stands in the other's way";
      warnings.push_back({LayoutList::kBaskets, i, "position",
                          "the basket overlaps " + BasketName(static_cast<std::size_t>(other)) +
                              " where both start (at " + PointText(basket.position) + " and " +
                              PointText(first.position) + "): " + consequence});
    }
    const auto [found, inserted] = firstWithId.emplace(basket.id, i);
    if (!inserted) {
      warnings.push_back({LayoutList::kBaskets, i, "id",
                          "id " + std::to_string(basket.id) + " is also the id of " + BasketName(found->second) +
                              ": baskets that share an id never hold each other back"});
    }
  }
}

}  // namespace

std::vector<EntryWarning> FindLayoutWarnings(const Scene& scene) {
  std::vector<EntryWarning> warnings;
  for (std::size_t i = 0; i < scene.lines.size(); ++i) WarnAboutLine(scene.lines[i], i, warnings);
  WarnAboutBaskets(scene, warnings);
  FindFlowWarnings(scene, warnings);
  return warnings;
}

}  // namespace kelo
