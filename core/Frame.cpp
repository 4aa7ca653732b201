#include "core/Frame.h"

#include "render/SceneRenderer.h"

namespace kelo {

QImage ComposeFrame(Scene& scene, MotionEngine& engine, const Clock& clock, TextDrawing textDrawing) {
  // A frame that cannot or should not be allocated is skipped before the tick, so the scene
  // moves only with frames that are drawn.
  const std::optional<QSize> size = FrameSize(scene.view);
  if (!size) return {};
  QImage image(*size, QImage::Format_RGB32);
  if (image.isNull()) return {};

  engine.StepScene(scene, clock);
  Canvas dc(image, textDrawing);
  DrawScene(dc, scene);
  RememberDrawnPositions(scene);
  return image;
}

}  // namespace kelo
