#include "core/Frame.h"

#include "render/SceneRenderer.h"

namespace kelo {

namespace {

QImage AllocateFrame(const ViewSettings& view) {
  const std::optional<QSize> size = FrameSize(view);
  return size ? QImage(*size, QImage::Format_RGB32) : QImage();
}

}  // namespace

QImage DrawSceneImage(const Scene& scene, TextDrawing textDrawing) {
  QImage image = AllocateFrame(scene.view);
  if (image.isNull()) return {};
  Canvas dc(image, textDrawing);
  DrawScene(dc, scene);
  return image;
}

QImage ComposeFrame(Scene& scene, MotionEngine& engine, const Clock& clock, TextDrawing textDrawing) {
  // A frame that cannot or should not be allocated is skipped before the tick, so the scene
  // moves only with frames that are drawn.
  QImage image = AllocateFrame(scene.view);
  if (image.isNull()) return {};

  engine.StepScene(scene, clock);
  Canvas dc(image, textDrawing);
  DrawScene(dc, scene);
  RememberDrawnPositions(scene);
  return image;
}

}  // namespace kelo
