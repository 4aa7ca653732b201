#pragma once

#include <QImage>

#include "motion/MotionEngine.h"
#include "render/Canvas.h"
#include "scene/Clock.h"
#include "scene/Scene.h"

namespace kelo {

// The picture of the scene as it stands, with no tick: a white W x H image (W, H = area /
// scale) with the lines and the baskets. Null when FrameSize gives no size or the image cannot
// be allocated. lastDrawn is only read.
QImage DrawSceneImage(const Scene& scene, TextDrawing textDrawing = TextDrawing::kStamped);

// One whole frame of the scene, headless: one motion tick through engine (the engine that
// lives beside the scene and moves it at every frame), then a white W x H image (W, H =
// area / scale) with the lines and the baskets, and lastDrawn brought up to date. Returns a
// null image, and runs no tick, when FrameSize gives no size or the image cannot be
// allocated; the next frame starts afresh. textDrawing only chooses how the same pixels of
// text are made (the program keeps the default). The caller holds the scene's lock.
QImage ComposeFrame(Scene& scene, MotionEngine& engine, const Clock& clock,
                    TextDrawing textDrawing = TextDrawing::kStamped);

}  // namespace kelo
