#pragma once

#include "render/Canvas.h"
#include "scene/Scene.h"

namespace kelo {

inline constexpr ColorRef kSourceMark = 0x00FF0000;  // blue: where baskets come in
inline constexpr ColorRef kSinkMark = 0x00FF00FF;    // magenta: where baskets leave
inline constexpr int32_t kMarkReach = 6;             // pixels from a mark's point to its edge

// A mark at every source and every sink, over the lines and under the baskets: a source is a
// triangle pointing up, a sink a cross, each 2 × kMarkReach + 1 pixels across around its point
// (T of its position over the scale). Outlines only, so the line beneath stays visible. A scene
// without sources and sinks draws nothing and selects no pen.
void DrawFlowMarks(Canvas& dc, const Scene& scene);

}  // namespace kelo
