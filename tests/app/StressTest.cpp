// The main window under a storm of user actions while its composer thread runs: stopwatch
// presses at random short intervals, all-on and all-off storms, resets and adds while baskets
// move (some of them on a broken file), line clicks, frames asked for by the refresh, the
// stopwatch, repaints and directly, and the window closed at random moments with the stopwatch
// running.
// Under ThreadSanitizer this shows that no two threads touch the same data unguarded; in every
// build it shows that nothing deadlocks, crashes or outlives the window.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPushButton>
#include <QTest>

#include "app/KeloDlg.h"
#include "app/Resource.h"
#include "app/SceneView.h"
#include "tests/app/AppTestSupport.h"
#include "tests/app/Watchdog.h"

// ThreadSanitizer slows every access several times over; its build runs fewer rounds
// (tests/app/CMakeLists.txt). The program itself reads no environment.
#ifndef KELO_STRESS_DIVISOR
#define KELO_STRESS_DIVISOR 1
#endif

namespace kelo {
namespace {

using namespace std::chrono_literals;
using test::ConfigText;
using test::FakeClock;
using test::MessageRecorder;
using test::TempConfig;

constexpr int kSessions = 24 / KELO_STRESS_DIVISOR;
constexpr int kActionsPerSession = 400 / KELO_STRESS_DIVISOR;
constexpr int kQuickPresses = 4000 / KELO_STRESS_DIVISOR;
constexpr std::chrono::seconds kWatchdogLimit{120};

// Three lines in a chain, the middle one gated and the first with a pause point, and four
// baskets on them; a 4 x 3 drawing keeps every frame cheap.
const std::string kWindow =
    R"({ "name": "stress", "margin": {"x": 20, "y": 120}, "position": {"x": 30, "y": 80},
         "area": {"x": 4.0, "y": 3.0}, "showline": 5 })";
const std::string kLines =
    R"({ "name": "A", "position": {"x": 0.2, "y": 0.2}, "size": {"x": 2.0, "y": 0.6},
         "start": {"x": 0, "y": 0.3}, "end": {"x": 2.0, "y": 0.3},
         "pause": {"position": {"x": 1.0, "y": 0.3}, "time": 0.2},
         "static": true, "frame": true, "speed": 1.5 },
       { "name": "B", "position": {"x": 2.2, "y": 0.2}, "size": {"x": 0.6, "y": 2.0},
         "start": {"x": 0, "y": 0.3}, "end": {"x": 0, "y": 2.3},
         "static": true, "frame": true, "onlyone": true, "speed": 1.0 },
       { "name": "C", "position": {"x": 2.2, "y": 2.5}, "size": {"x": 2.0, "y": 0.4},
         "start": {"x": 0, "y": 0}, "end": {"x": -2.0, "y": 0},
         "static": false, "frame": true, "speed": 2.0 })";
const std::string kBaskets =
    R"({ "position": {"x": 0.4, "y": 0.5, "z": 0}, "size": 0.3, "id": 1 },
       { "position": {"x": 0.9, "y": 0.5, "z": 0}, "size": 0.3, "id": 2 },
       { "position": {"x": 1.6, "y": 0.5, "z": 0}, "size": 0.3, "id": 3 },
       { "position": {"x": 2.2, "y": 1.0, "z": 0}, "size": 0.3, "id": 4 })";
constexpr size_t kLineCount = 3;

// Files that the reset and add commands must refuse, each with one message.
const char* const kBrokenFiles[] = {"", "// nothing\n", "{ \"lk\": [ ", "{\"lk\": [{\"size\": \"big\"}]}",
                                    "[[[[[[[[[[", "{\"lk\": {\"a\": 1}}"};

// Threads of this process by id, from the kernel's own list.
std::set<std::string> ThreadIds() {
  std::set<std::string> ids;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) ids.insert(entry.path().filename());
  return ids;
}

// The threads now running that were not running at baseline.
std::vector<std::string> NewThreads(const std::set<std::string>& baseline) {
  std::vector<std::string> added;
  for (const std::string& id : ThreadIds()) {
    if (baseline.count(id) == 0) added.push_back(id);
  }
  return added;
}

std::string Joined(const std::vector<std::string>& ids) {
  std::string text;
  for (const std::string& id : ids) text += (text.empty() ? "" : " ") + id;
  return text;
}

struct Tally {
  int stopwatchPresses = 0;
  int storms = 0;
  int stormPresses = 0;
  int resets = 0;
  int adds = 0;
  int brokenFileCommands = 0;
  int lineClicks = 0;
  int directFrames = 0;
  int closes = 0;
  int closesWithStopwatchRunning = 0;
};

class StressTest : public ::testing::Test {
 protected:
  void SetUp() override {
    config.Write(ConfigText(kWindow, kLines, kBaskets));
    // Qt starts a few threads of its own the first time a window opens; count after that.
    Open();
    Close(0);
  }

  // Whether every thread started since baseline has ended. Threads of the baseline may end
  // meanwhile (a library's helper thread): only new ones outlive the window. A joined thread
  // may linger in the kernel's list for a moment after join returns.
  bool ThreadsBackTo(const std::set<std::string>& baseline) {
    return test::WaitUntil([&] { return NewThreads(baseline).empty(); }, 2s);
  }

  void Open() {
    dialog = std::make_unique<CKeloDlg>(core, config.Path(), recorder.Sink());
    dialog->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog.get()));
  }

  // Closes the window one of the ways a user or the program can.
  // No frame is made once it is closed, and its thread is gone with the dialog object.
  void Close(int way) {
    switch (way) {
      case 0:
        QTest::keyClick(dialog.get(), Qt::Key_Escape);
        break;
      case 1:
        dialog->close();
        break;
      case 2:
        dialog->done(QDialog::Accepted);
        break;
      default:
        break;  // the dialog object simply goes away
    }
    if (way <= 2) {
      EXPECT_FALSE(dialog->StopwatchRunning());
      const int readings = clock.tickReadings;
      test::RunEventsFor(20ms);
      EXPECT_EQ(clock.tickReadings, readings) << "a frame after the window closed, way " << way;
    }
    dialog.reset();
  }

  void Press(int id) { qobject_cast<QPushButton*>(dialog->GetDlgItem(id))->click(); }

  void ReleaseAt(QPoint client) {
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(client), QPointF(dialog->mapToGlobal(client)),
                        Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(&test::ViewOf(*dialog), &release);
  }

  // Lets queued frames and timers through, then moves time on, so the
  // baskets travel, wait at the pause point and cross to the next line.
  void Breathe() {
    QCoreApplication::processEvents(QEventLoop::AllEvents, Pick(0, 2));
    const int pause = Pick(0, 3);
    if (pause > 0) std::this_thread::sleep_for(std::chrono::milliseconds(pause));
    const int ms = Pick(0, 40);
    clock.Advance(static_cast<uint32_t>(ms));
  }

  int Pick(int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); }

  void ExpectConsistentScene() {
    const std::lock_guard<std::mutex> lock(core.SceneLock());
    EXPECT_EQ(scene.lines.size(), kLineCount);
    EXPECT_EQ(scene.lastDrawn.size(), scene.baskets.size());
  }

  void RandomAction() {
    const int roll = Pick(0, 99);
    if (roll < 45) {
      Press(IDC_TIMER);
      ++tally.stopwatchPresses;
    } else if (roll < 52) {
      const int presses = Pick(5, 30);
      for (int i = 0; i < presses; ++i) Press(Pick(0, 1) == 0 ? IDC_ALL_ON : IDC_ALL_OFF);
      ++tally.storms;
      tally.stormPresses += presses;
    } else if (roll < 60) {
      Press(IDC_INIT);
      ++tally.resets;
    } else if (roll < 68) {
      Press(IDC_ADD);
      ++tally.adds;
    } else if (roll < 71) {
      config.Write(kBrokenFiles[Pick(0, std::size(kBrokenFiles) - 1)]);
      Press(Pick(0, 1) == 0 ? IDC_INIT : IDC_ADD);
      config.Write(ConfigText(kWindow, kLines, kBaskets));
      ++tally.brokenFileCommands;
    } else if (roll < 88) {
      // Inside one of the frames (30 + 100 x, 80 + 100 y), or anywhere near the drawing.
      const QPoint inFrame[] = {{150, 130}, {280, 180}, {300, 345}};
      ReleaseAt(Pick(0, 2) == 0 ? QPoint(Pick(-20, 560), Pick(-20, 520)) : inFrame[Pick(0, 2)]);
      ++tally.lineClicks;
    } else if (roll < 95) {
      test::ViewOf(*dialog).RenderScene();
      ++tally.directFrames;
    } else {
      dialog->repaint();
      ++tally.directFrames;
    }
  }

  FakeClock clock;
  SimulationCore core{clock};
  Scene& scene = core.SceneUnlocked();
  TempConfig config;
  MessageRecorder recorder;
  std::unique_ptr<CKeloDlg> dialog;
  std::mt19937 random{20261215};
  Tally tally;
};

TEST_F(StressTest, RandomActionsAndClosesWhileTheThreadsRun) {
  const test::Watchdog watchdog("the dialog stress test", kWatchdogLimit * KELO_STRESS_DIVISOR);
  const std::set<std::string> baselineThreads = ThreadIds();
  const auto started = std::chrono::steady_clock::now();
  for (int session = 0; session < kSessions; ++session) {
    SCOPED_TRACE("session " + std::to_string(session));
    const int readingsBefore = clock.tickReadings;
    Open();
    ASSERT_TRUE(test::WaitUntil([&] { return clock.tickReadings >= readingsBefore + 3; })) << "no refresh";
    const size_t messagesBefore = recorder.messages.size();
    const int brokenBefore = tally.brokenFileCommands;

    const int actions = Pick(kActionsPerSession / 2, kActionsPerSession);
    for (int i = 0; i < actions; ++i) {
      RandomAction();
      Breathe();
    }
    ExpectConsistentScene();
    EXPECT_EQ(recorder.messages.size() - messagesBefore,
              static_cast<size_t>(tally.brokenFileCommands - brokenBefore))
        << "one message per command on a broken file, and none otherwise";

    // Closed with the stopwatch running, at a random point of its cycle.
    if (!dialog->StopwatchRunning()) Press(IDC_TIMER);
    ++tally.closesWithStopwatchRunning;
    std::this_thread::sleep_for(std::chrono::milliseconds(Pick(0, 60)));
    Close(Pick(0, 3));
    ++tally.closes;

    EXPECT_TRUE(ThreadsBackTo(baselineThreads))
        << "threads " << Joined(NewThreads(baselineThreads)) << " outlived the window";
    const int readings = clock.tickReadings;
    test::RunEventsFor(30ms);
    EXPECT_EQ(clock.tickReadings, readings) << "a frame after the window closed";
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();

  std::printf(
      "stress: %d sessions in %.1f s: %d stopwatch presses, %d all-on/all-off storms (%d presses), %d resets, "
      "%d adds, %d commands on a broken file, %d line clicks, %d direct frames, %d closes with the stopwatch "
      "running\n",
      kSessions, seconds, tally.stopwatchPresses, tally.storms, tally.stormPresses, tally.resets, tally.adds,
      tally.brokenFileCommands, tally.lineClicks, tally.directFrames, tally.closesWithStopwatchRunning);
  RecordProperty("stopwatch_presses", tally.stopwatchPresses);
  RecordProperty("closes", tally.closes);
  // The storms actually happened (the random choice covered every action).
  EXPECT_GT(tally.stopwatchPresses, 0);
  EXPECT_GT(tally.brokenFileCommands, 0);
}

// Nothing but the stopwatch button, pressed again and again at random intervals of a few
// milliseconds: most presses start a run while the composer is still at the previous run's
// frame, and the refresh asks for frames between them.
TEST_F(StressTest, StopwatchPressesAtRandomShortIntervals) {
  const test::Watchdog watchdog("the stopwatch press storm", kWatchdogLimit * KELO_STRESS_DIVISOR);
  const std::set<std::string> baselineThreads = ThreadIds();
  const auto started = std::chrono::steady_clock::now();
  Open();
  for (int i = 0; i < kQuickPresses; ++i) {
    Press(IDC_TIMER);
    QCoreApplication::processEvents(QEventLoop::AllEvents, Pick(0, 1));
    const int pause = Pick(0, 2);
    if (pause > 0) std::this_thread::sleep_for(std::chrono::milliseconds(pause));
    if (i % 16 == 0) {
      clock.Advance(40);
    }
  }
  if (!dialog->StopwatchRunning()) Press(IDC_TIMER);
  Close(Pick(0, 3));
  EXPECT_TRUE(ThreadsBackTo(baselineThreads))
      << "threads " << Joined(NewThreads(baselineThreads)) << " outlived the window";
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  std::printf("stress: %d stopwatch presses in %.1f s\n", kQuickPresses, seconds);
  RecordProperty("stopwatch_presses", kQuickPresses);
}

}  // namespace
}  // namespace kelo
