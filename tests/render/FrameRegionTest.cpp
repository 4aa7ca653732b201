// Parts of a frame: each has exactly the pixels of the whole frame there, with every figure
// and text cut by the part's edges, and costs only the part, whatever the frame's size.
#include <gtest/gtest.h>

#include <QRect>

#include <climits>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "core/Frame.h"
#include "core/SimulationCore.h"
#include "motion/MotionEngine.h"
#include "render/Canvas.h"
#include "render/FrameRegion.h"
#include "render/SceneRenderer.h"
#include "scene/Numeric.h"
#include "tests/support/ExampleScene.h"
#include "tests/support/FakeClock.h"
#include "tests/support/ImageDifference.h"
#include "tests/support/PixelSupport.h"

namespace kelo::test {
namespace {

std::string Describe(const QRect& r) {
  return "(" + std::to_string(r.x()) + ", " + std::to_string(r.y()) + ") " + std::to_string(r.width()) + " x " +
         std::to_string(r.height());
}

ConveyorLine Line(Point3 position, Point3 size, Point3 start, Point3 end, int32_t running, std::string name) {
  ConveyorLine line;
  line.position = position;
  line.size = size;
  line.start = start;
  line.end = end;
  line.running = running;
  line.active = running;
  line.frame = 1;
  line.name = std::move(name);
  return line;
}

void PutBasket(Scene& scene, Point3 centre, double size, Point3 lastDrawn) {
  Basket basket;
  basket.position = centre;
  basket.size = size;
  scene.baskets.push_back(basket);
  scene.lastDrawn.push_back(lastDrawn);
}

// The part of the frame inside visible (frame pixels), drawn as a window's frame draws it after
// its tick: a white image of visible ∩ FrameRect, then the lines and the baskets on a canvas
// whose origin is that rectangle's top-left corner. Null when the part is empty or larger than
// a frame may be.
QImage DrawPart(const Scene& scene, const QRect& visible, TextDrawing textDrawing = TextDrawing::kStamped) {
  const QRect frame = FrameRect(scene.view);
  const QRect part = visible.intersected(frame);
  QImage image = BlankFrameImage(part.size());
  if (image.isNull()) return {};
  Canvas dc(image, part.topLeft(), frame.size(), textDrawing);
  DrawSceneContents(dc, scene);
  return image;
}

void ExpectPartsMatchTheWhole(const Scene& scene, const std::vector<QRect>& parts, TextDrawing textDrawing) {
  const QRect frame = FrameRect(scene.view);
  const QImage whole = DrawPart(scene, frame, textDrawing);
  ASSERT_EQ(whole.size(), frame.size());
  for (const QRect& visible : parts) {
    const QImage part = DrawPart(scene, visible, textDrawing);
    const QRect shown = visible.intersected(frame);
    if (shown.isEmpty()) {
      EXPECT_TRUE(part.isNull()) << Describe(visible);
      continue;
    }
    EXPECT_EQ(FirstDifference(whole.copy(shown), part), "") << Describe(visible);
  }
}

// Hand-picked cuts through the example's figures and texts, and random ones.
std::vector<QRect> ExampleParts(const QSize& frame) {
  std::vector<QRect> parts = {
      {100, 100, 1, 1},      // a frame's corner pixel
      {101, 95, 300, 60},    // through the coordinate list and a frame's top side
      {140, 140, 10, 10},    // through basket 1's number
      {395, 145, 5, 7},      // through the name 封口
      {649, 140, 60, 520},   // the second line's frame side and its stroke
      {120, 100, 283, 100},  // a list entry cut at its end
      {-50, -50, 200, 200},  // partly above and left of the frame
      {1400, 700, 300, 300}, // partly below and right of it
      {1499, 0, 1, 800},     // the last column
  };
  std::mt19937 random(20240611);
  for (int i = 0; i < 60; ++i) {
    const int w = 1 + static_cast<int>(random() % 400);
    const int h = 1 + static_cast<int>(random() % 300);
    const int x = static_cast<int>(random() % static_cast<uint32_t>(frame.width())) - w / 2;
    const int y = static_cast<int>(random() % static_cast<uint32_t>(frame.height())) - h / 2;
    parts.emplace_back(x, y, w, h);
  }
  return parts;
}

class FrameRegionTest : public ::testing::TestWithParam<TextDrawing> {};

TEST_P(FrameRegionTest, ExamplePartsAreCropsOfTheWholeFrame) {
  Scene scene;
  BuildExampleScene(scene);
  // Moved baskets too: one number green, one red.
  scene.lastDrawn[0].x -= 0.3;
  ExpectPartsMatchTheWhole(scene, ExampleParts(FrameRect(scene.view).size()), GetParam());
}

// Borders, strokes, baskets and names laid across the parts' edges: every edge of a part at
// a figure's outermost pixel, one before it and one after it.
TEST_P(FrameRegionTest, FiguresStraddlingThePartsEdgesAreCutExactly) {
  Scene scene;
  scene.view.area = {6.0, 4.0};
  scene.view.showLine = 2;
  // Frame 100 .. 299 x 100 .. 199; a steep and a shallow diagonal stroke; a name at its
  // centre, cell from (192, 142), whose "J" reaches a column left of its cell and whose "Å"
  // a row above it in the fonts here.
  scene.lines.push_back(Line({1.0, 1.0, 0}, {2.0, 1.0, 0}, {0.0, 0.0, 0}, {2.0, 0.37, 0}, 1, "JÅ输送线"));
  scene.lines.push_back(Line({2.5, 0.5, 0}, {0.5, 2.5, 0}, {0.1, 0.0, 0}, {0.4, 2.5, 0}, 0, "Wg,;|_"));
  PutBasket(scene, {3.0, 2.0, 0}, 0.41, {3.0, 2.0, 0});   // on the frame's corner, red number
  PutBasket(scene, {1.0, 1.5, 0}, 0.33, {0.0, 0.0, 0});   // on its left side, green number
  const int columns[] = {99, 100, 101, 298, 299, 300};  // around the frame's left and right sides
  const int rows[] = {99, 100, 101, 198, 199, 200};     // around its top and bottom sides
  std::vector<QRect> parts;
  for (size_t i = 0; i < std::size(columns); ++i) {
    for (size_t j = i + 1; j < std::size(columns); ++j) {
      parts.emplace_back(columns[i], 0, columns[j] - columns[i], 400);  // a vertical band
      parts.emplace_back(0, rows[i], 600, rows[j] - rows[i]);           // a horizontal band
      parts.emplace_back(columns[i], rows[i], columns[j] - columns[i], rows[j] - rows[i]);
    }
    parts.emplace_back(columns[i], 90, 600, 130);  // everything right of a column
    parts.emplace_back(0, 50, columns[i], 200);    // everything left of it
    parts.emplace_back(80, rows[i], 300, 400);     // everything below a row
  }
  parts.emplace_back(0, -10, 600, 10);  // wholly outside: nothing
  // Up to the name's cell, and from it: glyphs reaching out of a cell show beyond the part's
  // edge too.
  parts.emplace_back(0, 0, 192, 400);
  parts.emplace_back(0, 0, 600, 142);
  parts.emplace_back(192, 142, 100, 100);
  ExpectPartsMatchTheWhole(scene, parts, GetParam());
}

INSTANTIATE_TEST_SUITE_P(TextDrawings, FrameRegionTest,
                         ::testing::Values(TextDrawing::kStamped, TextDrawing::kDirect),
                         [](const ::testing::TestParamInfo<TextDrawing>& info) {
                           return std::string(info.param == TextDrawing::kStamped ? "Stamped" : "Direct");
                         });

// The whole frame as one part is the frame that the simulation core composes after its tick.
TEST(FrameRegionWholeTest, WholeRegionIsTheComposedFrame) {
  FakeClock clock(5000, 5000);
  SimulationCore core(clock);
  BuildExampleScene(core.SceneUnlocked());
  core.ComposeWholeFrame();
  clock.Advance(250);
  const QImage frame = core.ComposeWholeFrame().image;

  Scene region;
  BuildExampleScene(region);
  MotionEngine regionEngine;
  FakeClock regionClock(5000, 5000);
  regionEngine.StepScene(region, regionClock);
  RememberDrawnPositions(region);
  regionClock.Advance(250);
  regionEngine.StepScene(region, regionClock);
  EXPECT_EQ(FirstDifference(frame, DrawPart(region, FrameRect(region.view))), "");
}

// A layout far wider than a painter's largest image: any two parts agree where they overlap,
// each as large as the part only.
TEST(FrameRegionWholeTest, WideLayoutPartsAgreeWhereTheyOverlap) {
  Scene scene;
  scene.view.area = {600.0, 3.0};  // 60,000 x 300 pixels
  scene.view.showLine = 0;
  {
    const FakeClock clock(1, 1);
    SimulationCore tooWide(clock);
    tooWide.SceneUnlocked().view = scene.view;
    EXPECT_TRUE(tooWide.ComposeWholeFrame().image.isNull());  // too wide to draw whole
  }
  // Across column 32,767, where a whole frame could not be drawn: a frame, a long shallow
  // stroke from the start to the end of the layout, names and baskets.
  scene.lines.push_back(Line({327.0, 0.5, 0}, {1.5, 2.0, 0}, {0.0, 1.0, 0}, {1.5, 1.2, 0}, 1, "跨界"));
  scene.lines.push_back(Line({0.0, 0.0, 0}, {600.0, 3.0, 0}, {0.0, 0.1, 0}, {599.99, 2.9, 0}, 0, "全长"));
  PutBasket(scene, {327.67, 1.5, 0}, 0.5, {327.67, 1.5, 0});
  PutBasket(scene, {599.9, 2.9, 0}, 0.5, {0.0, 0.0, 0});

  const QRect frame = FrameRect(scene.view);
  ASSERT_EQ(frame.size(), QSize(60000, 300));
  const QRect parts[] = {{0, 0, 32000, 300},   {31000, 0, 2000, 300}, {32700, 40, 100, 200},
                         {32767, 0, 1, 300},   {32766, 0, 27234, 300}, {59000, 0, 5000, 400}};
  for (const QRect& a : parts) {
    const QImage imageA = DrawPart(scene, a);
    ASSERT_EQ(imageA.size(), a.intersected(frame).size()) << Describe(a);
    for (const QRect& b : parts) {
      const QRect overlap = a.intersected(b).intersected(frame);
      if (overlap.isEmpty()) continue;
      const QImage imageB = DrawPart(scene, b);
      const QRect inA = overlap.translated(-a.intersected(frame).topLeft());
      const QRect inB = overlap.translated(-b.intersected(frame).topLeft());
      EXPECT_EQ(FirstDifference(imageA.copy(inA), imageB.copy(inB)), "") << Describe(a) << " and " << Describe(b);
    }
  }
  // The whole-length line's stroke crosses every part: one red pixel in each column.
  const QImage far = DrawPart(scene, {40000, 0, 100, 300});
  for (int x = 0; x < far.width(); ++x) {
    int red = 0;
    for (int y = 0; y < far.height(); ++y) red += PixelAt(far, x, y) == kRed;
    EXPECT_EQ(red, 1) << "column " << 40000 + x;
  }
}

// However large the frame, a part costs what the part does: here a frame of more than two
// billion pixels a side.
TEST(FrameRegionWholeTest, HugeFramesAllocateOnlyTheVisiblePart) {
  Scene scene;
  scene.view.area = {1e300, 1e300};
  scene.view.showLine = 0;
  const QRect frame = FrameRect(scene.view);
  ASSERT_EQ(frame.size(), QSize(INT32_MAX, INT32_MAX));
  // A frame ending 5 pixels left of the frame's last column, with its stroke.
  const double right = (INT32_MAX - 5) * 0.01;
  scene.lines.push_back(Line({right - 2.0, 1.0, 0}, {2.0, 1.0, 0}, {0.0, 0.5, 0}, {2.0, 0.5, 0}, 1, "远"));

  const QRect visible(INT32_MAX - 300, 50, 300, 200);  // up to the frame's last column
  const QImage part = DrawPart(scene, visible);
  ASSERT_EQ(part.size(), QSize(300, 200));
  // The frame's right side, one column left of T((P.x + S.x) / s).
  const int rightSide = TruncateToInt32((right - 2.0 + 2.0) / 0.01) - 1 - visible.x();
  EXPECT_EQ(PixelAt(part, rightSide, 80), kBlack);
  EXPECT_EQ(PixelAt(part, rightSide + 1, 80), kWhite);
  EXPECT_EQ(PixelAt(part, rightSide - 10, TruncateToInt32(1.5 / 0.01) - 50), kGreen);
  EXPECT_EQ(PixelAt(part, 0, 0), kWhite);

  // Parts wider than a painter can draw on, or of nothing at all, give no image.
  EXPECT_TRUE(DrawPart(scene, QRect(0, 0, kMaxFrameSide + 1, 10)).isNull());
  EXPECT_TRUE(DrawPart(scene, QRect(-100, -100, 50, 50)).isNull());
  Scene empty;
  empty.view.area = {0.0, 8.0};
  EXPECT_TRUE(DrawPart(empty, QRect(0, 0, 100, 100)).isNull());
}

// Drawing into an image that reaches beyond the frame leaves the pixels outside it alone, the
// white of the frame's background included.
TEST(FrameRegionWholeTest, PixelsOutsideTheFrameKeepWhatTheyHeld) {
  Scene scene;
  BuildExampleScene(scene);
  QImage image = MakeImage(100, 60, kGrey);
  {
    Canvas dc(image, QPoint(1450, 770), FrameRect(scene.view).size());
    DrawScene(dc, scene);
  }
  EXPECT_EQ(PixelAt(image, 49, 29), kWhite);   // frame pixel (1499, 799)
  EXPECT_EQ(PixelAt(image, 50, 29), kGrey);    // right of the frame
  EXPECT_EQ(PixelAt(image, 49, 30), kGrey);    // below it
  EXPECT_EQ(PixelAt(image, 0, 0), kWhite);
}

}  // namespace
}  // namespace kelo::test
