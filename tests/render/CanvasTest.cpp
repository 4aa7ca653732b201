#include "render/Canvas.h"

#include <gtest/gtest.h>

#include <QGuiApplication>

#include <climits>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "tests/support/PixelSupport.h"

namespace kelo::test {
namespace {

// Every figure is drawn on grey, so the pictures tell the white inside from untouched pixels.
class CanvasTest : public ::testing::Test {
 protected:
  QImage image = MakeImage(8, 6, kGrey);
  Canvas dc{image};

  std::string All() const { return Picture(image, image.rect()); }
};

TEST_F(CanvasTest, RectangleCoversLeftToRightMinusOneWithWhiteInside) {
  dc.Rectangle(1, 1, 6, 5);
  EXPECT_EQ(All(),
            "        \n"
            " XXXXX  \n"
            " X...X  \n"
            " X...X  \n"
            " XXXXX  \n"
            "        \n");
}

TEST_F(CanvasTest, RectangleUsesTheSelectedPen) {
  EXPECT_EQ(dc.SelectPen(kGreen), kBlack);  // black until another pen is chosen
  dc.Rectangle(0, 0, 3, 3);
  EXPECT_EQ(dc.SelectPen(kBlack), kGreen);
  EXPECT_EQ(PixelAt(image, 0, 0), kGreen);
  EXPECT_EQ(PixelAt(image, 2, 2), kGreen);
  EXPECT_EQ(PixelAt(image, 1, 1), kWhite);
}

TEST_F(CanvasTest, PenScopePutsThePreviousPenBack) {
  dc.SelectPen(kRed);
  {
    const PenScope scope(dc, kGreen);
    dc.Rectangle(0, 0, 1, 1);
  }
  dc.Rectangle(1, 0, 2, 1);
  EXPECT_EQ(PixelAt(image, 0, 0), kGreen);
  EXPECT_EQ(PixelAt(image, 1, 0), kRed);
}

TEST_F(CanvasTest, ReversedRectangleIsNormalised) {
  QImage normal = MakeImage(8, 6, kGrey);
  Canvas reference(normal);
  reference.Rectangle(1, 1, 6, 5);
  dc.Rectangle(6, 5, 1, 1);
  EXPECT_EQ(All(), Picture(normal, normal.rect()));
}

TEST_F(CanvasTest, ThinRectangles) {
  dc.Rectangle(3, 1, 3, 5);  // no width: nothing
  dc.Rectangle(1, 2, 7, 2);  // no height: nothing
  dc.Rectangle(0, 0, 1, 4);  // one column: a vertical stroke
  dc.Rectangle(2, 4, 7, 6);  // two rows: outline only
  EXPECT_EQ(All(),
            "X       \n"
            "X       \n"
            "X       \n"
            "X       \n"
            "  XXXXX \n"
            "  XXXXX \n");
}

TEST_F(CanvasTest, HugeRectanglesAreClipped) {
  dc.Rectangle(INT_MIN, INT_MIN, INT_MAX, INT_MAX);  // outline far outside: all inside
  EXPECT_EQ(All(),
            "........\n"
            "........\n"
            "........\n"
            "........\n"
            "........\n"
            "........\n");
  dc.Rectangle(-5, 2, INT_MAX, 4);  // left and right sides off the image
  EXPECT_EQ(Picture(image, QRect(0, 1, 8, 4)),
            "........\n"
            "XXXXXXXX\n"
            "XXXXXXXX\n"
            "........\n");
  dc.Rectangle(INT_MIN, INT_MIN, -1, -1);  // wholly off the image
  dc.Rectangle(INT_MAX - 3, 0, INT_MAX, 3);
  EXPECT_EQ(PixelAt(image, 7, 0), kWhite);
}

TEST_F(CanvasTest, FillSolidFillsTheBoxAndSetsTheTextBackground) {
  dc.FillSolid(1, 1, 4, 3, kRed);
  dc.FillSolid(5, 5, 5, 9, kGreen);  // empty box: no pixels
  EXPECT_EQ(All(),
            "        \n"
            " rrr    \n"
            " rrr    \n"
            "        \n"
            "        \n"
            "        \n");
  QImage wide = MakeImage(80, 40, kGrey);
  Canvas text(wide);
  text.FillSolid(0, 0, 0, 0, kGreen);
  text.TextOut(2, 2, "A");
  EXPECT_EQ(PixelAt(wide, 2, 2), kGreen);  // the cell's top-left corner, above the glyph
}

// A line includes its first point and not its last, in every direction.
struct LineCase {
  const char* name;
  int x0, y0, x1, y1;
  const char* picture;  // 6 x 6
};

class LineTest : public ::testing::TestWithParam<LineCase> {};

TEST_P(LineTest, DrawsFirstPointNotLast) {
  const LineCase& c = GetParam();
  QImage image = MakeImage(6, 6, kWhite);
  Canvas dc(image);
  dc.MoveTo(c.x0, c.y0);
  dc.LineTo(c.x1, c.y1);
  EXPECT_EQ(Picture(image, image.rect()), c.picture) << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    Canvas, LineTest,
    ::testing::Values(
        LineCase{"right", 1, 1, 5, 1, "......\n.XXXX.\n......\n......\n......\n......\n"},
        LineCase{"left", 5, 1, 1, 1, "......\n..XXXX\n......\n......\n......\n......\n"},
        LineCase{"down", 2, 0, 2, 4, "..X...\n..X...\n..X...\n..X...\n......\n......\n"},
        LineCase{"up", 2, 4, 2, 0, "......\n..X...\n..X...\n..X...\n..X...\n......\n"},
        LineCase{"diagonal", 0, 0, 4, 4, "X.....\n.X....\n..X...\n...X..\n......\n......\n"},
        LineCase{"diagonal back", 4, 4, 0, 0, "......\n.X....\n..X...\n...X..\n....X.\n......\n"},
        LineCase{"anti-diagonal", 4, 0, 0, 4, "....X.\n...X..\n..X...\n.X....\n......\n......\n"},
        // Exact halves go up on mostly horizontal lines, left on mostly vertical ones,
        // whichever way the line runs.
        LineCase{"shallow", 0, 0, 4, 2, "XX....\n..XX..\n......\n......\n......\n......\n"},
        LineCase{"shallow back", 4, 2, 0, 0, ".X....\n..XX..\n....X.\n......\n......\n......\n"},
        LineCase{"steep", 0, 0, 2, 4, "X.....\nX.....\n.X....\n.X....\n......\n......\n"},
        LineCase{"steep back", 2, 4, 0, 0, "......\nX.....\n.X....\n.X....\n..X...\n......\n"},
        LineCase{"point", 3, 3, 3, 3, "......\n......\n......\n......\n......\n......\n"}),
    [](const ::testing::TestParamInfo<LineCase>& info) {
      std::string name = info.param.name;
      for (char& ch : name) {
        if (ch == ' ' || ch == '-') ch = '_';
      }
      return name;
    });

TEST_F(CanvasTest, LineToContinuesFromTheLastPoint) {
  dc.MoveTo(1, 1);
  dc.LineTo(4, 1);
  dc.LineTo(4, 4);
  EXPECT_EQ(All(),
            "        \n"
            " XXXX   \n"
            "    X   \n"
            "    X   \n"
            "        \n"
            "        \n");
}

TEST_F(CanvasTest, FarLinesAreClippedExactly) {
  // Corner to corner of the int32 plane: the visible part is the diagonal.
  dc.MoveTo(INT_MIN, INT_MIN);
  dc.LineTo(INT_MAX, INT_MAX);
  for (int i = 0; i < 6; ++i) EXPECT_EQ(PixelAt(image, i, i), kBlack) << i;
  EXPECT_EQ(PixelAt(image, 1, 0), kGrey);

  // A steep line two million pixels long crosses one column at row 0, exactly half-way
  // between columns 2 and 3: the half goes left, the next row goes right.
  QImage tall = MakeImage(6, 3, kWhite);
  Canvas steep(tall);
  steep.MoveTo(2, -1000000);
  steep.LineTo(3, 1000000);
  EXPECT_EQ(Picture(tall, tall.rect()),
            "..X...\n"
            "...X..\n"
            "...X..\n");

  // Wholly outside: nothing, and no time spent on the billions of steps.
  dc.MoveTo(INT_MIN, -10);
  dc.LineTo(INT_MAX, -3);
  dc.MoveTo(-1, INT_MIN);
  dc.LineTo(-1, INT_MAX);
  EXPECT_EQ(PixelAt(image, 0, 1), kGrey);
  EXPECT_EQ(PixelAt(image, 7, 5), kGrey);
}

// The ellipse is checked by its defining properties rather than by one fixed picture.
class EllipseTest : public ::testing::TestWithParam<QRect> {};

TEST_P(EllipseTest, InscribedClosedOutlineWhiteInsideSymmetric) {
  const QRect box = GetParam();
  QImage image = MakeImage(box.right() + 3, box.bottom() + 3, kGrey);
  Canvas dc(image);
  dc.Ellipse(box.left(), box.top(), box.right() + 1, box.bottom() + 1);
  SCOPED_TRACE(Picture(image, image.rect()));

  // Nothing outside the box; the box's corners untouched.
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      if (!box.contains(x, y)) {
        ASSERT_EQ(PixelAt(image, x, y), kGrey) << x << "," << y;
      }
    }
  }
  EXPECT_EQ(PixelAt(image, box.left(), box.top()), kGrey);
  EXPECT_EQ(PixelAt(image, box.right(), box.bottom()), kGrey);

  // The outline touches each side of the box.
  bool top = false, bottom = false, left = false, right = false;
  for (int x = box.left(); x <= box.right(); ++x) {
    top = top || PixelAt(image, x, box.top()) == kBlack;
    bottom = bottom || PixelAt(image, x, box.bottom()) == kBlack;
  }
  for (int y = box.top(); y <= box.bottom(); ++y) {
    left = left || PixelAt(image, box.left(), y) == kBlack;
    right = right || PixelAt(image, box.right(), y) == kBlack;
  }
  EXPECT_TRUE(top && bottom && left && right);

  // Mirror symmetric about both axes of the box.
  for (int y = box.top(); y <= box.bottom(); ++y) {
    for (int x = box.left(); x <= box.right(); ++x) {
      const ColorRef here = PixelAt(image, x, y);
      ASSERT_EQ(here, PixelAt(image, box.left() + box.right() - x, y)) << x << "," << y;
      ASSERT_EQ(here, PixelAt(image, x, box.top() + box.bottom() - y)) << x << "," << y;
    }
  }

  // Each row is one run: black ends, white between, grey outside. A white pixel never
  // touches grey (the outline is closed), and the centre is white.
  for (int y = box.top(); y <= box.bottom(); ++y) {
    for (int x = box.left(); x <= box.right(); ++x) {
      if (PixelAt(image, x, y) != kWhite) continue;
      ASSERT_NE(PixelAt(image, x - 1, y), kGrey);
      ASSERT_NE(PixelAt(image, x + 1, y), kGrey);
      ASSERT_NE(PixelAt(image, x, y - 1), kGrey);
      ASSERT_NE(PixelAt(image, x, y + 1), kGrey);
    }
  }
  EXPECT_EQ(PixelAt(image, box.center().x(), box.center().y()), kWhite);
}

INSTANTIATE_TEST_SUITE_P(Canvas, EllipseTest,
                         ::testing::Values(QRect(1, 1, 10, 10), QRect(2, 1, 11, 11), QRect(1, 2, 40, 40),
                                           QRect(1, 1, 31, 7), QRect(1, 1, 4, 23), QRect(1, 1, 60, 4),
                                           QRect(1, 1, 5, 5)),
                         [](const ::testing::TestParamInfo<QRect>& info) {
                           return std::to_string(info.param.width()) + "x" + std::to_string(info.param.height());
                         });

TEST_F(CanvasTest, NarrowEllipseIsARectangle) {
  dc.Ellipse(1, 0, 3, 5);
  dc.Ellipse(4, 1, 8, 3);
  EXPECT_EQ(All(),
            " XX     \n"
            " XX XXXX\n"
            " XX XXXX\n"
            " XX     \n"
            " XX     \n"
            "        \n");
}

TEST_F(CanvasTest, ReversedEllipseIsNormalised) {
  QImage normal = MakeImage(8, 6, kGrey);
  Canvas reference(normal);
  reference.Ellipse(0, 0, 7, 6);
  dc.Ellipse(7, 6, 0, 0);
  EXPECT_EQ(All(), Picture(normal, normal.rect()));
  dc.Ellipse(3, 3, 3, 5);  // no width: nothing
  EXPECT_EQ(All(), Picture(normal, normal.rect()));
}

TEST_F(CanvasTest, HugeEllipsesAreClipped) {
  // Rows 0 and -1 are its middle rows, so its leftmost column 2 is outline there.
  dc.Ellipse(2, -1000000000, 2000000000, 1000000000);
  EXPECT_EQ(Picture(image, QRect(0, 0, 8, 2)),
            "  X.....\n"
            "  X.....\n");
  dc.Ellipse(INT_MIN, INT_MIN, INT_MAX, INT_MAX);
  EXPECT_EQ(All(),
            "........\n"
            "........\n"
            "........\n"
            "........\n"
            "........\n"
            "........\n");
}

// EllipseInRectangle paints most boxes from a picture kept per size; it must give exactly the
// pixels of Rectangle and then Ellipse, for every box size that has a picture and a few beyond,
// wherever the box lies: inside the image, across each of its edges, across the frame's edges
// and on a window onto a larger frame.
struct BoxPlacement {
  const char* name;
  QPoint origin;     // frame pixel of the image's top-left pixel
  QSize frame;       // the frame's size
  int left, top;     // the box's top-left corner, frame pixels; w and h are added below
  bool reversed;     // corners given right-bottom first
};

TEST(EllipseInRectangleTest, SamePixelsAsRectangleThenEllipseForEverySize) {
  constexpr int kSide = 72;  // the images; boxes up to 66 pixels a side
  const auto placements = [](int w, int h) {
    return std::vector<BoxPlacement>{
        {"inside", {0, 0}, {kSide, kSide}, 3, 2, false},
        {"reversed", {0, 0}, {kSide, kSide}, 4, 1, true},
        {"across the left and top edges", {0, 0}, {kSide, kSide}, -w / 2, -h / 3, false},
        {"across the right and bottom edges", {0, 0}, {kSide, kSide}, kSide - w / 3, kSide - h / 2, false},
        {"across the frame's right and bottom edges", {0, 0}, {kSide - 9, kSide - 5}, kSide - 9 - w / 2,
         kSide - 5 - h / 2, false},
        {"window, inside", {500, 300}, {2000, 1000}, 505, 303, false},
        {"window, across its corner", {500, 300}, {2000, 1000}, 500 - w / 2, 300 - h / 2, false},
        {"window, across its far corner", {500, 300}, {2000, 1000}, 500 + kSide - w / 2, 300 + kSide - h / 3,
         false},
    };
  };
  for (const ColorRef pen : {kBlack, kGreen}) {
    for (int w = 0; w <= 66; ++w) {
      for (int h = 0; h <= 66; ++h) {
        for (const BoxPlacement& p : placements(w, h)) {
          QImage general = MakeImage(kSide, kSide, kGrey);
          QImage fast = MakeImage(kSide, kSide, kGrey);
          Canvas generalDc(general, p.origin, p.frame);
          Canvas fastDc(fast, p.origin, p.frame);
          generalDc.SelectPen(pen);
          fastDc.SelectPen(pen);
          const int l = p.reversed ? p.left + w : p.left;
          const int r = p.reversed ? p.left : p.left + w;
          const int t = p.reversed ? p.top + h : p.top;
          const int b = p.reversed ? p.top : p.top + h;
          generalDc.Rectangle(l, t, r, b);
          generalDc.Ellipse(l, t, r, b);
          fastDc.EllipseInRectangle(l, t, r, b);
          if (general != fast) {
            ADD_FAILURE() << w << " x " << h << ", " << p.name << ", pen " << pen << "\nexpected\n"
                          << Picture(general, general.rect()) << "actual\n" << Picture(fast, fast.rect());
            return;
          }
        }
      }
    }
  }
}

// Every basket of a frame in one of a few sizes, interleaved, with the pen changing between
// them: each keeps its own picture and colours.
TEST(EllipseInRectangleTest, AlternatingSizesAndPens) {
  QImage general = MakeImage(120, 80, kGrey);
  QImage fast = MakeImage(120, 80, kGrey);
  Canvas generalDc(general);
  Canvas fastDc(fast);
  const QRect boxes[] = {{5, 5, 9, 7}, {10, 8, 3, 3}, {12, 6, 9, 7}, {30, 10, 64, 64}, {40, 20, 65, 40}, {11, 9, 9, 7}};
  const ColorRef pens[] = {kBlack, kRed, kGreen};
  for (int round = 0; round < 3; ++round) {
    for (size_t i = 0; i < std::size(boxes); ++i) {
      const QRect box = boxes[i].translated(round * 7, round * 3);
      const ColorRef pen = pens[(i + round) % std::size(pens)];
      generalDc.SelectPen(pen);
      generalDc.Rectangle(box.left(), box.top(), box.right() + 1, box.bottom() + 1);
      generalDc.Ellipse(box.left(), box.top(), box.right() + 1, box.bottom() + 1);
      fastDc.SelectPen(pen);
      fastDc.EllipseInRectangle(box.left(), box.top(), box.right() + 1, box.bottom() + 1);
    }
  }
  EXPECT_EQ(Picture(fast, fast.rect()), Picture(general, general.rect()));
}

TEST(EllipseInRectangleTest, HugeBoxesAreClipped) {
  QImage general = MakeImage(8, 6, kGrey);
  QImage fast = MakeImage(8, 6, kGrey);
  Canvas generalDc(general);
  Canvas fastDc(fast);
  const QRect boxes[] = {{2, -1000000000, 1999999998, 2000000000}, {-30, -40, 40, 44}, {INT_MAX - 3, 0, 3, 3}};
  for (const QRect& box : boxes) {
    const int32_t right = static_cast<int32_t>(int64_t{box.left()} + box.width());
    const int32_t bottom = static_cast<int32_t>(int64_t{box.top()} + box.height());
    generalDc.Rectangle(box.left(), box.top(), right, bottom);
    generalDc.Ellipse(box.left(), box.top(), right, bottom);
    fastDc.EllipseInRectangle(box.left(), box.top(), right, bottom);
  }
  fastDc.EllipseInRectangle(INT_MIN, INT_MIN, INT_MAX, INT_MAX);
  generalDc.Rectangle(INT_MIN, INT_MIN, INT_MAX, INT_MAX);
  generalDc.Ellipse(INT_MIN, INT_MIN, INT_MAX, INT_MAX);
  EXPECT_EQ(Picture(fast, fast.rect()), Picture(general, general.rect()));
}

// RectanglesOnWhite fills a box's inside only where earlier boxes drew: on a white canvas it
// must give exactly what Rectangle gives box by box. Boxes overlapping, nested, reversed, thin
// and huge, on a whole frame and on a window onto it; and more boxes in view than it keeps
// track of.
TEST(RectanglesOnWhiteTest, SamePixelsAsRectangleAfterRectangle) {
  std::mt19937 random(7);
  const auto coordinate = [&random](int extent) { return static_cast<int32_t>(random() % (extent + 40)) - 20; };
  for (int round = 0; round < 40; ++round) {
    const int count = round < 36 ? 1 + round : 1200;  // the last ones beyond what is tracked
    std::vector<Box> boxes;
    for (int i = 0; i < count; ++i) {
      if (count > 600 && i < 900) {  // many small boxes in view first
        const int32_t x = static_cast<int32_t>(i % 40) * 4;
        const int32_t y = static_cast<int32_t>(i / 40) * 4;
        boxes.push_back({x, y, x + 1 + static_cast<int32_t>(random() % 9), y + 1 + static_cast<int32_t>(random() % 9)});
        continue;
      }
      boxes.push_back({coordinate(210), coordinate(130), coordinate(210), coordinate(130)});
    }
    boxes.push_back({INT_MIN, 5, INT_MAX, 60});  // reaching far outside
    boxes.push_back({40, 30, 60, 50});
    boxes.push_back({10, 10, 10, 90});  // no width
    const QPoint origins[] = {{0, 0}, {37, 21}};
    for (const QPoint& origin : origins) {
      QImage expected = MakeImage(160, 100, kWhite);
      QImage actual = MakeImage(160, 100, kWhite);
      Canvas expectedDc(expected, origin, QSize(200, 120));
      Canvas actualDc(actual, origin, QSize(200, 120));
      expectedDc.SelectPen(kGreen);
      actualDc.SelectPen(kGreen);
      for (const Box& box : boxes) expectedDc.Rectangle(box.left, box.top, box.right, box.bottom);
      actualDc.RectanglesOnWhite(boxes);
      ASSERT_EQ(Picture(actual, actual.rect()), Picture(expected, expected.rect()))
          << "round " << round << ", origin " << origin.x() << "," << origin.y();
    }
  }
}

TEST(CanvasTextTest, TextCellTopLeftAtThePointGlyphsInTheTextColour) {
  QImage image = MakeImage(80, 40, kGrey);
  Canvas dc(image);
  dc.SetTextColor(kRed);
  dc.TextOut(10, 5, "Hg");
  const QRect cell = TextCell(80, 40, 10, 5, "Hg");
  EXPECT_EQ(cell.topLeft(), QPoint(10, 5));
  EXPECT_EQ(PixelAt(image, 10, 5), kWhite);  // the cell is opaque white
  int glyphPixels = 0;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      const ColorRef pixel = PixelAt(image, x, y);
      if (cell.contains(x, y)) {
        ASSERT_TRUE(pixel == kWhite || pixel == kRed) << x << "," << y;  // no smoothing
        glyphPixels += pixel == kRed;
      } else {
        ASSERT_EQ(pixel, kGrey) << x << "," << y;
      }
    }
  }
  EXPECT_GT(glyphPixels, 10);
  EXPECT_GT(cell.width(), 6);
  EXPECT_GT(cell.height(), 6);
}

TEST(CanvasTextTest, TextIsClippedAndEmptyTextDrawsNothing) {
  QImage image = MakeImage(20, 20, kGrey);
  Canvas dc(image);
  dc.TextOut(3, 3, "");
  dc.TextOut(INT_MIN, INT_MIN, "far");
  dc.TextOut(INT_MAX, 0, "far");
  dc.TextOut(0, INT_MAX, "far");
  EXPECT_EQ(Picture(image, image.rect()), Picture(MakeImage(20, 20, kGrey), QRect(0, 0, 20, 20)));
  dc.TextOut(-3, -3, "WW");  // partly visible: its cell reaches the corner
  EXPECT_NE(PixelAt(image, 0, 0), kGrey);
}

// A window onto a frame skips the texts that cannot reach it before looking at them: each text
// at every place from wholly outside to wholly inside each edge of the window gives the
// window exactly the pixels of the whole frame there. "JÅ" reaches outside its cells, the
// numbers do not.
TEST(CanvasTextTest, TextsAroundAWindowsEdgesAreCutExactly) {
  const QSize frame(160, 110);
  const QRect window(50, 40, 60, 30);
  std::vector<QPoint> places;
  for (int d = -45; d <= 20; ++d) {
    places.emplace_back(window.left() + d, 45);
    places.emplace_back(window.left() + window.width() + d, 50);
    places.emplace_back(60, window.top() + d);
    places.emplace_back(70, window.top() + window.height() + d);
  }
  for (const TextDrawing drawing : {TextDrawing::kStamped, TextDrawing::kDirect}) {
    for (const char* text : {"JÅ", "1234", "7"}) {
      for (const QPoint& place : places) {
        QImage whole = MakeImage(frame.width(), frame.height(), kWhite);
        QImage part = MakeImage(window.width(), window.height(), kWhite);
        Canvas wholeDc(whole, drawing);
        Canvas partDc(part, window.topLeft(), frame, drawing);
        for (Canvas* dc : {&wholeDc, &partDc}) {
          dc->SetTextColor(kRed);
          dc->TextOut(place.x(), place.y(), text);
        }
        ASSERT_EQ(Picture(part, part.rect()), Picture(whole, window))
            << text << " at " << place.x() << "," << place.y() << (drawing == TextDrawing::kDirect ? " by Qt" : "");
      }
    }
  }
}

TEST(CanvasTextTest, ChineseTextDrawsGlyphs) {
  QImage image = MakeImage(100, 40, kWhite);
  Canvas dc(image);
  dc.TextOut(2, 2, "封口");
  EXPECT_GT(MatchingGlyphPixels(image, 2, 2, "封口", kBlack), 10);
  EXPECT_GT(TextCell(100, 40, 2, 2, "封口").width(), TextCell(100, 40, 2, 2, "口").width());
}

}  // namespace
}  // namespace kelo::test
