// Headless runs of small layouts, each written to a file and loaded through the core as the
// program loads it: what the report counts, the trace's samples, and runs that repeat exactly.
#include <limits>
#include <gtest/gtest.h>

#include <json/json.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "bench/LayoutGenerator.h"
#include "cli/HeadlessRun.h"
#include "cli/Report.h"
#include "core/SimulationCore.h"
#include "core/SteppedClock.h"
#include "tests/cli/CliTestSupport.h"
#include "tests/support/ImageDifference.h"
#include "tests/support/PointPrinting.h"
#include "tests/support/StrictJson.h"

namespace kelo {
namespace {

using test::BasketSpec;
using test::LayoutText;
using test::LineSpec;
using test::ParseStrictJson;
using test::TempDir;

const std::filesystem::path kSourceDir = KELO_SOURCE_DIR;

constexpr double kTick = 0.01;  // seconds per tick

// Two lines in a row, "a" from (1, 1) to (3, 1) and "b" on from there to (6, 1), both at 1
// unit/s; basket 1 starts on "a" and crosses onto "b" after 1.5 s. "c" stands (not static)
// with basket 2 on it.
const std::string kCrossing = LayoutText(7, 3,
                                         {{"a", 1, 1, 3, 1, 1.0},
                                          {"b", 3, 1, 6, 1, 1.0},
                                          {"c", 1, 2, 5, 2, 0.5, /*running=*/false}},
                                         {{1.5, 1, 0.4, 1}, {2, 2, 0.4, 2}});

// One line with a pause point at x = 2 (1 s); basket 1 reaches it after 0.5 s, basket 2
// follows 0.5 units behind and is held back while basket 1 waits.
const std::string kPauseAndQueue =
    LayoutText(7, 3, {{"p", 0.5, 1, 6.5, 1, 1.0, true, false, 2, 1, 1.0}}, {{1.5, 1, 0.4, 1}, {1.0, 1, 0.4, 2}});

// A run of one layout: the core that ran it, with its clock.
struct Run {
  SteppedClock clock;
  SimulationCore core{clock};
  RunRecord record;
  Scene scene;  // as the run ended
};

// warnings: how many the layout is meant to give; otherwise each layout here means what it says.
std::unique_ptr<Run> RunLayout(const std::filesystem::path& layout, HeadlessOptions options, std::size_t warnings = 0) {
  auto run = std::make_unique<Run>();
  NoWindow window;
  const LayoutLoad load = run->core.LoadLayout(layout, window);
  EXPECT_EQ(load.diagnostics.size(), warnings) << DiagnosticLines(layout, load.diagnostics);
  run->record = RunHeadless(run->core, run->clock, options);
  run->scene = run->core.Snapshot();
  return run;
}

std::unique_ptr<Run> RunText(const TempDir& directory, const std::string& text, int64_t ticks,
                             bool allOn = false, std::size_t warnings = 0) {
  const std::filesystem::path layout = directory / "layout.json";
  test::WriteFile(layout, text);
  HeadlessOptions options;
  options.ticks = ticks;
  options.allOn = allOn;
  return RunLayout(layout, options, warnings);
}

double Seconds(int64_t ticks) { return static_cast<double>(ticks) * kTick; }

TEST(HeadlessRunTest, ABasketCrossingToTheNextLineLeavesOneAndEntersTheOther) {
  TempDir directory;
  const auto run = RunText(directory, kCrossing, 300);  // 3 s: 299 ticks of 10 ms each
  const RunRecord& record = run->record;
  ASSERT_EQ(record.ticks, 300);
  EXPECT_DOUBLE_EQ(record.SimulatedSeconds(), 2.99);
  ASSERT_EQ(record.lines.size(), 3u);
  ASSERT_EQ(record.baskets.size(), 2u);

  EXPECT_EQ(record.lines[0].entered, 0);
  EXPECT_EQ(record.lines[0].left, 1);
  EXPECT_EQ(record.lines[1].entered, 1);
  EXPECT_EQ(record.lines[1].left, 0);
  EXPECT_EQ(record.lines[2].entered, 0);
  EXPECT_EQ(record.lines[2].left, 0);

  // 2.99 s at 1 unit/s from x = 1.5, straight on across the joint. In the tick that brings it
  // to the joint, "b" steps it on after "a" has (every line in list order takes its turn), so
  // it travels one tick's way more than its time.
  const Point3 end = run->scene.baskets[0].position;
  EXPECT_NEAR(end.x, 1.5 + 2.99 + kTick, 1e-9);
  EXPECT_EQ(end.y, 1.0);
  const BasketRecord& crossing = record.baskets[0];
  EXPECT_EQ(crossing.line, 1);
  EXPECT_NEAR(crossing.distance, 2.99 + kTick, 1e-9);
  EXPECT_EQ(crossing.movingTicks, 299);
  EXPECT_EQ(crossing.heldTicks, 0);
  EXPECT_EQ(crossing.pausedTicks, 0);

  // On the standing line nothing happens to basket 2.
  const BasketRecord& standing = record.baskets[1];
  EXPECT_EQ(run->scene.baskets[1].position, (Point3{2, 2, 0}));
  EXPECT_EQ(standing.line, 2);
  EXPECT_EQ(standing.distance, 0.0);
  EXPECT_EQ(standing.movingTicks + standing.heldTicks + standing.pausedTicks, 0);

  // The report says the same, with the throughput per minute of simulated time.
  const Json::Value report = ParseStrictJson(FormatReport(record, run->scene));
  EXPECT_EQ(report["lines"][0]["name"].asString(), "a");
  EXPECT_DOUBLE_EQ(report["lines"][0]["throughput_per_minute"].asDouble(), 60.0 / 2.99);
  EXPECT_EQ(report["lines"][1]["throughput_per_minute"].asDouble(), 0.0);
  EXPECT_FALSE(report["lines"][2]["running"].asBool());
  EXPECT_NEAR(report["baskets"][0]["moving_seconds"].asDouble(), 2.99, 1e-12);
  EXPECT_EQ(report["baskets"][0]["x"].asDouble(), end.x);
}

TEST(HeadlessRunTest, AllOnStartsTheStandingLineBeforeTheFirstTick) {
  TempDir directory;
  const auto run = RunText(directory, kCrossing, 201, /*allOn=*/true);  // 2 s
  // Line "c" runs from the first tick on, so basket 2 moves for the whole 2 s at 0.5 unit/s.
  EXPECT_NEAR(run->scene.baskets[1].position.x, 2 + 2 * 0.5, 1e-9);
  EXPECT_EQ(run->record.baskets[1].movingTicks, 200);
  EXPECT_EQ(run->scene.lines[2].running, 1);
  EXPECT_TRUE(ParseStrictJson(FormatReport(run->record, run->scene))["lines"][2]["running"].asBool());
}

TEST(HeadlessRunTest, PausedAndHeldTimeAtAPausePointWithAQueue) {
  TempDir directory;
  const int64_t ticks = 400;
  const auto run = RunText(directory, kPauseAndQueue, ticks);  // 3.99 s simulated
  const double simulated = run->record.SimulatedSeconds();
  const BasketRecord& first = run->record.baskets[0];
  const BasketRecord& second = run->record.baskets[1];
  SCOPED_TRACE(FormatReport(run->record, run->scene));

  // Basket 1: 0.5 s to the pause point, 1 s there, then on for the rest.
  EXPECT_NEAR(Seconds(first.pausedTicks), 1.0, 0.021);
  EXPECT_EQ(first.heldTicks, 0);
  EXPECT_NEAR(Seconds(first.movingTicks), simulated - 1.0, 0.021);
  EXPECT_NEAR(run->scene.baskets[0].position.x, 2 + (simulated - 1.5), 0.011);

  // Basket 2 closes up to 0.4 units behind (at x = 1.6, after 0.6 s) and is held until basket 1
  // goes on at 1.5 s; it reaches the pause point at 1.9 s and waits its own second there.
  EXPECT_NEAR(Seconds(second.heldTicks), 0.9, 0.021);
  EXPECT_NEAR(Seconds(second.pausedTicks), 1.0, 0.021);
  EXPECT_NEAR(run->scene.baskets[1].position.x, 2 + (simulated - 2.9), 0.021);

  // Every tick that measured time found each basket moving, held or waiting: the line runs
  // throughout and neither basket reaches its end.
  for (const BasketRecord& basket : run->record.baskets) {
    EXPECT_EQ(basket.movingTicks + basket.heldTicks + basket.pausedTicks, ticks - 1);
  }
  // The distance is the way travelled: on a straight line, from start to end.
  EXPECT_NEAR(first.distance, run->scene.baskets[0].position.x - 1.5, 1e-9);
  EXPECT_NEAR(second.distance, run->scene.baskets[1].position.x - 1.0, 1e-9);
  EXPECT_EQ(run->record.lines[0].entered, 0);
  EXPECT_EQ(run->record.lines[0].left, 0);
}

// The heat map holds the held time of every basket in the cells its square covers where it was
// held: basket 2 (0.4 wide, 40 pixels) waits 0.9 s behind basket 1 at x = 1.6, y = 1, pixels
// 140 to 180 across and 80 to 120 down, so cells 17 to 22 across and 10 to 15 down (8 pixels
// each; it closes up to within a rounding of x = 1.6, on either side). The cells wholly under
// it hold the whole time.
TEST(HeadlessRunTest, HeatMapPutsHeldTimeWhereTheBasketWasHeld) {
  TempDir directory;
  const std::filesystem::path layout = directory / "layout.json";
  test::WriteFile(layout, kPauseAndQueue);
  HeadlessOptions options;
  options.ticks = 400;
  options.heatMap = true;
  const auto run = RunLayout(layout, options);
  const HeatGrid& heat = run->record.heldHeat;
  ASSERT_FALSE(heat.Empty());
  double held = 0.0;
  for (const BasketRecord& basket : run->record.baskets) held += Seconds(basket.heldTicks);
  ASSERT_GT(held, 0.5);
  for (int row = 0; row < heat.rows; ++row) {
    for (int column = 0; column < heat.columns; ++column) {
      const double seconds = heat.At(column, row);
      const bool under = column >= 17 && column <= 22 && row >= 10 && row <= 15;
      const bool wholly = column >= 18 && column <= 21 && row >= 11 && row <= 14;
      if (wholly) {
        EXPECT_NEAR(seconds, held, 1e-9) << "column " << column << ", row " << row;
      }
      if (!under) {
        EXPECT_EQ(seconds, 0.0) << "column " << column << ", row " << row;
      }
      EXPECT_LE(seconds, held + 1e-9) << "column " << column << ", row " << row;
    }
  }
}

// A square counts in every cell under it, a point or a square of no valid size in the cell
// under its centre; what lies off the picture, or is no number, in none.
TEST(HeatGridTest, SquaresCountInTheCellsUnderThemOrNowhere) {
  struct Case {
    double x, y;              // scene units, 100 pixels each
    double size;              // scene units
    std::vector<int> cells;   // row * columns + column
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  // The picture is 21 x 17 pixels: 3 x 3 cells of 8, the last column and row cut short.
  const Case cases[] = {
      {0.0, 0.0, 0.0, {0}},
      {0.079, 0.0, 0.0, {0}},
      {0.08, 0.0, 0.0, {1}},
      {0.0, 0.08, 0.0, {3}},
      {0.199, 0.159, 0.0, {3 * 1 + 2}},
      {0.2, 0.0, 0.0, {2}},  // the last column, cut short
      {0.24, 0.0, 0.0, {}},
      {-0.01, 0.0, 0.0, {}},
      {0.0, 0.17, 0.0, {2 * 3}},
      {0.0, 0.24, 0.0, {}},
      {nan, 0.0, 0.0, {}},
      {1e300, 0.0, 0.0, {}},
      // Squares: pixels 4 to 12 across, 4 to 12 down; one reaching off the picture on the left
      // and top; one larger than the picture; one off it whose edge just reaches it.
      {0.08, 0.08, 0.08, {0, 1, 3, 4}},
      {0.04, 0.04, 0.1, {0, 1, 3, 4}},
      {0.1, 0.1, 1e6, {0, 1, 2, 3, 4, 5, 6, 7, 8}},
      {-0.05, 0.0, 0.1, {0}},
      {-0.05, 0.0, 0.09, {}},
      // Sizes that are no square: counted as a point.
      {0.08, 0.08, nan, {4}},
      {0.08, 0.08, -0.5, {4}},
      {0.08, 0.08, inf, {4}},
  };
  for (const Case& c : cases) {
    HeatGrid grid = HeatGrid::Over(21, 17, 0.01);
    ASSERT_EQ(grid.columns, 3);
    ASSERT_EQ(grid.rows, 3);
    grid.Add(Point3{c.x, c.y, 0.0}, c.size, 2.5);
    for (std::size_t i = 0; i < grid.seconds.size(); ++i) {
      const bool covered = std::find(c.cells.begin(), c.cells.end(), static_cast<int>(i)) != c.cells.end();
      EXPECT_EQ(grid.seconds[i], covered ? 2.5 : 0.0) << c.x << ", " << c.y << " size " << c.size << " cell " << i;
    }
  }
  EXPECT_TRUE(HeatGrid::Over(0, 10, 0.01).Empty());
}

// What the trace's sample callback saw: one sample each 100 ms, the rows as the trace writes them.
struct Samples {
  std::vector<double> seconds;
  std::vector<std::vector<Point3>> positions;
  std::string rows = TraceHeader();
};

// Every tick after the first counts for each basket in exactly one of its four times. Basket 1
// moves, waits 1 s at the pause point and stands at the line's end from 6 s on; basket 2,
// behind it, moves, is held, waits and is held again behind basket 1 at the end; basket 3
// stands on a stopped line, basket 4 on no line at all.
TEST(HeadlessRunTest, FourTimesOfEveryBasketAddUpToTheRun) {
  TempDir directory;
  const std::string layout = LayoutText(7, 3,
                                        {{"p", 0.5, 1, 6.5, 1, 1.0, true, false, 2, 1, 1.0},
                                         {"stopped", 1, 2, 5, 2, 1.0, /*running=*/false}},
                                        {{1.5, 1, 0.4, 1}, {1.0, 1, 0.4, 2}, {2, 2, 0.4, 3}, {6, 2.5, 0.4, 4}});
  const int64_t ticks = 800;  // 7.99 s
  const auto run = RunText(directory, layout, ticks, /*allOn=*/false, /*warnings=*/1);  // basket 4 can never move
  const std::vector<BasketRecord>& baskets = run->record.baskets;
  ASSERT_EQ(baskets.size(), 4u);
  SCOPED_TRACE(FormatReport(run->record, run->scene));
  for (const BasketRecord& basket : baskets) {
    EXPECT_EQ(basket.movingTicks + basket.heldTicks + basket.pausedTicks + basket.standingTicks, ticks - 1);
  }
  EXPECT_EQ(run->scene.baskets[0].position, (Point3{6.5, 1, 0}));
  EXPECT_NEAR(Seconds(baskets[0].movingTicks), 5.0, 0.021);
  EXPECT_NEAR(Seconds(baskets[0].pausedTicks), 1.0, 0.021);
  EXPECT_NEAR(Seconds(baskets[0].standingTicks), 7.99 - 6.0, 0.021);
  EXPECT_EQ(baskets[0].heldTicks, 0);
  EXPECT_GT(baskets[1].heldTicks, 0);
  EXPECT_GT(baskets[1].pausedTicks, 0);
  EXPECT_EQ(baskets[1].standingTicks, 0);
  EXPECT_EQ(baskets[2].standingTicks, ticks - 1);
  EXPECT_EQ(baskets[3].standingTicks, ticks - 1);

  // The report's four times add up to its simulated time, up to the rounding of the sum.
  const Json::Value report = ParseStrictJson(FormatReport(run->record, run->scene));
  const double simulated = report["simulated_seconds"].asDouble();
  for (const Json::Value& basket : report["baskets"]) {
    const double sum = basket["moving_seconds"].asDouble() + basket["held_seconds"].asDouble() +
                       basket["paused_seconds"].asDouble() + basket["standing_seconds"].asDouble();
    EXPECT_NEAR(sum, simulated, 1e-9) << basket["id"].asInt();
  }
  EXPECT_EQ(report["baskets"][3]["standing_seconds"].asDouble(), simulated);
}

// A line of negative speed from (1, 1) to (7, 1) at 0.5 units a second, all lines switched on:
// the basket at (5, 1) reaches the start after 8 s and stands there to the end of the minute.
TEST(HeadlessRunTest, ReversedLineStopsItsBasketOnTheStartForGood) {
  TempDir directory;
  const std::filesystem::path layout = directory / "layout.json";
  test::WriteFile(layout, LayoutText(8, 3, {{"back", 1, 1, 7, 1, -0.5, /*running=*/false}}, {{5, 1, 0.4, 1}}));
  Samples samples;
  HeadlessOptions options;
  options.ticks = 6000;  // --run 60
  options.allOn = true;
  options.sample = [&samples](double seconds, const Scene& scene, const RunRecord&) {
    samples.seconds.push_back(seconds);
    samples.positions.push_back({scene.baskets[0].position});
  };
  const auto run = RunLayout(layout, options);
  ASSERT_EQ(samples.seconds.size(), 600u);
  for (size_t k = 0; k < samples.seconds.size(); ++k) {
    const Point3& at = samples.positions[k][0];
    // At 8 s it has travelled its 4 units but for the rounding of 800 steps, and stops exactly
    // on the start at the next tick.
    if (samples.seconds[k] <= 8.0) {
      EXPECT_NEAR(at.x, 5 - 0.5 * samples.seconds[k], 1e-9) << samples.seconds[k];
      EXPECT_EQ(at.y, 1.0);
    } else {
      EXPECT_EQ(at, (Point3{1, 1, 0})) << samples.seconds[k];
    }
  }
  const BasketRecord& basket = run->record.baskets[0];
  EXPECT_NEAR(basket.distance, 4.0, 1e-9);
  EXPECT_EQ(basket.line, 0);
  EXPECT_NEAR(Seconds(basket.movingTicks), 8.0, 0.011);
  EXPECT_NEAR(Seconds(basket.standingTicks), 59.99 - 8.0, 0.011);
  EXPECT_EQ(basket.heldTicks + basket.pausedTicks, 0);
}

TEST(HeadlessRunTest, TraceSamplesEvery100MillisecondsFromTheStart) {
  TempDir directory;
  const std::filesystem::path layout = directory / "layout.json";
  test::WriteFile(layout, kCrossing);
  Samples samples;
  HeadlessOptions options;
  options.ticks = 255;  // 2.54 s: samples at 0, 0.1, ..., 2.5
  options.sample = [&samples](double seconds, const Scene& scene, const RunRecord& record) {
    samples.seconds.push_back(seconds);
    std::vector<Point3> places;
    for (const Basket& basket : scene.baskets) places.push_back(basket.position);
    samples.positions.push_back(places);
    AppendTraceRows(seconds, scene, record, samples.rows);
  };
  RunLayout(layout, options);

  ASSERT_EQ(samples.seconds.size(), 26u);
  for (size_t k = 0; k < samples.seconds.size(); ++k) {
    EXPECT_EQ(samples.seconds[k], static_cast<double>(k) / 10.0) << k;  // exactly the decimal time
    const double joint = samples.seconds[k] >= 1.5 ? kTick : 0.0;  // the extra step from the joint on
    EXPECT_NEAR(samples.positions[k][0].x, 1.5 + samples.seconds[k] + joint, 1e-9) << k;
  }

  // The rows: header, then every basket of every sample, the line each is on.
  std::vector<std::string> rows;
  std::istringstream lines(samples.rows);
  for (std::string row; std::getline(lines, row);) rows.push_back(row);
  ASSERT_EQ(rows.size(), 1 + 26 * 2u);
  EXPECT_EQ(rows[0], "time_s,id,x,y,z,line");
  EXPECT_EQ(rows[1], "0,1,1.5,1,0,0");
  EXPECT_EQ(rows[2], "0,2,2,2,0,2");
  EXPECT_EQ(rows[2 * 10 + 1].substr(0, 6), "1,1,2.");  // at 1 s basket 1 is still on "a"
  EXPECT_EQ(rows[2 * 10 + 1].back(), '0');
  EXPECT_EQ(rows[2 * 20 + 1].substr(0, 6), "2,1,3.");  // at 2 s it is on "b"
  EXPECT_EQ(rows[2 * 20 + 1].back(), '1');

  // A sample at time t shows the scene exactly as a run of t / 10 ms + 1 ticks ends.
  for (const int64_t ticks : {11, 151, 251}) {
    HeadlessOptions shorter;
    shorter.ticks = ticks;
    const auto run = RunLayout(layout, shorter);
    const auto k = static_cast<size_t>((ticks - 1) / 10);
    for (size_t b = 0; b < 2; ++b) {
      EXPECT_EQ(std::memcmp(&samples.positions[k][b], &run->scene.baskets[b].position, sizeof(Point3)), 0)
          << "tick " << ticks << ", basket " << b;
    }
  }
}

// The trace starts at time 0 whatever the length of the run, with exactly one sample there: a
// run of no tick samples the state it starts from, a run of ticks its first tick.
TEST(HeadlessRunTest, TraceHasOneSampleAtTimeZeroForEveryLength) {
  TempDir directory;
  const std::filesystem::path layout = directory / "layout.json";
  test::WriteFile(layout, kCrossing);
  for (const int64_t ticks : {0, 1, 2, 10, 11, 12}) {
    SCOPED_TRACE(ticks);
    Samples samples;
    HeadlessOptions options;
    options.ticks = ticks;
    options.allOn = true;
    options.sample = [&samples](double seconds, const Scene& scene, const RunRecord& record) {
      samples.seconds.push_back(seconds);
      AppendTraceRows(seconds, scene, record, samples.rows);
    };
    const auto run = RunLayout(layout, options);
    ASSERT_EQ(samples.seconds.size(), static_cast<size_t>(ticks == 0 ? 1 : (ticks - 1) / 10 + 1));
    EXPECT_EQ(samples.seconds[0], 0.0);
    EXPECT_EQ(std::count(samples.seconds.begin(), samples.seconds.end(), 0.0), 1);
    // After the header, both baskets where the layout puts them, each on its line.
    EXPECT_EQ(samples.rows.substr(0, samples.rows.find("0.1,")), "time_s,id,x,y,z,line\n0,1,1.5,1,0,0\n0,2,2,2,0,2\n");
  }
}

// The run counts each basket's outcomes only where a tick decided one, and skips comparing the
// scene between its own ticks: its counts and its end must be those of the same ticks taken
// one by one with everything compared, every basket counted after every tick. Layouts with
// queues, gated lines and pause points; with and without "all on" (whose switch takes effect
// at the end of the first tick) and with trace samples (which settle the counts midway).
TEST(HeadlessRunTest, CountsAndPlacesAreThoseOfTicksTakenOneByOne) {
  TempDir directory;
  Scene generated;
  GenerateLayout({24, 300, 5}, generated);
  for (ConveyorLine& line : generated.lines) line.running = line.order % 5 == 0 ? 0 : 1;
  test::WriteFile(directory / "generated.json", WriteConfigText(generated));
  test::WriteFile(directory / "queue.json", kPauseAndQueue);
  const std::filesystem::path layouts[] = {kSourceDir / "docs" / "examples" / "loop.json",
                                           kSourceDir / "docs" / "examples" / "merge.json",
                                           directory / "generated.json", directory / "queue.json"};
  for (const std::filesystem::path& layout : layouts) {
    for (const bool allOn : {false, true}) {
      for (const bool sampled : {false, true}) {
        SCOPED_TRACE(layout.filename().string() + (allOn ? ", all on" : "") + (sampled ? ", sampled" : ""));
        HeadlessOptions options;
        options.ticks = 1500;
        options.allOn = allOn;
        if (sampled) options.sample = [](double, const Scene&, const RunRecord&) {};
        const auto run = RunLayout(layout, options);

        SteppedClock clock;
        SimulationCore core(clock);
        NoWindow window;
        ASSERT_TRUE(core.LoadLayout(layout, window).errors.empty());
        if (allOn) core.AllOn();
        std::vector<BasketRecord> expected(run->record.baskets.size());
        for (int64_t tick = 1; tick <= options.ticks; ++tick) {
          if (tick > 1) clock.Advance(kHeadlessTickMs);
          core.Tick();
          if (tick == 1) continue;
          core.InspectMotion([&](const Scene&, const MotionEngine& engine) {
            for (std::size_t b = 0; b < expected.size(); ++b) {
              switch (engine.LastOutcome(static_cast<int>(b))) {
                case BasketOutcome::kMoved: ++expected[b].movingTicks; break;
                case BasketOutcome::kHeld: ++expected[b].heldTicks; break;
                case BasketOutcome::kWaiting: ++expected[b].pausedTicks; break;
                case BasketOutcome::kStill: ++expected[b].standingTicks; break;
              }
            }
            return 0;
          });
        }
        int64_t moving = 0;
        int64_t held = 0;
        int64_t paused = 0;
        int64_t standing = 0;
        for (std::size_t b = 0; b < expected.size(); ++b) {
          const BasketRecord& counted = run->record.baskets[b];
          EXPECT_EQ(counted.movingTicks, expected[b].movingTicks) << "basket " << b;
          EXPECT_EQ(counted.heldTicks, expected[b].heldTicks) << "basket " << b;
          EXPECT_EQ(counted.pausedTicks, expected[b].pausedTicks) << "basket " << b;
          EXPECT_EQ(counted.standingTicks, expected[b].standingTicks) << "basket " << b;
          moving += expected[b].movingTicks;
          held += expected[b].heldTicks;
          paused += expected[b].pausedTicks;
          standing += expected[b].standingTicks;
        }
        // Something of each kind happened, so the comparison means something. (Standing: at
        // the generated chains' dead ends and on their stopped lines, not in the loop.)
        EXPECT_GT(moving, 0);
        EXPECT_GT(held, 0);
        EXPECT_GT(paused, 0);
        if (layout.filename() == "generated.json") {
          EXPECT_GT(standing, 1000);
        }
        const Scene ticked = core.Snapshot();
        ASSERT_EQ(ticked.baskets.size(), run->scene.baskets.size());
        for (std::size_t b = 0; b < ticked.baskets.size(); ++b) {
          EXPECT_EQ(std::memcmp(&ticked.baskets[b], &run->scene.baskets[b], sizeof(Basket)), 0) << "basket " << b;
        }
      }
    }
  }
}

// Two runs of the same layout give the same report but for the wall-clock fields.
TEST(HeadlessRunTest, RunsRepeatExactly) {
  for (const char* example : {"loop.json", "merge.json"}) {
    SCOPED_TRACE(example);
    const std::filesystem::path layout = kSourceDir / "docs" / "examples" / example;
    HeadlessOptions options;
    options.ticks = 6001;  // a simulated minute, long enough for every queue and pause
    options.allOn = true;
    std::optional<Json::Value> first;
    for (int repeat = 0; repeat < 2; ++repeat) {
      const auto run = RunLayout(layout, options);
      Json::Value report = ParseStrictJson(FormatReport(run->record, run->scene));
      EXPECT_TRUE(report.isMember("wall_seconds"));
      EXPECT_TRUE(report.isMember("real_time_factor"));
      report.removeMember("wall_seconds");
      report.removeMember("real_time_factor");
      if (!first) {
        first = report;
        // Something happened, so the comparison means something.
        double travelled = 0;
        for (const Json::Value& basket : report["baskets"]) travelled += basket["distance"].asDouble();
        EXPECT_GT(travelled, 10.0);
      } else {
        EXPECT_EQ(report, *first) << report.toStyledString() << first->toStyledString();
      }
    }
  }
}

// The snapshot is the frame the window would draw at the last tick; with no tick at all, the
// starting state.
TEST(HeadlessRunTest, SnapshotOfARunWithNoTickIsTheStartingState) {
  TempDir directory;
  const std::filesystem::path layout = directory / "layout.json";
  test::WriteFile(layout, kCrossing);
  HeadlessOptions options;
  options.snapshot = true;
  const auto run = RunLayout(layout, options);
  EXPECT_EQ(run->record.ticks, 0);
  ASSERT_FALSE(run->record.snapshot.isNull());
  EXPECT_EQ(run->record.snapshot.size(), QSize(700, 300));

  SteppedClock clock;
  SimulationCore fresh(clock);
  NoWindow window;
  fresh.LoadLayout(layout, window);
  EXPECT_EQ(run->record.snapshot, fresh.DrawPicture());
  EXPECT_EQ(run->scene, fresh.Snapshot());  // and nothing moved

  options.ticks = 50;
  const auto moved = RunLayout(layout, options);
  ASSERT_FALSE(moved->record.snapshot.isNull());
  EXPECT_NE(moved->record.snapshot, run->record.snapshot);
  options.snapshot = false;
  EXPECT_EQ(RunLayout(layout, options)->scene.baskets, moved->scene.baskets);  // drawing moves nothing
}

// Frame k of a film shows the last tick at or before k * speed / fps seconds. Checked against
// exact integer arithmetic for speeds that are decimals, the kind the command line takes, some
// of which a double holds only nearly (0.3, 0.7, 1.1): frame times that fall on a tick's time
// must land on that tick, not on the one before.
TEST(HeadlessRunTest, FilmFrameTicksAreTheLastTickAtOrBeforeTheFrameTime) {
  const struct {
    int64_t numerator, denominator;  // speed = numerator / denominator simulated s per film s
    int fps;
  } cases[] = {{1, 1, 25}, {60, 1, 25}, {3, 10, 1}, {3, 10, 30}, {7, 10, 24}, {11, 10, 60},
               {1, 100, 100}, {1, 100, 1000}, {3600, 1, 30}, {1, 3, 7}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.numerator) + "/" + std::to_string(c.denominator) + " at " + std::to_string(c.fps));
    const double speed = static_cast<double>(c.numerator) / static_cast<double>(c.denominator);
    for (int64_t k = 0; k < 20000; ++k) {
      // Ticks of 10 ms from the first: k * speed * 100 / fps, rounded down, plus one.
      const int64_t expected = k * c.numerator * 100 / (c.denominator * c.fps) + 1;
      ASSERT_EQ(FilmFrameTick(k, c.fps, speed), expected) << "frame " << k;
    }
  }
}

// What a film's frame callback saw.
struct FilmFrames {
  std::vector<QImage> pictures;
  std::vector<uint64_t> ms;
};

std::unique_ptr<Run> RunFilm(const std::filesystem::path& layout, int64_t ticks, int fps, double speed,
                             FilmFrames& frames, int64_t stopAfter = -1) {
  HeadlessOptions options;
  options.ticks = ticks;
  options.filmFps = fps;
  options.filmSpeed = speed;
  options.filmFrame = [&frames, stopAfter](const QImage& picture, uint64_t ms) {
    frames.pictures.push_back(picture);
    frames.ms.push_back(ms);
    return stopAfter < 0 || static_cast<int64_t>(frames.pictures.size()) < stopAfter;
  };
  return RunLayout(layout, options);
}

// Each frame of a film is the frame the window draws at its tick: the very picture the
// snapshot of a run that ends on that tick holds, numbers' colours included; the film lasts
// the run's time over the speed.
TEST(HeadlessRunTest, FilmFramesAreTheSnapshotsOfTheirTicks) {
  TempDir directory;
  const std::filesystem::path layout = directory / "layout.json";
  test::WriteFile(layout, kPauseAndQueue);
  const struct {
    int64_t ticks;
    int fps;
    double speed;
    std::size_t frames;  // ceil(ticks / 100 * fps / speed)
  } cases[] = {
      {101, 25, 1.0, 26},   // ticks 1, 5, ..., 101
      {100, 25, 1.0, 25},   // the frame at 1.00 s would show a tick the run does not have
      {160, 30, 2.0, 24},   // 66.7 ms of simulated time per frame: ticks 1, 7, 14, 21, ...
      {1, 25, 1.0, 1},      // one tick: the frame at time 0
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.ticks) + " ticks at " + std::to_string(c.fps) + " fps");
    FilmFrames frames;
    const auto run = RunFilm(layout, c.ticks, c.fps, c.speed, frames);
    ASSERT_EQ(frames.pictures.size(), c.frames);
    for (std::size_t k = 0; k < frames.pictures.size(); ++k) {
      const int64_t tick = FilmFrameTick(static_cast<int64_t>(k), c.fps, c.speed);
      ASSERT_LE(tick, c.ticks);
      EXPECT_EQ(frames.ms[k], static_cast<uint64_t>(tick - 1) * 10) << "frame " << k;
      HeadlessOptions snapshot;
      snapshot.ticks = tick;
      snapshot.snapshot = true;
      const auto ending = RunLayout(layout, snapshot);
      EXPECT_EQ(test::FirstDifference(ending->record.snapshot, frames.pictures[k]), "") << "frame " << k;
    }
    // Filming moves nothing: the run ends where a run without a film does.
    HeadlessOptions plain;
    plain.ticks = c.ticks;
    EXPECT_EQ(RunLayout(layout, plain)->scene.baskets, run->scene.baskets);
  }
}

// Slow motion: several frames fall on one tick and show its picture again, with its time.
// A run of no tick films its starting state once.
TEST(HeadlessRunTest, FilmFramesBetweenTicksRepeatTheirTick) {
  TempDir directory;
  const std::filesystem::path layout = directory / "layout.json";
  test::WriteFile(layout, kPauseAndQueue);
  FilmFrames slow;
  RunFilm(layout, 10, 100, 0.5, slow);  // a tick every two frames
  ASSERT_EQ(slow.pictures.size(), 20u);
  for (std::size_t k = 0; k < slow.pictures.size(); ++k) {
    EXPECT_EQ(slow.ms[k], k / 2 * 10) << "frame " << k;
    if (k % 2 == 1) {
      EXPECT_EQ(slow.pictures[k], slow.pictures[k - 1]) << "frame " << k;
    }
  }
  EXPECT_NE(slow.pictures[2], slow.pictures[0]);

  FilmFrames none;
  const auto still = RunFilm(layout, 0, 100, 0.01, none);
  ASSERT_EQ(none.pictures.size(), 1u);
  EXPECT_EQ(none.ms[0], 0u);
  SteppedClock clock;
  SimulationCore fresh(clock);
  NoWindow window;
  fresh.LoadLayout(layout, window);
  EXPECT_EQ(test::FirstDifference(fresh.DrawPicture(), none.pictures[0]), "");
}

// A film that cannot take its frame (the disk is full) ends the run there.
TEST(HeadlessRunTest, AFilmThatFailsEndsTheRun) {
  TempDir directory;
  const std::filesystem::path layout = directory / "layout.json";
  test::WriteFile(layout, kPauseAndQueue);
  FilmFrames frames;
  const auto run = RunFilm(layout, 1000, 25, 1.0, frames, /*stopAfter=*/3);
  EXPECT_EQ(frames.pictures.size(), 3u);
  EXPECT_EQ(run->record.ticks, 9);  // the third frame's tick
  for (const BasketRecord& basket : run->record.baskets) {
    EXPECT_EQ(basket.movingTicks + basket.heldTicks + basket.pausedTicks + basket.standingTicks, 8);
  }
}

}  // namespace
}  // namespace kelo
