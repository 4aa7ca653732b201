// A drawing larger than the window: scroll bars then, and only then; the drawing and the clicks
// on it move with them, the controls stay; the baskets move whether or not they are drawn.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include <QMouseEvent>
#include <QScrollBar>
#include <QTest>

#include "app/DialogUnits.h"
#include "app/KeloDlg.h"
#include "app/Resource.h"
#include "app/SceneView.h"
#include "tests/app/AppTestSupport.h"

namespace kelo {
namespace {

using test::ConfigText;
using test::FakeClock;
using test::MessageRecorder;
using test::TempConfig;

// A line with its frame at x = 390 .. 395 scene units, 39,000 .. 39,500 pixels into a drawing
// of 40,000 x 800 pixels (wider than any window), and one at the start with a basket on it.
const std::string kWideLines =
    R"({ "name": "far", "position": {"x": 390, "y": 1}, "size": {"x": 5, "y": 1}, "start": {"x": 0, "y": 0.5},
         "end": {"x": 5, "y": 0.5}, "static": false, "frame": true, "speed": 1 },
       { "name": "near", "position": {"x": 1, "y": 1}, "size": {"x": 5, "y": 1}, "start": {"x": 0, "y": 0.5},
         "end": {"x": 5, "y": 0.5}, "static": true, "frame": true, "speed": 1 })";
const std::string kBasket = R"({ "position": {"x": 1.5, "y": 1.5, "z": 0}, "size": 0.4, "id": 1 })";

std::string Window(double areaX) {
  return R"({ "name": "wide", "margin": {"x": 80, "y": 150}, "position": {"x": 30, "y": 80}, "area": {"x": )" +
         std::to_string(areaX) + R"(, "y": 8.0} })";
}

class ScrollTest : public ::testing::Test {
 protected:
  void Open(double areaX) {
    config.Write(ConfigText(Window(areaX), kWideLines, kBasket));
    dialog = std::make_unique<CKeloDlg>(core, config.Path(), recorder.Sink());
    dialog->resize(900, 600);
    dialog->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog.get()));
    ASSERT_TRUE(recorder.messages.empty());
  }
  QScrollBar* Bar(const char* name) const { return dialog->findChild<QScrollBar*>(name); }
  int32_t Running(int line) {
    const std::lock_guard lock(core.SceneLock());
    return core.SceneUnlocked().lines[static_cast<size_t>(line)].running;
  }

  FakeClock clock;
  SimulationCore core{clock};
  TempConfig config;
  MessageRecorder recorder;
  std::unique_ptr<CKeloDlg> dialog;
};

TEST_F(ScrollTest, NoScrollBarsWhenTheDrawingFits) {
  Open(6.0);  // 600 x 800 pixels at (30, 80): taller than the window, not wider
  EXPECT_FALSE(Bar("IDC_HSCROLL")->isVisible());
  ASSERT_TRUE(Bar("IDC_VSCROLL")->isVisible());
  dialog->resize(900, 1000);
  EXPECT_FALSE(Bar("IDC_VSCROLL")->isVisible());
}

TEST_F(ScrollTest, AWideDrawingScrollsAndClicksFollowIt) {
  Open(400.0);
  QScrollBar* horizontal = Bar("IDC_HSCROLL");
  ASSERT_TRUE(horizontal->isVisible());
  // The bar reaches exactly to the drawing's right edge: 30 + 40,000 pixels.
  EXPECT_EQ(horizontal->maximum() + horizontal->pageStep(), 30 + 40000);

  // Scrolled so that pixel 39,100 of the drawing is at client x = 500.
  horizontal->setValue(30 + 39100 - 500);
  ASSERT_EQ(Running(0), 0);
  const QPoint client(500, 80 + 150);
  QMouseEvent release(QEvent::MouseButtonRelease, QPointF(client), QPointF(dialog->mapToGlobal(client)),
                      Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
  QApplication::sendEvent(&test::ViewOf(*dialog), &release);
  EXPECT_EQ(Running(0), 1);
  EXPECT_EQ(Running(1), 1);  // "near" lies far to the left, out of sight

  // The controls stay where the template puts them.
  EXPECT_EQ(dialog->GetDlgItem(IDC_INIT)->pos(), DialogRect(190, 16, 50, 14).topLeft());
}

TEST_F(ScrollTest, AWideDrawingStillMovesItsBaskets) {
  Open(400.0);
  ASSERT_TRUE(test::RenderOneFrame(*dialog));  // the first tick takes the time
  clock.Advance(500);
  ASSERT_TRUE(test::RenderOneFrame(*dialog));
  const std::lock_guard lock(core.SceneLock());
  EXPECT_EQ(core.SceneUnlocked().baskets[0].position.x, 1.5 + 1.0 * 0.5);
}

}  // namespace
}  // namespace kelo
