/*
 * Tests the sources against the lines and one another, then the sinks against the lines' end
 * points, and appends a warning for each misplacement. The tests come from the motion geometry, so
 * they share its tolerances. The scene is only read, and warnings already in the list stay.
 */
#include "motion/FlowWarnings.h"

#include <algorithm>
#include <cstddef>
#include <string>

#include "motion/Geometry.h"

namespace kelo {

namespace {

bool OnAnyLine(const Scene& scene, const Point3& point) {
  return std::any_of(scene.lines.begin(), scene.lines.end(),
                     [&](const ConveyorLine& line) { return IsOnLine(line, point); });
}

// With no lines this is false, as is OnAnyLine, so each source and sink then gets a warning.
bool AtAnyEndPoint(const Scene& scene, const Point3& point) {
  return std::any_of(scene.lines.begin(), scene.lines.end(),
                     [&](const ConveyorLine& line) { return IsWithinEpsilon(EndPoint(line), point); });
}

}  // namespace

void FindFlowWarnings(const Scene& scene, std::vector<EntryWarning>& warnings) {
  for (std::size_t i = 0; i < scene.sources.size(); ++i) {
    const Point3& at = scene.sources[i].position;
    if (!OnAnyLine(scene, at)) {
      warnings.push_back({LayoutList::kSources, i, "position", "the source lies on no line: its baskets never move"});
    }
    // Looking only at earlier sources reports a pair once, on the later one: with three at one
    // exact spot, 1 and 2 both name sources[0].
    for (std::size_t j = 0; j < i; ++j) {
      if (!IsWithinEpsilon(scene.sources[j].position, at)) continue;
      warnings.push_back({LayoutList::kSources, i, "position",
                          "the source stands where sources[" + std::to_string(j) +
                              "] does: they share one place, and each waits while the other's basket stands there"});
      break;
    }
  }
  for (std::size_t i = 0; i < scene.sinks.size(); ++i) {
    if (AtAnyEndPoint(scene, scene.sinks[i].position)) continue;
    warnings.push_back({LayoutList::kSinks, i, "position",
                        "the sink is at no line's end point: baskets stop only at end points, so a basket "
                        "leaves here only if it happens to stand on it at the end of a tick"});
  }
}

}  // namespace kelo
