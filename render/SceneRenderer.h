#pragma once

#include <QImage>
#include <QSize>

#include <optional>

#include "render/Canvas.h"
#include "scene/Picture.h"
#include "scene/Scene.h"

namespace kelo {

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
