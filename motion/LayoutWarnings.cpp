#include "motion/LayoutWarnings.h"

#include <charconv>
#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>

#include "motion/Geometry.h"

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

bool IsOnAnyLine(const Scene& scene, const Point3& point) {
  for (const ConveyorLine& line : scene.lines) {
    if (IsOnLine(line, point)) return true;
  }
  return false;
}

// The first earlier basket whose square overlaps this one's where both start, or -1.
long FirstOverlapBefore(const Scene& scene, std::size_t index) {
  const Basket& basket = scene.baskets[index];
  for (std::size_t other = 0; other < index; ++other) {
    if (SquaresOverlap(scene.baskets[other], basket, basket.position)) return static_cast<long>(other);
  }
  return -1;
}

void WarnAboutBaskets(const Scene& scene, std::vector<EntryWarning>& warnings) {
  std::unordered_map<int32_t, std::size_t> firstWithId;
  for (std::size_t i = 0; i < scene.baskets.size(); ++i) {
    const Basket& basket = scene.baskets[i];
    if (!IsOnAnyLine(scene, basket.position)) {
      warnings.push_back({LayoutList::kBaskets, i, "position",
                          "the basket at " + PointText(basket.position) + " lies on no line: it can never move"});
    }
    if (const long other = FirstOverlapBefore(scene, i); other >= 0) {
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
  return warnings;
}

}  // namespace kelo
