#pragma once

#include <QImage>

#include "scene/Clock.h"
#include "scene/Scene.h"

namespace kelo {

class Canvas;

// Draws every line frame, then every stroke and name.
void DrawConveyorLines(Canvas& dc, const Scene& scene);

// Draws every basket with its number, then the coordinate list; brings scene.lastDrawn up
// to date.
void DrawBaskets(Canvas& dc, Scene& scene);

// One whole frame of the scene, headless: a white W x H image (W, H = area / scale), one
// motion tick, the lines, the baskets. Returns a null image, and runs no tick, when W or H
// is not positive or the image cannot be allocated; the next frame starts afresh.
// The caller holds the scene's lock for the whole call.
QImage ComposeFrame(Scene& scene, const Clock& clock);

}  // namespace kelo
