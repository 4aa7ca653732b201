#pragma once

#include <QImage>
#include <QSize>

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>

#include "render/Canvas.h"
#include "scene/Picture.h"
#include "scene/Scene.h"

namespace kelo {

// A scene value already divided by the scale, as a pixel coordinate: truncated toward zero,
// saturating at the ends of the int32 range, and 0 for NaN. Saturation keeps every finite
// configuration, however large, away from an undefined float-to-int conversion.
inline int32_t T(double v) {
  if (std::isnan(v)) return 0;
  if (v >= 2147483648.0) return std::numeric_limits<int32_t>::max();
  if (v <= -2147483649.0) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(v);  // in range: truncates toward zero
}

// Draws every line frame, then every stroke and name.
void DrawConveyorLines(Canvas& dc, const Scene& scene);

// Draws every basket with its number, then the coordinate list. A number is green when its
// basket stands elsewhere than scene.lastDrawn says (a basket without an entry counts as
// moved), red otherwise; the caller brings lastDrawn up to date after the frame.
void DrawBaskets(Canvas& dc, const Scene& scene);

// The frame's size in pixels, W x H = area / scale, each side truncated toward zero
// (PictureSizeOf); none when the picture is empty or too large to draw whole (FitOf).
std::optional<QSize> FrameSize(const ViewSettings& view);

// The whole picture of the scene as it stands: white, then the lines, then the baskets.
void DrawScene(Canvas& dc, const Scene& scene);
// The same on a canvas already white: the lines, then the baskets.
void DrawSceneContents(Canvas& dc, const Scene& scene);

}  // namespace kelo
