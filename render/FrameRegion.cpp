#include "render/FrameRegion.h"

#include "render/SceneRenderer.h"

namespace kelo {

QRect FrameRect(const ViewSettings& view) {
  const PictureSize size = PictureSizeOf(view);
  if (FitOf(size) == PictureFit::kEmpty) return {};
  return QRect(0, 0, size.width, size.height);
}

bool DrawFrameInto(const Scene& scene, QImage& image, QPoint origin, TextDrawing textDrawing) {
  if (image.width() > kMaxFrameSide || image.height() > kMaxFrameSide) return false;
  if (int64_t{image.width()} * image.height() > kMaxFramePixels) return false;
  const QRect frame = FrameRect(scene.view);
  Canvas dc(image, origin, frame.size(), textDrawing);
  DrawScene(dc, scene);
  return true;
}

QImage DrawFrameRegion(const Scene& scene, const QRect& visible, TextDrawing textDrawing) {
  const QRect part = visible.intersected(FrameRect(scene.view));
  if (part.isEmpty()) return {};
  if (part.width() > kMaxFrameSide || part.height() > kMaxFrameSide) return {};
  if (int64_t{part.width()} * part.height() > kMaxFramePixels) return {};
  QImage image(part.size(), QImage::Format_RGB32);
  if (image.isNull()) return {};
  DrawFrameInto(scene, image, part.topLeft(), textDrawing);
  return image;
}

}  // namespace kelo
