// The marks of sources and sinks, pixel by pixel on small frames. The slanted sides are the
// canvas's own 1-pixel lines, which step as Windows' do.
#include <gtest/gtest.h>

#include <string>

#include "render/Canvas.h"
#include "render/FlowMarks.h"
#include "render/SceneRenderer.h"
#include "tests/support/PixelSupport.h"

namespace kelo {
namespace {

using test::MakeImage;
using test::PixelAt;

// 'b' the source's blue, 'm' the sink's magenta, 'g' a running line's green, '.' white.
std::string Marks(const QImage& image) {
  // Walks the image row by row, so character x of line y in the result is pixel (x, y), and a
  // whole expected picture can be compared as one string.
  std::string out;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      switch (PixelAt(image, x, y)) {
        case kSourceMark: out += 'b'; break;
        case kSinkMark: out += 'm'; break;
        case kGreen: out += 'g'; break;
        case kWhite: out += '.'; break;
        // A colour outside the four becomes '?', which occurs in no expected picture, so a stray
        // or blended pixel fails the comparison.
        default: out += '?'; break;
      }
    }
    out += '\n';
  }
  return out;
}

Scene SmallScene() {
  Scene scene;
  scene.view.area = {0.15, 0.15};  // 15 x 15 pixels
  return scene;
}

TEST(FlowMarksTest, ASourceIsATriangleAroundItsPoint) {
  Scene scene = SmallScene();
  scene.sources.push_back({"in", {0.07, 0.07, 0}, 0.1, 1, 0, 0, false});  // 0.07 / 0.01 truncates to 7 on both axes
  QImage image = MakeImage(15, 15, kWhite);
  Canvas dc(image);
  DrawFlowMarks(dc, scene);
  // The source's point is pixel (7, 7). The tip stands 6 rows above it at (7, 1), the base lies 6
  // rows below it from (1, 13) to (13, 13), and a border of one white pixel remains around the
  // triangle.
  EXPECT_EQ(Marks(image),
            "...............\n"
            ".......b.......\n"
            "......bb.......\n"
            "......b.b......\n"
            ".....b..b......\n"
            ".....b...b.....\n"
            "....b....b.....\n"
            "....b.....b....\n"
            "...b......b....\n"
            "...b.......b...\n"
            "..b........b...\n"
            "..b.........b..\n"
            ".b..........b..\n"
            ".bbbbbbbbbbbbb.\n"
            "...............\n");
}

TEST(FlowMarksTest, ASinkIsACrossOverTheLineAndUnderTheBaskets) {
  Scene scene = SmallScene();
  ConveyorLine line;
  line.start = {0, 0.07, 0};
  line.end = {0.07, 0.07, 0};
  line.running = line.active = 1;
  scene.lines.push_back(line);
  scene.sinks.push_back({"out", {0.07, 0.07, 0}});
  QImage image = MakeImage(15, 15, kWhite);
  Canvas dc(image);
  DrawSceneContents(dc, scene);
  // Row 7 is green in columns 0 to 6 and magenta at column 7, the sink's point. The arms reach 6
  // pixels from there: (1, 1) to (13, 13) and (13, 1) to (1, 13).
  EXPECT_EQ(Marks(image),
            "...............\n"
            ".m...........m.\n"
            "..m.........m..\n"
            "...m.......m...\n"
            "....m.....m....\n"
            ".....m...m.....\n"
            "......m.m......\n"
            "gggggggm.......\n"
            "......m.m......\n"
            ".....m...m.....\n"
            "....m.....m....\n"
            "...m.......m...\n"
            "..m.........m..\n"
            ".m...........m.\n"
            "...............\n");
}

TEST(FlowMarksTest, NoSourcesAndNoSinksDrawNothingAndKeepThePen) {
  Scene scene = SmallScene();
  QImage image = MakeImage(15, 15, kWhite);
  Canvas dc(image);
  dc.SelectPen(kRed);
  DrawFlowMarks(dc, scene);
  // SelectPen returns the pen selected before, so selecting black here reads back the one
  // DrawFlowMarks left: still red.
  EXPECT_EQ(dc.SelectPen(kBlack), kRed);
  EXPECT_EQ(image, MakeImage(15, 15, kWhite));
}

}  // namespace
}  // namespace kelo
