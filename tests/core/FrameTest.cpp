// The whole frame the core composes, as the headless run's snapshot takes it: a tick, then the
// picture; the numbers' colours from one frame to the next; and a tick whatever the view.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "core/SimulationCore.h"
#include "render/Canvas.h"
#include "scene/Numeric.h"
#include "scene/Picture.h"
#include "tests/support/ExampleScene.h"
#include "tests/support/FakeClock.h"
#include "tests/support/PixelSupport.h"

namespace kelo::test {
namespace {

int CountNot(const QImage& image, ColorRef colour) {
  int count = 0;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) count += PixelAt(image, x, y) != colour;
  }
  return count;
}

// Where basket i's number stands now.
QPoint NumberPlace(const Scene& scene, size_t i) {
  const Point3& c = scene.baskets[i].position;
  return {TruncateToInt32(c.x / scene.view.scale - 5), TruncateToInt32(c.y / scene.view.scale - 8)};
}

// Whether basket i's number stands in the frame in colour.
bool NumberIn(const QImage& frame, const Scene& scene, size_t i, ColorRef colour) {
  const QPoint place = NumberPlace(scene, i);
  return MatchingGlyphPixels(frame, place.x(), place.y(), std::to_string(i + 1), colour) > 0;
}

TEST(ComposeFrameTest, ExampleConfiguration) {
  const FakeClock clock(5000, 5000);
  SimulationCore core(clock);
  BuildExampleScene(core.SceneUnlocked());
  const SimulationCore::Frame composed = core.ComposeWholeFrame();
  const QImage& frame = composed.image;

  ASSERT_EQ(frame.size(), QSize(1500, 800));
  EXPECT_EQ(composed.clientOrigin, QPoint(30, 80));  // the view's position
  EXPECT_EQ(core.Snapshot().lastStepTick, 5000u);   // the tick ran
  EXPECT_EQ(PixelAt(frame, 0, 0), kWhite);
  EXPECT_EQ(PixelAt(frame, 1499, 799), kWhite);
  EXPECT_EQ(PixelAt(frame, 1000, 400), kWhite);
  // Frames (100, 100)-(700, 200) and (650, 100)-(750, 650).
  EXPECT_EQ(PixelAt(frame, 100, 199), kBlack);
  EXPECT_EQ(PixelAt(frame, 649, 199), kBlack);
  EXPECT_EQ(PixelAt(frame, 699, 199), kWhite);  // under the second frame's white inside
  EXPECT_EQ(PixelAt(frame, 749, 649), kBlack);
  EXPECT_EQ(PixelAt(frame, 750, 649), kWhite);
  EXPECT_EQ(PixelAt(frame, 650, 400), kBlack);
  // Green strokes: row 150 from column 100, column 700 from row 150 to 599.
  EXPECT_EQ(PixelAt(frame, 100, 150), kGreen);
  EXPECT_EQ(PixelAt(frame, 600, 150), kGreen);
  EXPECT_EQ(PixelAt(frame, 700, 300), kGreen);
  EXPECT_EQ(PixelAt(frame, 700, 599), kGreen);
  EXPECT_EQ(PixelAt(frame, 700, 600), kWhite);
  // Names 8 pixels left of and above their frames' centres.
  EXPECT_GT(MatchingGlyphPixels(frame, 392, 142, "封口", kBlack), 0);
  EXPECT_GT(MatchingGlyphPixels(frame, 692, 367, "检量", kBlack), 0);
  // Baskets (130, 130)-(170, 170) and (229, 130)-(270, 170) over the stroke; the first tick
  // moves nothing, so both numbers are red.
  EXPECT_EQ(PixelAt(frame, 130, 150), kBlack);
  EXPECT_EQ(PixelAt(frame, 135, 165), kWhite);
  EXPECT_EQ(PixelAt(frame, 229, 165), kBlack);
  EXPECT_EQ(PixelAt(frame, 229, 130), kWhite);  // under the list
  EXPECT_EQ(PixelAt(frame, 180, 150), kGreen);
  EXPECT_GT(MatchingGlyphPixels(frame, 145, 142, "1", kRed), 0);
  EXPECT_GT(MatchingGlyphPixels(frame, 245, 142, "2", kRed), 0);
  // The list of both baskets, over the first frame's top side.
  EXPECT_GT(MatchingGlyphPixels(frame, 110, 100, "LK1 x:1.500000  y:1.500000  z:0.000000", kBlack), 0);
  EXPECT_GT(MatchingGlyphPixels(frame, 110, 120, "LK2 x:2.500000  y:1.500000  z:0.000000", kBlack), 0);
}

TEST(ComposeFrameTest, NumberColoursAcrossFrames) {
  FakeClock clock(5000, 5000);
  SimulationCore core(clock);
  BuildExampleScene(core.SceneUnlocked());
  core.ComposeWholeFrame();  // the first tick only takes the time

  clock.Advance(100);
  QImage frame = core.ComposeWholeFrame().image;
  Scene scene = core.Snapshot();
  ASSERT_GT(scene.baskets[0].position.x, 1.5);
  EXPECT_TRUE(NumberIn(frame, scene, 0, kGreen));
  EXPECT_TRUE(NumberIn(frame, scene, 1, kGreen));

  // Switched off: the strokes turn red at once, but the tick of this frame still moves the
  // baskets; from the next frame on they stand still and their numbers are red.
  core.AllOff();
  clock.Advance(100);
  frame = core.ComposeWholeFrame().image;
  scene = core.Snapshot();
  EXPECT_EQ(PixelAt(frame, 100, 150), kRed);
  EXPECT_TRUE(NumberIn(frame, scene, 0, kGreen));

  clock.Advance(100);
  const Point3 before = scene.baskets[0].position;
  frame = core.ComposeWholeFrame().image;
  scene = core.Snapshot();
  EXPECT_EQ(scene.baskets[0].position.x, before.x);
  EXPECT_TRUE(NumberIn(frame, scene, 0, kRed));
  EXPECT_TRUE(NumberIn(frame, scene, 1, kRed));
}

TEST(ComposeFrameTest, EmptySceneGivesAPlainWhiteFrameAndStillTicks) {
  const FakeClock clock(777, 777);
  SimulationCore core(clock);
  const QImage frame = core.ComposeWholeFrame().image;
  ASSERT_EQ(frame.size(), QSize(1500, 800));
  EXPECT_EQ(CountNot(frame, kWhite), 0);
  EXPECT_EQ(core.Snapshot().lastStepTick, 777u);
}

// Motion never depends on drawing: a view that gives no picture still moves the baskets, and
// the places they were last drawn at stay as they were.
TEST(ComposeFrameTest, UndrawableSizesStillTick) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  for (const DoublePair area : {DoublePair{0.0, 8.0}, DoublePair{15.0, 0.005}, DoublePair{-15.0, 8.0},
                                DoublePair{nan, 8.0}, DoublePair{1e300, 8.0}, DoublePair{327.68, 1.0},
                                DoublePair{300.0, 300.0}}) {
    SCOPED_TRACE(area.x);
    FakeClock clock(5000, 5000);
    SimulationCore core(clock);
    BuildExampleScene(core.SceneUnlocked());
    core.SceneUnlocked().view.area = area;
    EXPECT_TRUE(core.ComposeWholeFrame().image.isNull());  // the first tick takes the time
    EXPECT_EQ(core.Snapshot().lastStepTick, 5000u);
    clock.Advance(100);
    EXPECT_TRUE(core.ComposeWholeFrame().image.isNull());
    Scene scene = core.Snapshot();
    EXPECT_EQ(scene.lastStepTick, 5100u);
    EXPECT_EQ(scene.baskets[0].position.x, 1.5 + 0.5 * 0.1);
    EXPECT_EQ(scene.lastDrawn[0].x, 1.5);

    // A drawable view draws again, and the tick goes on from where it was.
    core.SceneUnlocked().view.area = {3.0, 2.0};
    clock.Advance(100);
    const QImage frame = core.ComposeWholeFrame().image;
    EXPECT_EQ(frame.size(), QSize(300, 200));
    scene = core.Snapshot();
    EXPECT_EQ(scene.lastStepTick, 5200u);
    EXPECT_EQ(scene.lastDrawn[0].x, scene.baskets[0].position.x);
  }
}

TEST(ComposeFrameTest, LargestSideIsStillDrawn) {
  const FakeClock clock(1, 1);
  SimulationCore core(clock);
  core.SceneUnlocked().view.area = {327.67, 0.02};
  const QImage frame = core.ComposeWholeFrame().image;
  ASSERT_EQ(frame.width(), TruncateToInt32(327.67 / 0.01));
  EXPECT_LE(frame.width(), kMaxFrameSide);
  EXPECT_EQ(frame.height(), 2);
}

}  // namespace
}  // namespace kelo::test
