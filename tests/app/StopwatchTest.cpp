// The stopwatch: its captions and label texts, a quick stop and start, its coupling with
// all on and all off, and closing the window while it runs.
#include <gtest/gtest.h>

#include <memory>

#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "app/KeloDlg.h"
#include "app/Resource.h"
#include "tests/app/AppTestSupport.h"

namespace kelo {
namespace {

using namespace std::chrono_literals;
using test::ConfigText;
using test::FakeClock;
using test::MessageRecorder;
using test::TempConfig;
using test::WaitUntil;

const std::string kConfig = ConfigText(
    R"({ "name": "stopwatch", "margin": {"x": 80, "y": 150}, "position": {"x": 30, "y": 80},
         "area": {"x": 3.0, "y": 2.0} })",
    R"({ "name": "L", "position": {"x": 0.5, "y": 0.5}, "size": {"x": 2.0, "y": 0.5},
         "start": {"x": 0, "y": 0.25}, "end": {"x": 2.0, "y": 0.25}, "static": false, "frame": true,
         "speed": 0.5 })",
    R"({ "position": {"x": 1.0, "y": 0.75, "z": 0}, "size": 0.3, "id": 1 })");

class StopwatchTest : public ::testing::Test {
 protected:
  void Open() {
    dialog = std::make_unique<CKeloDlg>(core, config.Path(), recorder.Sink());
    dialog->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog.get()));
  }

  void SetUp() override { config.Write(kConfig); }

  QString Label() { return qobject_cast<QLabel*>(dialog->GetDlgItem(IDC_TIME_LABEL))->text(); }
  QString Caption() { return qobject_cast<QPushButton*>(dialog->GetDlgItem(IDC_TIMER))->text(); }
  void Click(int id) { QTest::mouseClick(dialog->GetDlgItem(id), Qt::LeftButton); }
  bool LabelBecomes(const char* text) { return WaitUntil([&] { return Label() == text; }); }

  FakeClock clock;
  SimulationCore core{clock};
  Scene& scene = core.SceneUnlocked();
  TempConfig config;
  MessageRecorder recorder;
  std::unique_ptr<CKeloDlg> dialog;
};

TEST_F(StopwatchTest, StartCountsStopKeepsTheLastTimeRestartCountsFromZero) {
  Open();
  EXPECT_EQ(Label(), "00:00:00.000");
  EXPECT_EQ(Caption(), QString::fromUtf8("计时(&T)"));

  Click(IDC_TIMER);
  EXPECT_EQ(Caption(), QString::fromUtf8("停计(&T)"));
  ASSERT_TRUE(LabelBecomes("0:00:00.000"));  // the run has read its start
  clock.processClockMs += 3725500;
  EXPECT_TRUE(LabelBecomes("1:02:05.500"));
  clock.processClockMs += 90000000 - 3725500;
  EXPECT_TRUE(LabelBecomes("25:00:00.000"));

  Click(IDC_TIMER);
  EXPECT_EQ(Caption(), QString::fromUtf8("计时(&T)"));
  EXPECT_FALSE(dialog->StopwatchRunning());
  clock.processClockMs += 1003;
  test::RunEventsFor(150ms);
  EXPECT_EQ(Label(), "25:00:00.000");

  Click(IDC_TIMER);
  ASSERT_TRUE(LabelBecomes("0:00:00.000"));
  clock.processClockMs += 1003;
  EXPECT_TRUE(LabelBecomes("0:00:01.002"));
}

TEST_F(StopwatchTest, QuickStopAndStartShowsOnlyTheNewRun) {
  Open();
  Click(IDC_TIMER);
  ASSERT_TRUE(LabelBecomes("0:00:00.000"));  // the run has read its start
  clock.processClockMs += 4000;
  EXPECT_TRUE(LabelBecomes("0:00:04.000"));

  // Stop and start again within one cycle of the running stopwatch: the new run counts from
  // the clock as it stands, and the old run must not go on showing its own time.
  Click(IDC_TIMER);
  Click(IDC_TIMER);
  EXPECT_TRUE(LabelBecomes("0:00:00.000"));
  test::RunEventsFor(200ms);  // four cycles
  EXPECT_EQ(Label(), "0:00:00.000");
  EXPECT_TRUE(dialog->StopwatchRunning());
}

TEST_F(StopwatchTest, AllOnKeepsARunningStopwatchGoingAndAllOffStopsIt) {
  Open();
  Click(IDC_ALL_ON);
  EXPECT_EQ(Caption(), QString::fromUtf8("停计(&T)"));
  ASSERT_TRUE(LabelBecomes("0:00:00.000"));  // the run has read its start
  clock.processClockMs += 2000;
  EXPECT_TRUE(LabelBecomes("0:00:02.000"));

  Click(IDC_ALL_ON);  // not restarted: the time goes on from the first start
  clock.processClockMs += 500;
  EXPECT_TRUE(LabelBecomes("0:00:02.500"));
  test::RunEventsFor(120ms);
  EXPECT_EQ(Label(), "0:00:02.500");

  Click(IDC_ALL_OFF);
  EXPECT_EQ(Caption(), QString::fromUtf8("计时(&T)"));
  clock.processClockMs += 500;
  test::RunEventsFor(120ms);
  EXPECT_EQ(Label(), "0:00:02.500");
}

// Without a configuration the buttons still drive the stopwatch, and it draws frames.
TEST_F(StopwatchTest, RunsAndDrawsFramesWithoutAConfiguration) {
  config.Remove();
  Open();
  ASSERT_EQ(recorder.messages.size(), 1u);
  ASSERT_FALSE(test::FramesKeepComing(clock)) << "no refresh without a layout";

  Click(IDC_ALL_ON);
  EXPECT_TRUE(dialog->StopwatchRunning());
  EXPECT_TRUE(LabelBecomes("0:00:00.000"));
  // With no refresh pump, the running stopwatch is what keeps frames coming.
  const int before = clock.tickReadings;
  EXPECT_TRUE(WaitUntil([&] { return clock.tickReadings >= before + 3; }));

  Click(IDC_ALL_OFF);
  EXPECT_FALSE(dialog->StopwatchRunning());
}

// Closing the window while the stopwatch runs, also while its frames are slow to make: no
// frame is made once the window is closed, and none after the dialog has gone away.
TEST_F(StopwatchTest, ClosingWhileTheStopwatchRunsStopsEveryThread) {
  for (const auto delay : {0ms, 30ms}) {
    clock.tickDelay = delay;
    Open();
    Click(IDC_TIMER);
    ASSERT_TRUE(LabelBecomes("0:00:00.000"));  // the run has read its start
    clock.processClockMs += 1000;
    ASSERT_TRUE(LabelBecomes("0:00:01.000"));

    QTimer::singleShot(0, dialog.get(), [this] { QTest::keyClick(dialog.get(), Qt::Key_Escape); });
    EXPECT_EQ(dialog->exec(), QDialog::Rejected);
    EXPECT_FALSE(dialog->StopwatchRunning());
    const int readings = clock.tickReadings;
    test::RunEventsFor(100ms);
    EXPECT_EQ(clock.tickReadings, readings) << "a frame after the close, delay " << delay.count();
    dialog.reset();

    test::RunEventsFor(100ms);
    EXPECT_EQ(clock.tickReadings, readings) << "a frame after the dialog went away, delay " << delay.count();
  }
}

}  // namespace
}  // namespace kelo
