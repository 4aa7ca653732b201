#pragma once

#include <QImage>
#include <QPoint>
#include <QRect>

#include "render/Canvas.h"
#include "scene/Scene.h"

namespace kelo {

// Drawing a part of a frame, for a window that shows only that part of a large layout. The
// frame is the picture of the whole area: W x H pixels, W = T(area.x / scale) and
// H = T(area.y / scale), however large. A part gets exactly the pixels that the whole frame
// has there, and costs (in time and memory) what the part does, not the frame.
//
// These only draw, as a frame draws after its tick: white, the lines, the baskets; they read
// the scene and change nothing.

// The frame's rectangle in its own pixels, (0, 0) to (W, H); empty when W or H is not
// positive.
QRect FrameRect(const ViewSettings& view);

// Draws the frame's pixels origin .. origin + image size into image; pixels of the image
// that lie outside the frame keep what they held. False, and nothing drawn, when the image
// has a side longer than kMaxFrameSide (the largest a painter draws text on) or more than
// kMaxFramePixels pixels.
bool DrawFrameInto(const Scene& scene, QImage& image, QPoint origin, TextDrawing textDrawing = TextDrawing::kStamped);

// The part of the frame inside visible (frame pixels): an image of visible ∩ FrameRect,
// whose pixel (0, 0) is that rectangle's top-left corner. A null image when that part is
// empty, too large for DrawFrameInto, or cannot be allocated.
QImage DrawFrameRegion(const Scene& scene, const QRect& visible, TextDrawing textDrawing = TextDrawing::kStamped);

}  // namespace kelo
