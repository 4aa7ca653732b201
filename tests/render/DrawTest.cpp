#include <gtest/gtest.h>

#include <QRect>

#include <climits>
#include <cmath>
#include <cstdio>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "render/Canvas.h"
#include "render/SceneRenderer.h"
#include "scene/Numeric.h"
#include "tests/support/PixelSupport.h"

namespace kelo::test {
namespace {

ConveyorLine MakeLine(Point3 position, Point3 size, Point3 start, Point3 end, int32_t running, int32_t frame,
                      std::string name) {
  ConveyorLine line;
  line.position = position;
  line.size = size;
  line.start = start;
  line.end = end;
  line.active = running;
  line.running = running;
  line.frame = frame;
  line.name = std::move(name);
  return line;
}

// A scene whose baskets are drawn without the coordinate list over them.
struct BasketScene : Scene {
  BasketScene() { view.showLine = 0; }
};

// Appends a basket with its lastDrawn entry, as loading does.
void PutBasket(Scene& scene, Point3 centre, double size) {
  Basket basket;
  basket.position = centre;
  basket.size = size;
  basket.id = static_cast<int32_t>(scene.baskets.size()) + 1;
  scene.baskets.push_back(basket);
  scene.lastDrawn.push_back(centre);
}

// A white w x h frame with the scene's lines and baskets, as a frame draws them after its
// tick; then the drawn positions remembered, as the frame does.
QImage Draw(Scene& scene, int w, int h) {
  QImage image = MakeImage(w, h, kGrey);
  Canvas dc(image);
  dc.FillSolid(0, 0, w, h, kWhite);
  DrawConveyorLines(dc, scene);
  DrawBaskets(dc, scene);
  RememberDrawnPositions(scene);
  return image;
}

int CountColour(const QImage& image, const QRect& region, ColorRef colour) {
  int count = 0;
  for (int y = region.top(); y <= region.bottom(); ++y) {
    for (int x = region.left(); x <= region.right(); ++x) count += PixelAt(image, x, y) == colour;
  }
  return count;
}

TEST(PixelMappingTest, TruncatesTowardZeroAfterDividingByTheScale) {
  const double s = 0.01;
  const std::vector<std::pair<double, int32_t>> cases = {
      {0.47 / s, 46},  {0.29 / s, 28},  {1.15 / s, 114}, {-0.005 / s, 0},
      {-0.015 / s, -1}, {7.5 - 8, 0},   {15.0 / s, 1500}, {2147483647.9, INT32_MAX},
      {-2147483648.9, INT32_MIN},       {1e300, INT32_MAX}, {-1e300, INT32_MIN},
      {std::numeric_limits<double>::infinity(), INT32_MAX},
      {-std::numeric_limits<double>::infinity(), INT32_MIN},
      {std::numeric_limits<double>::quiet_NaN(), 0},
  };
  for (const auto& [v, expected] : cases) EXPECT_EQ(TruncateToInt32(v), expected) << v;
}

// Frame box (28, 46)-(144, 133); stroke from T(46.999..) = 46 to T(114.999..) = 114 on row 76.
class LineDrawingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    scene.lines.push_back(MakeLine({0.29, 0.47, 0}, {1.15, 0.86, 0}, {0.18, 0.29, 0}, {0.86, 0.29, 0}, 1, 1, ""));
  }
  Scene scene;
};

TEST_F(LineDrawingTest, FrameRectangleIsBlackAtItsTruncatedBox) {
  const QImage image = Draw(scene, 200, 150);
  EXPECT_EQ(PixelAt(image, 28, 46), kBlack);
  EXPECT_EQ(PixelAt(image, 143, 46), kBlack);
  EXPECT_EQ(PixelAt(image, 28, 132), kBlack);
  EXPECT_EQ(PixelAt(image, 143, 132), kBlack);
  EXPECT_EQ(PixelAt(image, 27, 46), kWhite);
  EXPECT_EQ(PixelAt(image, 144, 132), kWhite);
  EXPECT_EQ(PixelAt(image, 143, 133), kWhite);
  EXPECT_EQ(PixelAt(image, 29, 47), kWhite);
  EXPECT_EQ(PixelAt(image, 0, 0), kWhite);
}

TEST_F(LineDrawingTest, StrokeColourFollowsRunningNotActive) {
  for (const auto& [running, active, colour] : {std::tuple{1, 1, kGreen}, std::tuple{0, 0, kRed},
                                                std::tuple{0, 1, kRed}, std::tuple{1, 0, kGreen}}) {
    scene.lines[0].running = running;
    scene.lines[0].active = active;
    const QImage image = Draw(scene, 200, 150);
    SCOPED_TRACE(running);
    EXPECT_EQ(PixelAt(image, 45, 76), kWhite);  // 46.999.. truncates to 46, not 47
    EXPECT_EQ(PixelAt(image, 46, 76), colour);
    EXPECT_EQ(PixelAt(image, 113, 76), colour);
    EXPECT_EQ(PixelAt(image, 114, 76), kWhite);  // the end point is not drawn
    EXPECT_EQ(CountColour(image, image.rect(), colour), 114 - 46);
  }
}

TEST_F(LineDrawingTest, WithoutFrameNoRectangleButTheNameInTheSamePlace) {
  scene.lines[0].name = "Ab";
  for (const int32_t frame : {1, 0}) {
    scene.lines[0].frame = frame;
    const QImage image = Draw(scene, 200, 150);
    SCOPED_TRACE(frame);
    EXPECT_EQ(PixelAt(image, 28, 46), frame == 1 ? kBlack : kWhite);
    // Centre (86.5, 89.999..) less 8 truncates to (78, 81).
    EXPECT_GT(MatchingGlyphPixels(image, 78, 81, "Ab", kBlack), 0);
    EXPECT_EQ(TextCell(200, 150, 78, 81, "Ab").topLeft(), QPoint(78, 81));
    EXPECT_EQ(PixelAt(image, 78, 81), kWhite);
  }
}

TEST(LineNameTest, EightIsSubtractedBeforeTruncation) {
  // The frame's centre maps to 7.5 pixels: T(7.5 - 8) = 0, where truncating first gives -1.
  Scene scene;
  scene.lines.push_back(MakeLine({0, 0, 0}, {0.15, 0.15, 0}, {0, 0, 0}, {0, 0, 0}, 1, 0, "Ab"));
  const QImage image = Draw(scene, 60, 40);
  EXPECT_GT(MatchingGlyphPixels(image, 0, 0, "Ab", kBlack), 0);
}

TEST(LineNameTest, EmptyNameDrawsNoWhiteCells) {
  // The stroke runs along row 75 from column 25 to 174, through the frame's centre
  // (100, 75); a name would stand at (92, 67), its white cells covering the stroke from 92.
  for (const std::string name : {"", " "}) {
    Scene scene;
    scene.lines.push_back(MakeLine({0.25, 0.5, 0}, {1.5, 0.5, 0}, {0, 0.25, 0}, {1.5, 0.25, 0}, 1, 0, name));
    const QImage image = Draw(scene, 200, 150);
    SCOPED_TRACE("name '" + name + "'");
    EXPECT_EQ(PixelAt(image, 91, 75), kGreen);
    if (name.empty()) {
      EXPECT_EQ(CountColour(image, image.rect(), kGreen), 150);
      EXPECT_EQ(CountColour(image, image.rect(), kWhite), 200 * 150 - 150);
    } else {
      EXPECT_EQ(PixelAt(image, 92, 75), kWhite);
    }
  }
}

TEST(LayeringTest, AllFramesBeforeAnyStroke) {
  Scene scene;
  // A: frame (25, 50)-(225, 100), green stroke along row 75.
  scene.lines.push_back(MakeLine({0.25, 0.5, 0}, {2.0, 0.5, 0}, {0, 0.25, 0}, {2.0, 0.25, 0}, 1, 1, ""));
  // B, later: frame (100, 25)-(150, 125), red stroke down column 125.
  scene.lines.push_back(MakeLine({1.0, 0.25, 0}, {0.5, 1.0, 0}, {0.25, 0, 0}, {0.25, 1.0, 0}, 0, 1, ""));
  const QImage image = Draw(scene, 250, 150);
  EXPECT_EQ(PixelAt(image, 100, 75), kGreen);  // A's stroke over B's later frame
  EXPECT_EQ(PixelAt(image, 149, 75), kGreen);
  EXPECT_EQ(PixelAt(image, 25, 75), kGreen);   // and over its own
  EXPECT_EQ(PixelAt(image, 125, 75), kRed);    // B's stroke over A's
  EXPECT_EQ(PixelAt(image, 125, 50), kRed);    // and over A's frame
  EXPECT_EQ(PixelAt(image, 100, 60), kBlack);
}

TEST(LayeringTest, NameOverEarlierStrokesUnderLaterOnes) {
  Scene scene;
  // A: stroke along row 75 through its frame's centre (100, 75); its name at (92, 67).
  scene.lines.push_back(MakeLine({0.25, 0.5, 0}, {1.5, 0.5, 0}, {0, 0.25, 0}, {1.5, 0.25, 0}, 1, 0, "Ab"));
  // B, later: red stroke down column 100 through A's name; no name of its own.
  scene.lines.push_back(MakeLine({1.0, 0.25, 0}, {0.5, 1.0, 0}, {0, 0, 0}, {0, 1.0, 0}, 0, 0, ""));
  const QImage image = Draw(scene, 250, 150);
  const QRect cell = TextCell(250, 150, 92, 67, "Ab");
  ASSERT_TRUE(cell.contains(100, 75));
  EXPECT_EQ(CountColour(image, QRect(cell.left(), 75, cell.width(), 1), kGreen), 0);  // own stroke hidden
  EXPECT_EQ(PixelAt(image, cell.left() - 1, 75), kGreen);
  EXPECT_EQ(CountColour(image, QRect(100, cell.top(), 1, cell.height()), kRed), cell.height());
}

TEST(BasketDrawingTest, SquareAndInscribedCircle) {
  BasketScene scene;
  PutBasket(scene, {1.0, 1.0, 0}, 0.5);  // box (75, 75)-(125, 125)
  const QImage image = Draw(scene, 200, 200);
  EXPECT_EQ(PixelAt(image, 75, 75), kBlack);
  EXPECT_EQ(PixelAt(image, 124, 124), kBlack);
  EXPECT_EQ(PixelAt(image, 100, 75), kBlack);
  EXPECT_EQ(PixelAt(image, 125, 100), kWhite);
  EXPECT_EQ(PixelAt(image, 74, 100), kWhite);
  // From just inside the square's corner towards the centre: white, the circle, white.
  EXPECT_EQ(PixelAt(image, 76, 76), kWhite);
  EXPECT_EQ(PixelAt(image, 77, 77), kWhite);
  EXPECT_EQ(CountColour(image, QRect(78, 78, 1, 1), kBlack) + CountColour(image, QRect(79, 79, 1, 1), kBlack) +
                CountColour(image, QRect(80, 80, 1, 1), kBlack) + CountColour(image, QRect(81, 81, 1, 1), kBlack) +
                CountColour(image, QRect(82, 82, 1, 1), kBlack) + CountColour(image, QRect(83, 83, 1, 1), kBlack),
            1);  // the circle crosses the diagonal once
  EXPECT_EQ(PixelAt(image, 86, 86), kWhite);
  EXPECT_EQ(PixelAt(image, 100, 120), kWhite);
}

TEST(BasketDrawingTest, BasketsOverLinesLaterBasketOverEarlier) {
  BasketScene scene;
  scene.lines.push_back(MakeLine({0.25, 0.5, 0}, {1.5, 1.0, 0}, {0, 0.7, 0}, {1.5, 0.7, 0}, 1, 1, ""));
  PutBasket(scene, {1.0, 1.0, 0}, 0.5);   // box (75, 75)-(125, 125)
  PutBasket(scene, {1.25, 1.0, 0}, 0.5);  // box (100, 75)-(150, 125)
  const QImage image = Draw(scene, 200, 200);
  EXPECT_EQ(PixelAt(image, 60, 120), kGreen);   // the stroke on row 120 ...
  EXPECT_EQ(PixelAt(image, 80, 120), kWhite);   // ... hidden inside the baskets
  EXPECT_EQ(PixelAt(image, 124, 120), kWhite);  // the first's right side under the second
  EXPECT_EQ(PixelAt(image, 100, 120), kBlack);  // the second's left side over the first
  EXPECT_EQ(PixelAt(image, 124, 124), kBlack);  // the bottom rows of both
}

TEST(BasketDrawingTest, NumberIsThePlaceInTheListColouredByMovement) {
  BasketScene scene;
  // Numbers at (T(C.x / s - 5), T(C.y / s - 8)).
  PutBasket(scene, {0.5, 0.5, 0}, 0.3);  // not moved: red
  PutBasket(scene, {1.5, 0.5, 0}, 0.3);  // moved by exactly 1e-6: green
  PutBasket(scene, {0.5, 1.5, 0}, 0.3);  // moved by less: red
  PutBasket(scene, {1.5, 1.5, 0}, 0.3);  // moved far: green
  scene.lastDrawn[1].z = 1e-6;
  scene.lastDrawn[2].z = 0.9e-6;
  scene.lastDrawn[3] = {0.1, 0.2, 0.3};
  for (int32_t i = 0; i < 4; ++i) scene.baskets[i].id = 40 + i;  // ids are not drawn

  const QImage image = Draw(scene, 200, 200);
  EXPECT_GT(MatchingGlyphPixels(image, 45, 42, "1", kRed), 0);
  EXPECT_GT(MatchingGlyphPixels(image, 145, 42, "2", kGreen), 0);
  EXPECT_GT(MatchingGlyphPixels(image, 45, 142, "3", kRed), 0);
  EXPECT_GT(MatchingGlyphPixels(image, 145, 142, "4", kGreen), 0);
  EXPECT_EQ(CountColour(image, image.rect(), kRed), MatchingGlyphPixels(image, 45, 42, "1", kRed) +
                                                        MatchingGlyphPixels(image, 45, 142, "3", kRed));

  ASSERT_EQ(scene.lastDrawn.size(), 4u);
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(scene.lastDrawn[i].x, scene.baskets[i].position.x);
    EXPECT_EQ(scene.lastDrawn[i].y, scene.baskets[i].position.y);
    EXPECT_EQ(scene.lastDrawn[i].z, scene.baskets[i].position.z);
  }
  // Drawn again without moving, every number is red.
  const QImage again = Draw(scene, 200, 200);
  EXPECT_GT(MatchingGlyphPixels(again, 145, 42, "2", kRed), 0);
  EXPECT_EQ(CountColour(again, again.rect(), kGreen), 0);
}

TEST(BasketDrawingTest, LastDrawnOfTheWrongLengthIsRepaired) {
  BasketScene scene;
  PutBasket(scene, {0.5, 0.5, 0}, 0.3);
  PutBasket(scene, {1.5, 0.5, 0}, 0.3);
  scene.lastDrawn.pop_back();  // broken: one entry short
  const QImage image = Draw(scene, 200, 100);
  EXPECT_GT(MatchingGlyphPixels(image, 145, 42, "2", kGreen), 0);  // counts as moved
  EXPECT_EQ(scene.lastDrawn.size(), 2u);
  scene.lastDrawn.push_back({9, 9, 9});  // one too many
  Draw(scene, 200, 100);
  EXPECT_EQ(scene.lastDrawn.size(), 2u);
}

// The coordinate list, with the baskets drawn well below it (rows 255 to 265).
class CoordinateListTest : public ::testing::Test {
 protected:
  static constexpr int kWidth = 1000;
  static constexpr int kHeight = 300;

  void MakeBaskets(int count, int32_t showLine) {
    scene.view.showLine = showLine;
    for (int i = 0; i < count; ++i) PutBasket(scene, {0.25 * (i + 1), 2.6, 0.5 * i}, 0.1);
  }

  static std::string Entry(int i, const Point3& c) {
    char text[128];
    std::snprintf(text, sizeof(text), "LK%d x:%f  y:%f  z:%f", i + 1, c.x, c.y, c.z);
    return text;
  }

  static QPoint Place(int i) { return {110 + 280 * (i / 5), 100 + 20 * (i % 5)}; }

  // Checks that exactly the first `listed` entries are drawn, each at its place.
  void ExpectList(const QImage& image, int listed) {
    std::vector<QRect> cells;
    for (int i = 0; i < listed; ++i) {
      const std::string entry = Entry(i, scene.baskets[i].position);
      EXPECT_GT(MatchingGlyphPixels(image, Place(i).x(), Place(i).y(), entry, kBlack), 0) << entry;
      cells.push_back(TextCell(kWidth, kHeight, Place(i).x(), Place(i).y(), entry));
    }
    EXPECT_TRUE(ColourOnlyInside(image, QRect(0, 0, kWidth, 250), kBlack, cells));
    EXPECT_EQ(CountColour(image, QRect(0, 0, kWidth, 250), kBlack) > 0, listed > 0);
  }

  Scene scene;
};

TEST_F(CoordinateListTest, EntryTextAndFirstPlace) {
  MakeBaskets(2, 3);
  const QImage image = Draw(scene, kWidth, kHeight);
  EXPECT_GT(MatchingGlyphPixels(image, 110, 100, "LK1 x:0.250000  y:2.600000  z:0.000000", kBlack), 0);
  EXPECT_GT(MatchingGlyphPixels(image, 110, 120, "LK2 x:0.500000  y:2.600000  z:0.500000", kBlack), 0);
  EXPECT_EQ(TextCell(kWidth, kHeight, 110, 100, "LK1").topLeft(), QPoint(110, 100));
  ExpectList(image, 2);  // showLine above the number of baskets: each basket once
}

TEST_F(CoordinateListTest, ThreeOfFive) {
  MakeBaskets(5, 3);
  ExpectList(Draw(scene, kWidth, kHeight), 3);
}

TEST_F(CoordinateListTest, SixthEntryStartsTheSecondColumn) {
  MakeBaskets(6, 10);
  ExpectList(Draw(scene, kWidth, kHeight), 6);
}

TEST_F(CoordinateListTest, EleventhEntryStartsTheThirdColumn) {
  MakeBaskets(11, 11);
  ExpectList(Draw(scene, kWidth, kHeight), 11);
}

TEST_F(CoordinateListTest, NoListWithShowLineZeroOrNoBaskets) {
  MakeBaskets(4, 0);
  ExpectList(Draw(scene, kWidth, kHeight), 0);
  Scene empty;
  empty.view.showLine = 3;
  const QImage image = Draw(empty, kWidth, kHeight);
  EXPECT_EQ(CountColour(image, image.rect(), kWhite), kWidth * kHeight);
}

TEST_F(CoordinateListTest, HugeCoordinatesAndShowLineStayDefined) {
  MakeBaskets(2, INT32_MAX);
  scene.baskets[0].position = {-1.7976931348623157e308, 1e300, std::nan("")};
  scene.baskets[1].position = {std::numeric_limits<double>::infinity(), 2.6, 0};
  const QImage image = Draw(scene, kWidth, kHeight);
  // The visible start of an entry several thousand pixels long.
  EXPECT_GT(MatchingGlyphPixels(image, 110, 100, "LK1 x:-17976931348623157081452742373170435679807056752584", kBlack), 0);
  EXPECT_GT(MatchingGlyphPixels(image, 110, 120, "LK2 x:inf  y:2.600000  z:0.000000", kBlack), 0);
}

TEST_F(CoordinateListTest, ManyBasketsWithAHugeShowLine) {
  MakeBaskets(40, INT32_MAX);  // columns from 110 to 2070: those right of the image are left out
  const QImage image = Draw(scene, kWidth, kHeight);
  EXPECT_GT(MatchingGlyphPixels(image, 950, 180, Entry(19, scene.baskets[19].position), kBlack), 0);
}

}  // namespace
}  // namespace kelo::test
