#pragma once

#include <cstdint>
#include <string>

#include "scene/Scene.h"

namespace kelo {

// A generated layout for measurements: groups of four lines, every other group a closed
// square loop and the rest a zigzag chain that ends in a dead end, laid out on a grid of
// cells of one scene unit. Some lines take one basket at a time, some have a pause point,
// and the baskets stand close together along the lines, so that hold-backs, gating and
// pauses all happen while it runs.
struct LayoutParameters {
  int lineCount = 100;     // rounded up to a multiple of four
  int basketCount = 1000;  // spread evenly over the lines
  uint32_t seed = 1;       // varies speeds, which lines are gated and which pause
};

// Fills scene.lines, scene.baskets, scene.lastDrawn and scene.view.area (the grid's extent);
// every line runs.
void GenerateLayout(const LayoutParameters& parameters, Scene& scene);

// A generated layout that flows: square loops of four lines side by side, well apart, each
// carrying its baskets round and round. Some lines take one basket at a time and some have a
// pause point, so part of every loop queues while the rest moves: about a third of the
// baskets move in every tick.
struct LoopParameters {
  int loops = 250;
  int basketsPerLoop = 40;  // spread evenly over its four lines
  uint32_t seed = 1;        // varies speeds, which lines are gated and which pause
};

// Fills scene.lines, scene.baskets, scene.lastDrawn and scene.view.area; every line runs.
void GenerateLoops(const LoopParameters& parameters, Scene& scene);

// The scene's view, lines and baskets, and its sources and sinks when it has any, written as
// a config.json text.
std::string WriteConfigText(const Scene& scene);

}  // namespace kelo
