#include "motion/MotionEngine.h"
#include "render/Canvas.h"
#include "render/SceneRenderer.h"

namespace kelo {

QImage ComposeFrame(Scene& scene, MotionEngine& engine, const Clock& clock, TextDrawing textDrawing) {
  const int32_t w = T(scene.view.area.x / scene.view.scale);
  const int32_t h = T(scene.view.area.y / scene.view.scale);
  // A frame that cannot or should not be allocated is skipped before the tick, so the scene
  // moves only with frames that are drawn.
  if (w <= 0 || h <= 0 || w > kMaxFrameSide || h > kMaxFrameSide) return {};
  if (int64_t{w} * h > kMaxFramePixels) return {};
  QImage image(w, h, QImage::Format_RGB32);
  if (image.isNull()) return {};

  Canvas dc(image, textDrawing);
  dc.FillSolid(0, 0, w, h, kWhite);
  engine.StepScene(scene, clock);
  DrawConveyorLines(dc, scene);
  DrawBaskets(dc, scene);
  return image;
}

}  // namespace kelo
