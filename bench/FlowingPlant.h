#pragma once

#include <cstdint>

#include "scene/Scene.h"

namespace kelo {

// A generated plant that flows, for measurements: modules side by side on a grid, each two
// infeeds with a source at their start (random arrivals) that merge onto one main line, a
// transfer that takes one basket at a time, and an outfeed ending in a sink. Some main lines
// have a pause point. The lines start filled at the spacing their arrivals give, so the plant
// is near its steady state from the first tick: about 33 baskets a module, 10,000 in 300.
struct FlowingPlantParameters {
  int modules = 300;
  double every = 3.0;  // mean seconds between arrivals at each infeed
  uint32_t seed = 1;   // varies which main lines pause
};

// Fills scene.lines, scene.baskets, scene.lastDrawn, scene.sources, scene.sinks and
// scene.view.area; every line runs.
void GenerateFlowingPlant(const FlowingPlantParameters& parameters, Scene& scene);

}  // namespace kelo
