/*
 * Turns view settings into the frame's pixel rectangle.
 */
#include "render/FrameRegion.h"

#include "scene/Picture.h"

namespace kelo {

QRect FrameRect(const ViewSettings& view) {
  const PictureSize size = PictureSizeOf(view);
  // Only kEmpty is refused here, whereas FrameSize demands kDrawable.
  if (FitOf(size) == PictureFit::kEmpty) return {};
  return QRect(0, 0, size.width, size.height);
}

}  // namespace kelo
