#include "render/FlowMarks.h"

#include <cstdint>

#include "render/SceneRenderer.h"
#include "scene/Numeric.h"

namespace kelo {

namespace {

struct MarkPoint {
  int32_t x;
  int32_t y;
};

MarkPoint PixelOf(const Point3& point, double scale) { return {TruncateToInt32(point.x / scale), TruncateToInt32(point.y / scale)}; }

// Apex at the top, base at the bottom; LineTo leaves out its end point, so the path closes on
// the apex, which the first stroke drew.
void DrawTriangle(Canvas& dc, MarkPoint at) {
  const int32_t r = kMarkReach;
  dc.MoveTo(at.x, at.y - r);
  dc.LineTo(at.x + r, at.y + r);
  dc.LineTo(at.x - r, at.y + r);
  dc.LineTo(at.x, at.y - r);
}

// Two diagonals through the point; each LineTo stops one short, so each goes one further.
void DrawCross(Canvas& dc, MarkPoint at) {
  const int32_t r = kMarkReach;
  dc.MoveTo(at.x - r, at.y - r);
  dc.LineTo(at.x + r + 1, at.y + r + 1);
  dc.MoveTo(at.x + r, at.y - r);
  dc.LineTo(at.x - r - 1, at.y + r + 1);
}

}  // namespace

void DrawFlowMarks(Canvas& dc, const Scene& scene) {
  if (scene.sources.empty() && scene.sinks.empty()) return;
  const PenScope restorePen(dc, kSourceMark);
  for (const Source& source : scene.sources) DrawTriangle(dc, PixelOf(source.position, scene.view.scale));
  dc.SelectPen(kSinkMark);
  for (const Sink& sink : scene.sinks) DrawCross(dc, PixelOf(sink.position, scene.view.scale));
}

}  // namespace kelo
