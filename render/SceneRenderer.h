#pragma once

#include <QImage>

#include <cstdint>

#include "render/Canvas.h"
#include "scene/Clock.h"
#include "scene/Scene.h"

namespace kelo {

class MotionEngine;

// A scene value already divided by the scale, as a pixel coordinate: truncated toward zero,
// saturating at the ends of the int32 range, and 0 for NaN. Saturation keeps every finite
// configuration, however large, away from an undefined float-to-int conversion.
int32_t T(double v);

// The largest frame side, in pixels, that a frame is composed for (the largest image a
// QPainter draws on); a frame with a longer side is skipped, as is one of more than
// kMaxFramePixels pixels.
inline constexpr int32_t kMaxFrameSide = 32767;
inline constexpr int64_t kMaxFramePixels = int64_t{1} << 28;  // 1 GiB of 32-bit pixels

// Draws every line frame, then every stroke and name.
void DrawConveyorLines(Canvas& dc, const Scene& scene);

// Draws every basket with its number, then the coordinate list; brings scene.lastDrawn up
// to date. A lastDrawn of the wrong length (which loading never leaves) is brought to one
// entry per basket, a basket without an entry counting as moved.
void DrawBaskets(Canvas& dc, Scene& scene);

// One whole frame of the scene, headless: a white W x H image (W, H = area / scale), one
// motion tick, the lines, the baskets. Returns a null image, and runs no tick, when W or H
// is not positive, when the frame is larger than kMaxFrameSide or kMaxFramePixels allow,
// or when the image cannot be allocated; the next frame starts afresh.
// The tick is engine's: the one motion engine that lives beside the scene and moves it at
// every frame. textDrawing only chooses how the same pixels of text are made (the program
// keeps the default). The caller holds the scene's lock for the whole call.
QImage ComposeFrame(Scene& scene, MotionEngine& engine, const Clock& clock,
                    TextDrawing textDrawing = TextDrawing::kStamped);

}  // namespace kelo
