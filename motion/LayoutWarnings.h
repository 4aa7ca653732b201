#pragma once

// What makes a loaded layout move otherwise than its author likely meant, judged with the
// predicates the motion itself uses: a line with no length, a pause point off its line, a
// basket on no line, baskets that start overlapping, baskets that share an id, a source on no line,
// two sources at one place, a sink at no line's end point. The layout
// check (scene/LayoutCheck.h) places each warning in the file:
//
//   const LayoutCheck check = CheckLayout(path, FindLayoutWarnings);

#include <vector>

#include "scene/LayoutCheck.h"
#include "scene/Scene.h"

namespace kelo {

// Warnings about the entries of scene.lines ("ssx"), scene.baskets ("lk"), scene.sources and
// scene.sinks, by their index, in the order of the lists.
std::vector<EntryWarning> FindLayoutWarnings(const Scene& scene);

}  // namespace kelo
