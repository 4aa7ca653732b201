#pragma once

#include <QImage>
#include <QRect>
#include <QSize>

#include "render/Canvas.h"
#include "scene/Scene.h"

namespace kelo {

// The picture of the scene as it stands, with no tick: a white W x H image (W, H = area /
// scale) with the lines and the baskets. Null when FrameSize gives no size or the image cannot
// be allocated. lastDrawn is only read.
QImage DrawSceneImage(const Scene& scene, TextDrawing textDrawing = TextDrawing::kStamped);

// The part of the frame that a viewport shows: the viewport is in the window's client
// coordinates, where the frame's top-left pixel lies at ViewSettings.position; the part is in
// the frame's own pixels, and empty when nothing of the frame is in the viewport. Exact in 64
// bits for any position and area.
QRect VisiblePart(const ViewSettings& view, const QRect& viewport);

// A white image of size for a part of a frame; null when size is empty, larger than a frame
// may be (kMaxFrameSide, kMaxFramePixels), or cannot be allocated.
QImage BlankFrameImage(const QSize& size);

}  // namespace kelo
