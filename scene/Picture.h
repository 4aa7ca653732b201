#pragma once

// The picture of the scene that the view asks for: area / scale pixels, each side cut to a
// whole pixel. The renderer composes frames of exactly this size, the command line's snapshot
// draws it whole, and the layout check warns of a view that gives no picture or one too large
// to draw: all three ask the functions here, so they cannot disagree.

#include <cstdint>
#include <string>

#include "scene/Scene.h"

namespace kelo {

// The largest frame side, in pixels, that a frame is composed for (the largest image a
// QPainter draws on); a frame with a longer side is not drawn whole, nor is one of more than
// kMaxFramePixels pixels.
inline constexpr int32_t kMaxFrameSide = 32767;
inline constexpr int64_t kMaxFramePixels = int64_t{1} << 28;  // 1 GiB of 32-bit pixels

struct PictureSize {
  int32_t width = 0;   // pixels
  int32_t height = 0;  // pixels
};

// W x H = area / scale, each side truncated toward zero, saturating at the ends of the int32
// range (NaN gives 0).
PictureSize PictureSizeOf(const ViewSettings& view);

enum class PictureFit {
  kDrawable,  // both sides positive and at most kMaxFrameSide, at most kMaxFramePixels in all
  kEmpty,     // a side of no pixels (an area of 0, negative, or under one pixel): nothing to draw
  kTooLarge,  // not empty, but a side beyond kMaxFrameSide or more than kMaxFramePixels in all
};

PictureFit FitOf(const PictureSize& size);

// Why the view gives no picture that can be drawn whole, for a message: "an area of 0 x 0
// scene units gives a picture of 0 x 0 pixels, nothing to draw", or "... too large to draw
// whole (at most 32767 pixels a side)". Empty when the picture can be drawn.
std::string UndrawablePictureReason(const ViewSettings& view);

}  // namespace kelo
