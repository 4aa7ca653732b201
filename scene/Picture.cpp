/*
 * Turns a view's area and scale into a pixel size, sorts that size by whether it can be drawn, and
 * words a refusal. The wording takes its verdict from FitOf, so the two agree.
 */
#include "scene/Picture.h"

#include "scene/Numeric.h"

namespace kelo {

namespace {

std::string WhyNotDrawn(const PictureSize& size) {
  switch (FitOf(size)) {
    case PictureFit::kDrawable:
      return {};
    case PictureFit::kEmpty:
      return "nothing to draw";
    case PictureFit::kTooLarge:
      // A side limit outranks the pixel total, so 40000 x 40000 is reported by its sides.
      if (size.width > kMaxFrameSide || size.height > kMaxFrameSide) {
        return "too large to draw whole (at most " + std::to_string(kMaxFrameSide) + " pixels a side)";
      }
      return "too large to draw whole (at most " + std::to_string(kMaxFramePixels) + " pixels in all)";
  }
  return {};
}

}  // namespace

PictureSize PictureSizeOf(const ViewSettings& view) {
  return {TruncateToInt32(view.area.x / view.scale), TruncateToInt32(view.area.y / view.scale)};
}

PictureFit FitOf(const PictureSize& size) {
  // Emptiness is tested first: 0 x 40000 is empty, not too large.
  if (size.width <= 0 || size.height <= 0) return PictureFit::kEmpty;
  if (size.width > kMaxFrameSide || size.height > kMaxFrameSide) return PictureFit::kTooLarge;
  // 16384 x 16384 is exactly kMaxFramePixels and still drawable; 16385 x 16384 is not.
  if (int64_t{size.width} * size.height > kMaxFramePixels) return PictureFit::kTooLarge;
  return PictureFit::kDrawable;
}

std::string UndrawablePictureReason(const ViewSettings& view) {
  const PictureSize size = PictureSizeOf(view);
  const std::string why = WhyNotDrawn(size);
  if (why.empty()) return {};
  return "an area of " + ShortestNumberText(view.area.x) + " x " + ShortestNumberText(view.area.y) +
         " scene units gives a picture of " + std::to_string(size.width) + " x " + std::to_string(size.height) +
         " pixels, " + why;
}

}  // namespace kelo
