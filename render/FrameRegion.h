#pragma once

#include <QRect>

#include "scene/Scene.h"

namespace kelo {

// The frame is the picture of the whole area: W x H pixels, W = T(area.x / scale) and
// H = T(area.y / scale), however large. A window draws only the part of it that it shows, on a
// Canvas whose origin is the part's top-left corner: the part gets exactly the pixels that the
// whole frame has there, and costs (in time and memory) what the part does, not the frame.

// The frame's rectangle in its own pixels, (0, 0) to (W, H); empty when W or H is not
// positive.
QRect FrameRect(const ViewSettings& view);

}  // namespace kelo
