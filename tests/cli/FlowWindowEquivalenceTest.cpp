// Sources and sinks run in the one tick of the core that the window and the command line share:
// the window, driven frame by frame at a headless run's tick times, holds the same baskets, in
// the same order, at the same places, bit for bit, while random arrivals enter and baskets leave.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/KeloDlg.h"
#include "cli/HeadlessRun.h"
#include "core/SimulationCore.h"
#include "core/SteppedClock.h"
#include "tests/cli/WindowTestSupport.h"
#include "tests/support/FakeClock.h"
#include "tests/support/TempDir.h"

namespace kelo {
namespace {

// Two infeeds with random arrivals merging onto one line that takes one basket at a time, a
// sink at its end and one at the end of an infeed's side branch.
const std::string kFlowLayout = R"({"window": {"area": {"x": 6, "y": 4}, "position": {"x": 30, "y": 80}},
"ssx": [
 {"name": "a", "position": {"x": 0, "y": 0}, "start": {"x": 0.5, "y": 1}, "end": {"x": 3, "y": 1}, "static": true, "speed": 1.2},
 {"name": "b", "position": {"x": 0, "y": 0}, "start": {"x": 0.5, "y": 3}, "end": {"x": 3, "y": 3}, "static": true, "speed": 0.9},
 {"name": "m", "position": {"x": 0, "y": 0}, "start": {"x": 3, "y": 1}, "end": {"x": 3, "y": 3}, "static": true, "speed": 1, "onlyone": true},
 {"name": "out", "position": {"x": 0, "y": 0}, "start": {"x": 3, "y": 3}, "end": {"x": 5.5, "y": 3}, "static": true, "speed": 1.5}],
"lk": [{"position": {"x": 1, "y": 1}, "size": 0.4, "id": 1}, {"position": {"x": 4, "y": 3}, "size": 0.4, "id": 2}],
"sources": [{"name": "A", "position": {"x": 0.5, "y": 1}, "size": 0.4, "every": 0.7, "random": true},
            {"name": "B", "position": {"x": 0.5, "y": 3}, "size": 0.4, "every": 1.1, "random": true}],
"sinks": [{"name": "end", "position": {"x": 5.5, "y": 3}}]})";

// Ids and pause states, and the positions apart, so that memcmp sees no padding.
struct Placed {
  std::vector<int32_t> ids;
  std::vector<int32_t> pauseStarts;
  std::vector<Point3> positions;
};

Placed Baskets(const Scene& scene) {
  Placed placed;
  for (const Basket& basket : scene.baskets) {
    placed.ids.push_back(basket.id);
    placed.pauseStarts.push_back(basket.pauseStart);
    placed.positions.push_back(basket.position);
  }
  return placed;
}

TEST(FlowWindowEquivalence, SameTickTimesGiveTheSameBasketsBitForBit) {
  const test::TempDir directory;
  const std::filesystem::path layout = directory.Write("layout.json", kFlowLayout);
  SteppedClock steppedStart;
  test::FakeClock clock{steppedStart.TickCount(), steppedStart.ProcessClock()};
  SimulationCore core{clock};
  core.SetSeed(7);
  test::MessageRecorder recorder;
  const auto dialog = std::make_unique<CKeloDlg>(core, layout, recorder.Sink());
  ASSERT_TRUE(recorder.messages.empty());
  int64_t frames = 0;
  int64_t maxBaskets = 0;
  for (const int64_t ticks : {1, 2, 150, 999, 2500}) {
    while (frames < ticks) {
      if (frames > 0) clock.Advance(kHeadlessTickMs);
      ASSERT_TRUE(test::RenderOneFrame(*dialog));
      ++frames;
      maxBaskets = std::max<int64_t>(maxBaskets, core.Inspect([](const Scene& s) { return static_cast<int64_t>(s.baskets.size()); }));
    }
    SteppedClock headlessClock;
    SimulationCore headless(headlessClock);
    headless.SetSeed(7);
    NoWindow none;
    ASSERT_TRUE(headless.LoadLayout(layout, none).errors.empty());
    HeadlessOptions options;
    options.ticks = ticks;
    RunHeadless(headless, headlessClock, options);
    const Placed window = Baskets(core.Snapshot());
    const Placed run = Baskets(headless.Snapshot());
    EXPECT_EQ(window.ids, run.ids) << "after " << ticks << " ticks";
    EXPECT_EQ(window.pauseStarts, run.pauseStarts) << "after " << ticks << " ticks";
    ASSERT_EQ(window.positions.size(), run.positions.size());
    EXPECT_EQ(std::memcmp(window.positions.data(), run.positions.data(), run.positions.size() * sizeof(Point3)), 0)
        << "after " << ticks << " ticks";
  }
  // The run had baskets enter and leave: the file's two are gone, and more came than were there.
  const Scene end = core.Snapshot();
  EXPECT_TRUE(std::none_of(end.baskets.begin(), end.baskets.end(), [](const Basket& b) { return b.id == 2; }));
  EXPECT_GT(maxBaskets, 4);
}

}  // namespace
}  // namespace kelo
