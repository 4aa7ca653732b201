// The commands of the main window: the basket buttons, the all-on and all-off buttons, and
// left-button releases over the drawing.
#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>

#include <QMouseEvent>
#include <QPushButton>
#include <QTest>

#include "app/KeloDlg.h"
#include "app/Resource.h"
#include "app/SceneView.h"
#include "tests/app/AppTestSupport.h"

namespace kelo {
namespace {

using namespace std::chrono_literals;
using test::ConfigText;
using test::FakeClock;
using test::MessageRecorder;
using test::TempConfig;
using test::WaitUntil;

// Drawing 600 x 400 at (30, 80); releases count up to dx 680 and dy 550.
const std::string kWindow =
    R"({ "name": "toggle", "margin": {"x": 80, "y": 150}, "position": {"x": 30, "y": 80},
         "area": {"x": 6.0, "y": 4.0}, "showline": 3 })";

std::string LineEntry(const char* name, double x, double y, double w, double h, bool frame) {
  return std::string(R"({ "name": ")") + name + R"(", "position": {"x": )" + std::to_string(x) +
         R"(, "y": )" + std::to_string(y) + R"(}, "size": {"x": )" + std::to_string(w) + R"(, "y": )" +
         std::to_string(h) + R"(}, "start": {"x": 0, "y": 0}, "end": {"x": 0.1, "y": 0}, "static": true,
         "frame": )" + (frame ? "true" : "false") + R"(, "speed": 0 })";
}

// Frame rectangles in drawing pixels (dx, dy):
//   A [100, 300] x [100, 200]     B [250, 450] x [150, 250]   (A and B overlap)
//   C [100, 200] x [300, 350], no frame drawn
//   D [-50, 50] x [-50, 50], reaches above and left of the drawing
//   E [550, 750] x [0, 100], reaches past the right bound 680
//   F drawn over [200, 300] x [250, 300] but with a negative size
const std::string kToggleLines = LineEntry("A", 1.0, 1.0, 2.0, 1.0, true) + "," +
                                 LineEntry("B", 2.5, 1.5, 2.0, 1.0, true) + "," +
                                 LineEntry("C", 1.0, 3.0, 1.0, 0.5, false) + "," +
                                 LineEntry("D", -0.5, -0.5, 1.0, 1.0, true) + "," +
                                 LineEntry("E", 5.5, 0.0, 2.0, 1.0, true) + "," +
                                 LineEntry("F", 3.0, 3.0, -1.0, -0.5, true);
const char* const kLineNames[] = {"A", "B", "C", "D", "E", "F"};

const std::string kBaskets =
    R"({ "position": {"x": 1.5, "y": 1.0, "z": 0}, "size": 0.4, "id": 1 },
       { "position": {"x": 2.5, "y": 1.0, "z": 0}, "size": 0.4, "id": 2 })";

class CommandTest : public ::testing::Test {
 protected:
  void SetUp() override {
    config.Write(ConfigText(kWindow, kToggleLines, kBaskets));
    dialog = std::make_unique<CKeloDlg>(core, config.Path(), recorder.Sink());
    dialog->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog.get()));
    ASSERT_TRUE(recorder.messages.empty());
  }

  // A release of the left button at a point of the client area, as the window system
  // delivers it to the view of the scene there.
  void Release(QPoint client) {
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(client), QPointF(dialog->mapToGlobal(client)),
                        Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(&test::ViewOf(*dialog), &release);
  }

  std::set<std::string> StoppedLines() {
    std::lock_guard lock(core.SceneLock());
    std::set<std::string> stopped;
    for (const ConveyorLine& line : scene.lines) {
      if (line.running == 0) stopped.insert(line.name);
    }
    return stopped;
  }

  void SetAllRunning(int32_t running) {
    std::lock_guard lock(core.SceneLock());
    for (ConveyorLine& line : scene.lines) line.running = running;
  }

  std::vector<Point3> BasketPlaces() {
    std::lock_guard lock(core.SceneLock());
    std::vector<Point3> places;
    for (const Basket& basket : scene.baskets) places.push_back(basket.position);
    return places;
  }

  void Click(int id) { QTest::mouseClick(dialog->GetDlgItem(id), Qt::LeftButton); }

  QString TimerCaption() { return qobject_cast<QPushButton*>(dialog->GetDlgItem(IDC_TIMER))->text(); }

  FakeClock clock;
  SimulationCore core{clock};
  Scene& scene = core.SceneUnlocked();
  TempConfig config;
  MessageRecorder recorder;
  std::unique_ptr<CKeloDlg> dialog;
};

TEST_F(CommandTest, ReleaseTogglesEveryLineWhoseFrameHoldsThePoint) {
  const struct {
    int dx, dy;
    std::set<std::string> toggled;
    const char* what;
  } cases[] = {
      {100, 150, {"A"}, "left edge of a frame"},
      {300, 100, {"A"}, "top-right corner of a frame"},
      {301, 100, {}, "one pixel right of a frame"},
      {275, 175, {"A", "B"}, "inside two overlapping frames"},
      {150, 320, {"C"}, "a line whose frame is not drawn"},
      {20, 20, {"D"}, "a frame reaching into the drawing's corner"},
      {-10, 20, {}, "left of the drawing, inside a frame"},
      {20, -10, {}, "above the drawing, inside a frame"},
      {680, 50, {"E"}, "right of the drawing, on the bound"},
      {681, 50, {}, "past the right bound, inside a frame"},
      {250, 270, {}, "inside the drawn box of a line with a negative size"},
  };
  for (const auto& c : cases) {
    SetAllRunning(1);
    Release(QPoint(30 + c.dx, 80 + c.dy));
    EXPECT_EQ(StoppedLines(), c.toggled) << c.what;
  }
  // A toggled line starts again on the next release.
  SetAllRunning(1);
  Release(QPoint(130, 230));
  Release(QPoint(130, 230));
  EXPECT_TRUE(StoppedLines().empty());
}

TEST_F(CommandTest, DoubleClickTogglesTwiceAndLeavesTheLineAsItWas) {
  // Through the window system's own path: press, release, press (double click), release.
  QTest::mouseDClick(dialog->windowHandle(), Qt::LeftButton, Qt::NoModifier, QPoint(30 + 150, 80 + 150));
  EXPECT_TRUE(StoppedLines().empty());
  // One click of the same kind toggles it once.
  QTest::mouseClick(dialog->windowHandle(), Qt::LeftButton, Qt::NoModifier, QPoint(30 + 150, 80 + 150));
  EXPECT_EQ(StoppedLines(), std::set<std::string>{"A"});
}

TEST_F(CommandTest, AllOffAndAllOnSetEveryLineAndDriveTheStopwatch) {
  Click(IDC_ALL_OFF);
  EXPECT_EQ(StoppedLines().size(), std::size(kLineNames));
  EXPECT_FALSE(dialog->StopwatchRunning());  // stopped already: nothing to stop
  EXPECT_EQ(TimerCaption(), QString::fromUtf8("计时(&T)"));

  Click(IDC_ALL_ON);
  EXPECT_TRUE(StoppedLines().empty());
  EXPECT_TRUE(dialog->StopwatchRunning());
  EXPECT_EQ(TimerCaption(), QString::fromUtf8("停计(&T)"));

  Click(IDC_ALL_OFF);
  EXPECT_EQ(StoppedLines().size(), std::size(kLineNames));
  EXPECT_FALSE(dialog->StopwatchRunning());
  EXPECT_EQ(TimerCaption(), QString::fromUtf8("计时(&T)"));
}

TEST_F(CommandTest, MnemonicsPressTheButtons) {
  dialog->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(dialog.get()));
  // A mnemonic presses its button visibly: the click comes a moment after the key.
  QTest::keyClick(dialog.get(), Qt::Key_S, Qt::AltModifier);
  EXPECT_TRUE(WaitUntil([&] { return StoppedLines().size() == std::size(kLineNames); }));
  QTest::keyClick(dialog.get(), Qt::Key_R, Qt::AltModifier);
  EXPECT_TRUE(WaitUntil([&] { return StoppedLines().empty(); }));
  EXPECT_TRUE(dialog->StopwatchRunning());
  QTest::keyClick(dialog.get(), Qt::Key_T, Qt::AltModifier);
  EXPECT_TRUE(WaitUntil([&] { return !dialog->StopwatchRunning(); }));
  // Enter and Space press the button that has the focus.
  dialog->GetDlgItem(IDC_TIMER)->setFocus();
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
  EXPECT_TRUE(WaitUntil([&] { return dialog->StopwatchRunning(); }));
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
  EXPECT_TRUE(WaitUntil([&] { return !dialog->StopwatchRunning(); }));

  config.Remove();
  QTest::keyClick(dialog.get(), Qt::Key_F, Qt::AltModifier);  // reset, with the file gone
  EXPECT_TRUE(WaitUntil([&] { return recorder.messages.size() == 1; }));
  QTest::keyClick(dialog.get(), Qt::Key_A, Qt::AltModifier);  // add, likewise
  EXPECT_TRUE(WaitUntil([&] { return recorder.messages.size() == 2; }));
}

TEST_F(CommandTest, ResetPutsTheBasketsBackAndKeepsThemWhenTheFileIsBad) {
  {
    std::lock_guard lock(core.SceneLock());
    scene.baskets[0].position.x = 4.0;
    scene.baskets[1].pauseStart = 1234;
    scene.lines[0].running = 0;
  }
  Click(IDC_INIT);
  EXPECT_TRUE(recorder.messages.empty());
  std::vector<Point3> places = BasketPlaces();
  ASSERT_EQ(places.size(), 2u);
  EXPECT_EQ(places[0].x, 1.5);
  EXPECT_EQ(places[1].x, 2.5);
  {
    std::lock_guard lock(core.SceneLock());
    EXPECT_EQ(scene.baskets[1].pauseStart, 0);
    EXPECT_EQ(scene.lastDrawn.size(), 2u);
  }
  EXPECT_EQ(StoppedLines(), std::set<std::string>{"A"});  // the lines are left as they were

  {
    std::lock_guard lock(core.SceneLock());
    scene.baskets[0].position.x = 4.0;
  }
  config.Write("{ \"lk\": [ ");
  Click(IDC_INIT);
  ASSERT_EQ(recorder.messages.size(), 1u);
  EXPECT_EQ(recorder.messages[0], QString::fromUtf8("config.json文件错误"));
  places = BasketPlaces();
  ASSERT_EQ(places.size(), 2u);
  EXPECT_EQ(places[0].x, 4.0);

  config.Remove();
  Click(IDC_INIT);
  ASSERT_EQ(recorder.messages.size(), 2u);
  EXPECT_EQ(recorder.messages[1], QString::fromUtf8("缺少config.json文件。"));
  EXPECT_EQ(BasketPlaces().size(), 2u);
}

TEST_F(CommandTest, AddPutsABasketOnTheFirstPlaceOnlyWhenItIsFree) {
  Click(IDC_ADD);  // the first basket still stands there
  EXPECT_EQ(BasketPlaces().size(), 2u);

  {
    std::lock_guard lock(core.SceneLock());
    scene.baskets[0].position.x = 4.0;
  }
  Click(IDC_ADD);
  std::vector<Point3> places = BasketPlaces();
  ASSERT_EQ(places.size(), 3u);
  EXPECT_EQ(places[2].x, 1.5);
  {
    std::lock_guard lock(core.SceneLock());
    EXPECT_EQ(scene.baskets[2].id, 3);
    EXPECT_EQ(scene.lastDrawn.size(), 3u);
  }

  config.Remove();
  Click(IDC_ADD);
  ASSERT_EQ(recorder.messages.size(), 1u);
  EXPECT_EQ(recorder.messages[0], QString::fromUtf8("缺少config.json文件。"));
  EXPECT_EQ(BasketPlaces().size(), 3u);
}

// The user closes the main window while a message box is still open over it: the handler
// that showed the box returns into a closed window, and nothing runs on afterwards.
TEST_F(CommandTest, ClosingWhileAMessageIsOpen) {
  Click(IDC_TIMER);
  ASSERT_TRUE(dialog->StopwatchRunning());
  config.Remove();
  recorder.onMessage = [this] { dialog->reject(); };
  Click(IDC_ADD);
  EXPECT_EQ(recorder.messages.size(), 1u);
  EXPECT_FALSE(dialog->isVisible());
  EXPECT_FALSE(dialog->StopwatchRunning());

  const int readings = clock.tickReadings;
  test::RunEventsFor(150ms);
  EXPECT_EQ(clock.tickReadings, readings);  // no frame after the close
}

}  // namespace
}  // namespace kelo
