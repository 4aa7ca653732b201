// The picture a view asks for: the one computation that the frames, the snapshot and the layout
// check share, at the edges of what can be drawn.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <ostream>

#include "scene/Picture.h"

namespace kelo {
namespace {

struct PictureCase {
  const char* what;
  DoublePair area;
  int32_t width;
  int32_t height;
  PictureFit fit;

  friend void PrintTo(const PictureCase& c, std::ostream* os) { *os << c.what; }
};

class PictureTest : public ::testing::TestWithParam<PictureCase> {};

// Only the area is set, so the scale is the default 0.01, or 100 pixels to a scene unit. The
// reason must be empty exactly when the picture can be drawn, which ties the message to the fit.
TEST_P(PictureTest, SizeAndFit) {
  const PictureCase& c = GetParam();
  ViewSettings view;
  view.area = c.area;
  const PictureSize size = PictureSizeOf(view);
  EXPECT_EQ(size.width, c.width);
  EXPECT_EQ(size.height, c.height);
  EXPECT_EQ(FitOf(size), c.fit);
  EXPECT_EQ(UndrawablePictureReason(view).empty(), c.fit == PictureFit::kDrawable) << UndrawablePictureReason(view);
}

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// A part of a pixel is dropped, so 0.009999999999999998 gives 0 and not 1, and 1e300 stops at the
// largest 32-bit integer. A picture with an empty side counts as empty even if its other side is
// too long, as 0 x 40000 shows. Two limits make it too large: 20000 x 20000 has sides below 32767
// but 400000000 pixels, above the 268435456 that 16384 x 16384 just reaches.
INSTANTIATE_TEST_SUITE_P(
    Areas, PictureTest,
    ::testing::Values(PictureCase{"the example", {15.0, 8.0}, 1500, 800, PictureFit::kDrawable},
                      PictureCase{"one pixel", {0.01, 0.01}, 1, 1, PictureFit::kDrawable},
                      PictureCase{"just under one pixel", {0.009999999999999998, 1.0}, 0, 100, PictureFit::kEmpty},
                      PictureCase{"no area", {0.0, 0.0}, 0, 0, PictureFit::kEmpty},
                      PictureCase{"negative", {-8.0, -3.0}, -800, -300, PictureFit::kEmpty},
                      PictureCase{"denormal", {1e-320, 1e-320}, 0, 0, PictureFit::kEmpty},
                      PictureCase{"not a number", {kNaN, 8.0}, 0, 800, PictureFit::kEmpty},
                      PictureCase{"empty and too wide", {0.0, 400.0}, 0, 40000, PictureFit::kEmpty},
                      PictureCase{"the widest", {327.67, 8.0}, 32767, 800, PictureFit::kDrawable},
                      PictureCase{"one pixel too wide", {327.68, 8.0}, 32768, 800, PictureFit::kTooLarge},
                      PictureCase{"beyond 32 bits", {1e300, 8.0}, 2147483647, 800, PictureFit::kTooLarge},
                      PictureCase{"every side drawable, too many pixels", {200.0, 200.0}, 20000, 20000,
                                  PictureFit::kTooLarge},
                      PictureCase{"just enough pixels", {163.84, 163.84}, 16384, 16384, PictureFit::kDrawable}));

// Each large area breaks one limit alone, so the message must name the right one: 40000 x 800 is
// too wide but has just 32000000 pixels, while 20000 x 20000 has too many pixels with both sides
// allowed.
TEST(PictureReasonTest, SaysWhichOfTheTwo) {
  ViewSettings view;
  view.area = {-8.0, -3.0};
  EXPECT_EQ(UndrawablePictureReason(view),
            "an area of -8 x -3 scene units gives a picture of -800 x -300 pixels, nothing to draw");
  view.area = {400.0, 8.0};
  EXPECT_EQ(UndrawablePictureReason(view), "an area of 400 x 8 scene units gives a picture of 40000 x 800 pixels, too "
                                           "large to draw whole (at most 32767 pixels a side)");
  view.area = {200.0, 200.0};
  EXPECT_EQ(UndrawablePictureReason(view), "an area of 200 x 200 scene units gives a picture of 20000 x 20000 pixels, "
                                           "too large to draw whole (at most 268435456 pixels in all)");
}

}  // namespace
}  // namespace kelo
