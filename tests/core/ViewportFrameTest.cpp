// The frames a window composes through the simulation core: only the part its viewport shows,
// with exactly the whole frame's pixels there, and a tick whether or not anything is seen.
#include <gtest/gtest.h>

#include <QImage>
#include <QRect>

#include <climits>
#include <cstdint>
#include <string>

#include "core/Frame.h"
#include "core/SimulationCore.h"
#include "render/FrameRegion.h"
#include "tests/support/CaseName.h"
#include "tests/support/ExampleScene.h"
#include "tests/support/FakeClock.h"

namespace kelo::test {
namespace {

struct ViewportCase {
  const char* what;
  QRect viewport;  // client coordinates; the example's drawing is 1500 x 800 at (30, 80)
};

class ViewportFrameTest : public ::testing::TestWithParam<ViewportCase> {};

// Two cores over the same scene and clock readings: one draws the whole picture, the other
// the viewport's part; after a few frames of motion the part is a crop of the whole.
TEST_P(ViewportFrameTest, IsACropOfTheWholeFrame) {
  FakeClock wholeClock, partClock;
  SimulationCore whole(wholeClock), part(partClock);
  BuildExampleScene(whole.SceneUnlocked());
  BuildExampleScene(part.SceneUnlocked());
  whole.AllOn();
  part.AllOn();
  SimulationCore::Frame wholeFrame, partFrame;
  for (int i = 0; i < 40; ++i) {
    wholeClock.Advance(50);
    partClock.Advance(50);
    wholeFrame = whole.ComposeWholeFrame();
    partFrame = part.ComposeFrame(GetParam().viewport);
  }
  // The part moved the scene the same way; only where baskets were last drawn may differ, when
  // nothing of the part could be seen.
  EXPECT_EQ(whole.Snapshot().baskets, part.Snapshot().baskets);
  EXPECT_EQ(whole.Snapshot().lastStepTick, part.Snapshot().lastStepTick);
  ASSERT_FALSE(wholeFrame.image.isNull());
  const QRect shown = GetParam().viewport.intersected(QRect(30, 80, 1500, 800));
  if (shown.isEmpty()) {
    EXPECT_TRUE(partFrame.image.isNull());
    return;
  }
  ASSERT_EQ(partFrame.image.size(), shown.size());
  EXPECT_EQ(partFrame.clientOrigin, shown.topLeft());
  EXPECT_EQ(partFrame.image, wholeFrame.image.copy(shown.translated(-30, -80)));
}

INSTANTIATE_TEST_SUITE_P(Viewports, ViewportFrameTest,
                         ::testing::Values(ViewportCase{"whole_window", QRect(0, 0, 1580, 950)},
                                           ViewportCase{"inside", QRect(400, 200, 300, 150)},
                                           ViewportCase{"over_the_top_left_edge", QRect(-20, -30, 500, 400)},
                                           ViewportCase{"over_the_bottom_right_edge", QRect(1300, 700, 900, 900)},
                                           ViewportCase{"one_pixel", QRect(1529, 879, 1, 1)},
                                           ViewportCase{"beside_the_drawing", QRect(1530, 0, 400, 900)}),
                         NameByWhat());

// A drawing 40,000 pixels wide, more than a frame may be: it still moves, and the window gets
// the part it shows, no larger.
TEST(WideViewTest, MovesAndDrawsWhatTheViewportShows) {
  FakeClock clock;
  SimulationCore core(clock);
  Scene& scene = core.SceneUnlocked();
  BuildExampleScene(scene);
  scene.view.area = {400.0, 8.0};
  const QRect viewport(0, 0, 1920, 1080);
  EXPECT_FALSE(core.ComposeFrame(viewport).image.isNull());
  clock.Advance(100);
  const SimulationCore::Frame frame = core.ComposeFrame(viewport);
  EXPECT_EQ(frame.image.size(), QSize(1920 - 30, 800));
  EXPECT_GT(scene.baskets[0].position.x, 1.5);
}

// The part is exact in 64 bits wherever the drawing lies and however large it is.
TEST(VisiblePartTest, ExtremePositionsAndAreas) {
  ViewSettings view;
  view.area = {1e300, 1e300};  // saturates at INT32_MAX pixels a side
  view.position = {INT32_MIN, INT32_MIN};  // the frame's last pixel lies at client (-2, -2)
  EXPECT_TRUE(VisiblePart(view, QRect(0, 0, 100, 50)).isEmpty());
  EXPECT_EQ(VisiblePart(view, QRect(-3, -2, 100, 50)), QRect(INT32_MAX - 2, INT32_MAX - 1, 2, 1));
  view.position = {INT32_MAX, INT32_MAX};
  EXPECT_TRUE(VisiblePart(view, QRect(0, 0, 100, 50)).isEmpty());
  view.position = {-1000, -2000};
  EXPECT_EQ(VisiblePart(view, QRect(0, 0, 100, 50)), QRect(1000, 2000, 100, 50));
  view.area = {-1.0, 5.0};
  EXPECT_TRUE(VisiblePart(view, QRect(0, 0, 100, 50)).isEmpty());
}

}  // namespace
}  // namespace kelo::test
