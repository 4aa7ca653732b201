// The headless run and the window move the same baskets the same way: the window's dialog,
// driven frame by frame at the tick times of a headless run, ends with the same positions bit
// for bit, and draws the picture the run's snapshot holds.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <QImage>
#include <QRect>

#include "app/KeloDlg.h"
#include "cli/HeadlessRun.h"
#include "core/SimulationCore.h"
#include "core/SteppedClock.h"
#include "tests/cli/WindowTestSupport.h"
#include "tests/support/FakeClock.h"

namespace kelo {
namespace {

using test::BasketSpec;
using test::LayoutText;
using test::LineSpec;
using test::TempDir;

// A 6 x 4 scene (600 x 400 pixels, inside the offscreen screen's 800 x 600) with every rule
// that decides a step: a pause point, a joint onto a line that takes one basket at a time,
// baskets held back behind each other, a queue at the end of the last line, and that line
// standing until all lines are switched on.
const std::string kLayout = LayoutText(6, 4,
                                       {{"in", 0.5, 1, 3, 1, 0.8, true, false, 2, 1, 0.5},
                                        {"gate", 3, 1, 3, 3, 0.6, true, true},
                                        {"out", 3, 3, 5.5, 3, 1.0, false}},
                                       {{0.8, 1, 0.4, 1}, {1.3, 1, 0.4, 2}, {1.8, 1, 0.4, 3}, {4.0, 3, 0.4, 4}});

constexpr QRect kFrameRect(30, 80, 600, 400);  // the window section's position, the drawing's size

std::vector<Point3> Positions(const Scene& scene) {
  std::vector<Point3> positions;
  for (const Basket& basket : scene.baskets) positions.push_back(basket.position);
  return positions;
}

// Bit for bit: memcmp, so even the sign of a zero counts.
void ExpectSameBits(const std::vector<Point3>& window, const std::vector<Point3>& headless, int64_t ticks) {
  ASSERT_EQ(window.size(), headless.size());
  EXPECT_EQ(std::memcmp(window.data(), headless.data(), window.size() * sizeof(Point3)), 0)
      << "after " << ticks << " ticks: basket 1 at (" << window[0].x << ", " << window[0].y << ") in the window, ("
      << headless[0].x << ", " << headless[0].y << ") headless";
}

class WindowEquivalenceTest : public ::testing::Test {
 protected:
  void SetUp() override { test::WriteFile(layout, kLayout); }

  // A headless run of ticks on a fresh core, as `kelo --run` makes it.
  struct Headless {
    Scene scene;
    QImage snapshot;
  };
  Headless RunHeadless(int64_t ticks, bool allOn, bool snapshot) const {
    SteppedClock clock;
    SimulationCore core(clock);
    NoWindow window;
    EXPECT_TRUE(core.LoadLayout(layout, window).errors.empty());
    HeadlessOptions options;
    options.ticks = ticks;
    options.allOn = allOn;
    options.snapshot = snapshot;
    const RunRecord record = kelo::RunHeadless(core, clock, options);
    return {core.Snapshot(), record.snapshot};
  }

  // The window as the program opens it, on a clock that reads what the stepped clock of a
  // headless run reads, tick for tick.
  std::unique_ptr<CKeloDlg> OpenWindow() {
    auto dialog = std::make_unique<CKeloDlg>(core, layout, recorder.Sink());
    EXPECT_TRUE(recorder.messages.empty());
    return dialog;
  }

  // The window's next frame at the next tick time: 10 ms after the last, the first at the
  // clock's start. The event loop does not run, so the refresh's timer does not fire and no
  // other frame comes between.
  void NextFrame(CKeloDlg& dialog) {
    if (framesDrawn > 0) clock.Advance(kHeadlessTickMs);
    ASSERT_TRUE(test::RenderOneFrame(dialog));
    ++framesDrawn;
  }

  // The picture the window shows where it draws the scene.
  static QImage WindowPicture(CKeloDlg& dialog) {
    return dialog.grab(kFrameRect).toImage().convertToFormat(QImage::Format_RGB32);
  }

  TempDir directory;
  const std::filesystem::path layout = directory / "layout.json";
  SteppedClock steppedStart;  // only read: where a stepped clock starts
  test::FakeClock clock{steppedStart.TickCount(), steppedStart.ProcessClock()};
  SimulationCore core{clock};
  test::MessageRecorder recorder;
  int64_t framesDrawn = 0;
};

TEST_F(WindowEquivalenceTest, SameTickTimesGiveTheSamePositionsBitForBit) {
  const auto dialog = OpenWindow();
  core.AllOn();  // what --all-on does; the window's button would also start the stopwatch's frames
  const std::vector<int64_t> checkpoints = {1, 2, 3, 57, 250, 777, 1500, 3001};
  for (const int64_t ticks : checkpoints) {
    while (framesDrawn < ticks) NextFrame(*dialog);
    const Scene window = core.Snapshot();
    const Scene headless = RunHeadless(ticks, /*allOn=*/true, /*snapshot=*/false).scene;
    ExpectSameBits(Positions(window), Positions(headless), ticks);
    for (size_t b = 0; b < window.baskets.size(); ++b) {
      EXPECT_EQ(window.baskets[b].pauseStart, headless.baskets[b].pauseStart) << "basket " << b << ", tick " << ticks;
    }
  }
  // The run went through every rule: baskets have left the first line, one is in the queue.
  const Scene end = core.Snapshot();
  EXPECT_GT(end.baskets[0].position.x, 3.0);
  EXPECT_EQ(end.baskets[3].position, (Point3{5.5, 3, 0}));
}

TEST_F(WindowEquivalenceTest, TheSnapshotIsTheWindowsFrame) {
  const auto dialog = OpenWindow();
  core.AllOn();
  for (const int64_t ticks : {1, 2, 180, 333}) {
    while (framesDrawn < ticks) NextFrame(*dialog);
    const QImage window = WindowPicture(*dialog);
    const QImage snapshot = RunHeadless(ticks, /*allOn=*/true, /*snapshot=*/true).snapshot;
    ASSERT_EQ(snapshot.size(), kFrameRect.size());
    EXPECT_TRUE(window == snapshot.convertToFormat(QImage::Format_RGB32)) << "after " << ticks << " ticks";
  }
  // Grabbing painted the frame already composed: it moved nothing.
  ExpectSameBits(Positions(core.Snapshot()), Positions(RunHeadless(333, true, false).scene), 333);
}

// `--run 0` draws the starting state, which is what the window's first frame shows: its tick
// measures no time.
TEST_F(WindowEquivalenceTest, RunZeroDrawsTheWindowsFirstFrame) {
  const auto dialog = OpenWindow();
  NextFrame(*dialog);
  const QImage snapshot = RunHeadless(0, /*allOn=*/false, /*snapshot=*/true).snapshot;
  ASSERT_FALSE(snapshot.isNull());
  EXPECT_TRUE(WindowPicture(*dialog) == snapshot.convertToFormat(QImage::Format_RGB32));
}

}  // namespace
}  // namespace kelo
