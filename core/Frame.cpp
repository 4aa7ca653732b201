/*
 * Makes frame images and finds which part of a frame a viewport shows. A whole picture is
 * allocated and drawn in one call; a partial one takes its size from the clipped rectangle and
 * starts as a white image. Failure comes back as a null image or an empty rectangle.
 */
#include "core/Frame.h"

#include <algorithm>
#include <cstdint>

#include "render/FrameRegion.h"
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

QRect VisiblePart(const ViewSettings& view, const QRect& viewport) {
  const QRect frame = FrameRect(view);
  if (frame.isEmpty() || viewport.isEmpty()) return {};
  const int64_t left = std::max<int64_t>(0, int64_t{viewport.left()} - view.position.x);
  const int64_t top = std::max<int64_t>(0, int64_t{viewport.top()} - view.position.y);
  // QRect::right() is the last column inside, so 1 is added for an exclusive edge. With position.x
  // 10, a viewport 100 wide from 0 and a frame 200 wide, left is 0 and right is 99 + 1 - 10 = 90.
  const int64_t right = std::min<int64_t>(frame.width(), int64_t{viewport.right()} + 1 - view.position.x);
  const int64_t bottom = std::min<int64_t>(frame.height(), int64_t{viewport.bottom()} + 1 - view.position.y);
  if (right <= left || bottom <= top) return {};
  // Within the frame's and the viewport's extent, so every value fits an int.
  return QRect(static_cast<int>(left), static_cast<int>(top), static_cast<int>(right - left),
               static_cast<int>(bottom - top));
}

QImage BlankFrameImage(const QSize& size) {
  if (size.isEmpty() || size.width() > kMaxFrameSide || size.height() > kMaxFrameSide) return {};
  if (int64_t{size.width()} * size.height() > kMaxFramePixels) return {};
  QImage image(size, QImage::Format_RGB32);
  // QImage leaves new pixels uninitialised.
  if (!image.isNull()) image.fill(ToRgb(kWhite));
  return image;
}

}  // namespace kelo
