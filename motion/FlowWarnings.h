#pragma once

#include <vector>

#include "scene/LayoutCheck.h"
#include "scene/Scene.h"

namespace kelo {

// Sources and sinks that cannot work as their author meant: a source on no line (its baskets
// never move), a sink at no line's end point (baskets stop only there, so few or none ever
// stand on it), two sources at one place (they share it, and each waits for the other's
// basket to leave).
void FindFlowWarnings(const Scene& scene, std::vector<EntryWarning>& warnings);

}  // namespace kelo
