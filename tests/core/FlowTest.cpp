// Sources and sinks after the motion tick: the arithmetic of arrivals, queues and departures on
// layouts whose answers are known by hand, what 初始 does to them, and the indexed engine
// against the literal tick while baskets enter and leave.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <limits>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "core/Flow.h"
#include "core/SimulationCore.h"
#include "core/SteppedClock.h"
#include "motion/MotionEngine.h"
#include "motion/reference/Tick.h"
#include "scene/SceneLoading.h"
#include "tests/support/TempDir.h"

namespace kelo {
namespace {

using test::TempDir;

// One line from (0, 1) to (4, 1) at speed 2 (2 s end to end), a source at its start, a sink at
// its end; `extra` goes into the top-level object.
std::string OneLineLayout(const std::string& source, const std::string& lk = "[]") {
  return "{\"window\": {\"area\": {\"x\": 5, \"y\": 3}},\n"
         "\"ssx\": [{\"name\": \"belt\", \"position\": {\"x\": 0, \"y\": 0}, \"start\": {\"x\": 0, \"y\": 1},"
         " \"end\": {\"x\": 4, \"y\": 1}, \"static\": true, \"speed\": 2}],\n"
         "\"lk\": " + lk + ",\n"
         "\"sources\": [" + source + "],\n"
         "\"sinks\": [{\"name\": \"out\", \"position\": {\"x\": 4, \"y\": 1}}]}";
}

// A core on a stepped clock, ticking every 10 ms as the window's refresh does.
class FlowRun {
 public:
  explicit FlowRun(const std::string& layout) : path_(dir_.Write("config.json", layout)) {
    NoWindow window;
    const LayoutLoad load = core_.LoadLayout(path_, window);
    EXPECT_TRUE(load.errors.empty());
  }
  // Ticks until the simulated clock reads `seconds`, counting what the sinks and sources did.
  void RunUntil(double seconds) {
    while (true) {
      if (ticks_ > 0) clock_.Advance(10);
      core_.Tick();
      ++ticks_;
      core_.InspectFlow([&](const Scene&, const MotionEngine&, const FlowStage& flow) {
        const FlowEvents& events = flow.LastEvents();
        for (const FlowEvents::Left& left : events.left) cycleTimes.push_back(events.now - left.enteredAt);
        entered += static_cast<int64_t>(events.entered.size());
        for (const FlowEvents::Entered& in : events.entered) waits.push_back(events.now - in.arrivedAt);
        arrivals += std::accumulate(events.arrivals.begin(), events.arrivals.end(), int64_t{0});
        now = flow.Now();
        waiting = static_cast<int64_t>(flow.Waiting(0));
        return 0;
      });
      if (now >= seconds) return;
    }
  }
  SimulationCore& core() { return core_; }
  const std::filesystem::path& path() const { return path_; }

  std::vector<double> cycleTimes;
  std::vector<double> waits;
  int64_t entered = 0;
  int64_t arrivals = 0;
  int64_t waiting = 0;
  double now = 0.0;

 private:
  TempDir dir_;
  std::filesystem::path path_;
  SteppedClock clock_;
  SimulationCore core_{clock_};
  int64_t ticks_ = 0;
};

TEST(FlowArithmetic, ALineFedEveryTwoSecondsDeliversThirtyAMinuteInItsLengthOverItsSpeed) {
  FlowRun run(OneLineLayout(R"({"name": "in", "position": {"x": 0, "y": 1}, "size": 0.5, "every": 2})"));
  run.RunUntil(62.0);
  // Arrivals at 0, 2, ..., 62: 32; each leaves 2 s later, so those of 0 ... 58 have left by 60,
  // and the one of 60 leaves at 62 (the basket of 62 has just entered).
  EXPECT_EQ(run.arrivals, 32);
  EXPECT_EQ(run.entered, 32);
  EXPECT_EQ(run.waiting, 0);
  ASSERT_EQ(run.cycleTimes.size(), 31u);
  for (const double cycle : run.cycleTimes) {
    // 4 units at 2 units a second, on a clock of 10 ms ticks: the tick that reaches the end.
    EXPECT_GE(cycle, 2.0 - 1e-9);
    EXPECT_LE(cycle, 2.01 + 1e-9);
  }
  for (const double wait : run.waits) EXPECT_EQ(wait, 0.0);
  // The line holds the basket in transit and nothing else.
  EXPECT_EQ(run.core().Inspect([](const Scene& scene) { return scene.baskets.size(); }), 1u);
}

TEST(FlowArithmetic, ASourceFasterThanTheLineQueuesTheDifference) {
  // Baskets of 0.5 at speed 2 clear the source's place in 0.25 s: at most 4 a second enter,
  // while 10 a second arrive.
  FlowRun run(OneLineLayout(R"({"position": {"x": 0, "y": 1}, "size": 0.5, "every": 0.1})"));
  run.RunUntil(20.0);
  EXPECT_EQ(run.arrivals, 201);  // at 0, 0.1, ..., 20.0
  EXPECT_EQ(run.waiting, run.arrivals - run.entered);
  // One every 25 or 26 ticks (the place is free once the basket before has gone 0.5).
  EXPECT_GE(run.entered, 20 * 100 / 26);
  EXPECT_LE(run.entered, 20 * 100 / 25 + 1);
  // The n-th to enter arrived at 0.1 (n - 1) and entered about 0.25 (n - 1): the waits grow.
  ASSERT_GE(run.waits.size(), 10u);
  EXPECT_LT(run.waits[1], run.waits.back());
}

TEST(FlowArithmetic, CountLimitsTheArrivalsAndFirstDelaysThem) {
  FlowRun run(OneLineLayout(R"({"position": {"x": 0, "y": 1}, "size": 0.5, "every": 3, "first": 5, "count": 2})"));
  run.RunUntil(4.99);
  EXPECT_EQ(run.arrivals, 0);
  run.RunUntil(30.0);
  EXPECT_EQ(run.arrivals, 2);
  EXPECT_EQ(run.cycleTimes.size(), 2u);
}

TEST(FlowArithmetic, TheSameSeedGivesTheSameRandomArrivalsAndAnotherSeedOthers) {
  const std::string layout = OneLineLayout(R"({"position": {"x": 0, "y": 1}, "size": 0.5, "every": 1, "random": true})");
  const auto arrivalsWithSeed = [&](uint64_t seed) {
    FlowRun run(layout);
    run.core().SetSeed(seed);
    EXPECT_TRUE(run.core().ResetBaskets(run.path()).errors.empty());  // the seed counts from a reset on
    run.RunUntil(300.0);
    return run.arrivals;
  };
  const int64_t first = arrivalsWithSeed(1);
  EXPECT_EQ(arrivalsWithSeed(1), first);
  EXPECT_NE(arrivalsWithSeed(2), first);
  // Mean 1 s: about 300 arrivals in 300 s (a Poisson count, sd about 17).
  EXPECT_GT(first, 240);
  EXPECT_LT(first, 360);
}

TEST(FlowCommands, ResetTakesTheSourcesBasketsAwayAndRestartsTheSchedules) {
  FlowRun run(OneLineLayout(R"({"position": {"x": 0, "y": 1}, "size": 0.5, "every": 0.5})",
                            R"([{"position": {"x": 1, "y": 1}, "size": 0.5, "id": 7}])"));
  run.RunUntil(5.0);
  ASSERT_GT(run.core().Inspect([](const Scene& scene) { return scene.baskets.size(); }), 1u);
  ASSERT_TRUE(run.core().ResetBaskets(run.path()).errors.empty());
  run.core().InspectFlow([](const Scene& scene, const MotionEngine&, const FlowStage& flow) {
    ASSERT_EQ(scene.baskets.size(), 1u);
    EXPECT_EQ(scene.baskets[0].id, 7);
    EXPECT_EQ(scene.lastDrawn.size(), 1u);
    EXPECT_EQ(flow.Now(), 0.0);
    EXPECT_EQ(flow.Waiting(0), 0u);
  });
  // The schedule starts again at 0: the next tick lets the first arrival in, with the next id.
  run.RunUntil(0.0);
  run.core().Inspect([](const Scene& scene) {
    ASSERT_EQ(scene.baskets.size(), 2u);
    EXPECT_EQ(scene.baskets[1].id, 8);
    EXPECT_EQ(scene.baskets[1].position, (Point3{0, 1, 0}));
  });
}

TEST(FlowCommands, ABasketAddedByTheAddCommandLeavesAtTheSinkLikeAnyOther) {
  FlowRun run(OneLineLayout(R"({"position": {"x": 0, "y": 1}, "size": 0.5, "every": 1000, "first": 1000})",
                            R"([{"position": {"x": 2, "y": 1}, "size": 0.5, "id": 1}])"));
  run.RunUntil(0.5);
  ASSERT_TRUE(run.core().AddBasket(run.path()).errors.empty());  // at (2, 1): free again by now
  run.RunUntil(5.0);
  EXPECT_EQ(run.cycleTimes.size(), 2u);
  EXPECT_EQ(run.core().Inspect([](const Scene& scene) { return scene.baskets.size(); }), 0u);
}

// --- The indexed engine against the literal tick, with baskets entering and leaving ----------

ConveyorLine Line(const Point3& start, const Point3& end, double speed, int32_t onlyOne = 0) {
  ConveyorLine line;
  line.start = start;
  line.end = end;
  line.speed = speed;
  line.active = line.running = 1;
  line.onlyOne = onlyOne;
  return line;
}

constexpr Point3 kSpurEnd{3, -2, 0};

// Infeeds that merge, a gated line, a pause point, a spur, two sinks and a dead end: removals
// happen in the middle of the list, and baskets queue behind each other and at the gate.
Scene FlowingPlant(uint32_t variant) {
  Scene scene;
  std::mt19937 random(variant);
  std::uniform_real_distribution<double> speed(0.5, 3.0);
  const int feeds = 6;
  for (int f = 0; f < feeds; ++f) {
    const double y = f;
    scene.lines.push_back(Line({0, y, 0}, {6, y, 0}, speed(random)));           // infeed
    scene.lines.push_back(Line({6, y, 0}, {6, y + 1, 0}, speed(random), f % 2));  // merge down, gated on odd
    scene.sources.push_back({"in", {0, y, 0}, 0.4 + 0.1 * (f % 3), 0.3 + 0.2 * f, 0.1 * f, 0, f % 2 == 1});
  }
  scene.lines.push_back(Line({6, feeds, 0}, {12, feeds, 0}, 1.5));  // the collector
  scene.lines[2].pauseTime = 0.5;
  scene.lines[2].pausePosition = {3, 1, 0};
  scene.sinks.push_back({"out", {12, feeds, 0}});
  // A spur of its own, so that a second sink takes baskets too.
  scene.lines.push_back(Line({0, -2, 0}, kSpurEnd, 1.0));
  scene.sources.push_back({"spur", {0, -2, 0}, 0.4, 0.7, 0.2, 0, true});
  scene.sinks.push_back({"side", kSpurEnd});
  // Baskets of the file, on the lines.
  for (int b = 0; b < 8; ++b) {
    scene.baskets.push_back({{1.0 + b * 0.6, static_cast<double>(b % feeds), 0}, 0.4, b + 1, 0});
    scene.lastDrawn.push_back(scene.baskets.back().position);
  }
  return scene;
}

std::vector<int> AllIndices(const Scene& scene) {
  std::vector<int> all(scene.baskets.size());
  std::iota(all.begin(), all.end(), 0);
  return all;
}

class FlowEngineComparison : public ::testing::TestWithParam<uint32_t> {};

TEST_P(FlowEngineComparison, TheIndexedEngineWithRemovalsMatchesTheLiteralTickBitForBit) {
  Scene literal = FlowingPlant(GetParam());
  Scene indexed = literal;
  SteppedClock literalClock;
  SteppedClock indexedClock;
  MotionEngine engine;
  FlowStage literalFlow;
  FlowStage indexedFlow;
  literalFlow.Restart(literal, GetParam());
  indexedFlow.Restart(indexed, GetParam());
  std::mt19937 random(GetParam() * 7 + 1);
  std::uniform_int_distribution<uint32_t> interval(0, 40);
  std::vector<int> removed;
  int64_t left = 0;
  int64_t entered = 0;
  int64_t removedInTheMiddle = 0;
  std::array<int64_t, 2> takenBySink{};
  for (int tick = 0; tick < 6000; ++tick) {
    // Mostly the window's 10 ms, now and then another interval or none.
    const uint32_t ms = tick % 7 == 3 ? interval(random) : 10;
    if (tick > 0) {
      literalClock.Advance(ms);
      indexedClock.Advance(ms);
    }
    // Now and then a basket put on the spur's sink between ticks (添加 does so): it does not
    // move, and leaves at the next tick as one the stage has not seen yet.
    if (tick % 500 == 250) {
      const Basket added{kSpurEnd, 0.4, 100'000 + tick, 0};
      for (Scene* scene : {&literal, &indexed}) {
        scene->baskets.push_back(added);
        scene->lastDrawn.push_back(added.position);
      }
      engine.BasketsAppended(indexed, 1);
    }
    const uint32_t before = literal.lastStepTick;
    reference::StepScene(literal, literalClock);
    // As the core does: the ticks change the scene, and the flow stage's edits are told.
    engine.StepScene(indexed, indexedClock, MotionEngine::SceneChanges::kTicksOnly);
    const uint32_t elapsed = before == 0 ? 0 : literal.lastStepTick - before;
    const FlowEvents& literalEvents = literalFlow.Step(literal, elapsed, AllIndices(literal));
    const FlowEvents& indexedEvents = indexedFlow.Step(indexed, elapsed, engine.MovedBaskets(), &engine);
    removed.clear();
    for (const FlowEvents::Left& gone : indexedEvents.left) removed.push_back(gone.basket);
    engine.BasketsRemoved(indexed, removed);
    engine.BasketsAppended(indexed, indexedEvents.entered.size());
    ASSERT_EQ(literal, indexed) << "tick " << tick;
    ASSERT_EQ(literalEvents.left.size(), indexedEvents.left.size()) << "tick " << tick;
    left += static_cast<int64_t>(indexedEvents.left.size());
    entered += static_cast<int64_t>(indexedEvents.entered.size());
    for (const FlowEvents::Left& gone : indexedEvents.left) {
      if (static_cast<std::size_t>(gone.basket) < indexed.baskets.size()) ++removedInTheMiddle;
      ++takenBySink.at(static_cast<std::size_t>(gone.sink));
    }
  }
  // The run must have exercised what it is about.
  EXPECT_GT(left, 50);
  EXPECT_GT(entered, 50);
  EXPECT_GT(removedInTheMiddle, 10);
  EXPECT_GT(takenBySink[0], 10);
  EXPECT_GT(takenBySink[1], 10);
  // Every edit was followed as told, also in the ticks where baskets both left and entered:
  // the scene was prepared once, at the first tick.
  EXPECT_EQ(engine.Preparations(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Variants, FlowEngineComparison, ::testing::Values(1u, 2u, 3u, 4u));

}  // namespace
}  // namespace kelo

namespace kelo {
namespace {

// The sinks are looked up in a grid; the answer must stay the linear scan's: the first sink in
// file order closer than kEpsilon, among sinks that share an x, stand at one point, lie just
// within or just beyond kEpsilon, or have coordinates that are not a number.
TEST(FlowSinks, ABasketLeavesAtTheFirstSinkInFileOrderThatItStandsOn) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  Scene scene;
  for (int i = 0; i < 40; ++i) scene.sinks.push_back({"column", {5.0, static_cast<double>(i), 0}});
  scene.sinks.push_back({"twin a", {7.0, 3.0, 0}});
  scene.sinks.push_back({"twin b", {7.0, 3.0, 0}});
  scene.sinks.push_back({"near", {9.0 + 0.9e-6, 1.0, 0}});
  scene.sinks.push_back({"far", {11.0 + 1.1e-6, 1.0, 0}});
  const auto leaveAt = [&](Scene sinks, const Point3& where) {
    sinks.baskets = {{where, 0.2, 1, 0}};
    sinks.lastDrawn = {where};
    FlowStage flow;
    flow.Restart(sinks, 1);
    const FlowEvents& events = flow.Step(sinks, 10, std::vector<int>{0});
    return events.left.empty() ? -1 : events.left.front().sink;
  };
  EXPECT_EQ(leaveAt(scene, {5.0, 17.0, 0}), 17);
  EXPECT_EQ(leaveAt(scene, {5.0, 17.5, 0}), -1);
  EXPECT_EQ(leaveAt(scene, {7.0, 3.0, 0}), 40);
  EXPECT_EQ(leaveAt(scene, {9.0, 1.0, 0}), 42);
  EXPECT_EQ(leaveAt(scene, {11.0, 1.0, 0}), -1);
  EXPECT_EQ(leaveAt(scene, {-3.0, 1.0, 0}), -1);
  // A basket at not-a-number is at no distance that is at least kEpsilon: it leaves at once.
  EXPECT_EQ(leaveAt(scene, {nan, 1.0, 0}), 0);
  Scene withNan = scene;
  withNan.sinks.insert(withNan.sinks.begin() + 2, Sink{"lost", {nan, 0, 0}});
  EXPECT_EQ(leaveAt(withNan, {5.0, 1.0, 0}), 1);
  EXPECT_EQ(leaveAt(withNan, {5.0, 17.0, 0}), 2);
}

// The lists kept beside the baskets lose the entries of those that left, in runs: first, last,
// neighbours, every one, and indices beyond a shorter list.
TEST(FlowLists, EraseLeftKeepsTheOthersInOrder) {
  struct Case {
    std::vector<int> left;
    std::vector<int> kept;  // of the list 0..5
  };
  const Case cases[] = {{{}, {0, 1, 2, 3, 4, 5}},        {{0}, {1, 2, 3, 4, 5}},
                        {{5}, {0, 1, 2, 3, 4}},          {{1, 2, 4}, {0, 3, 5}},
                        {{0, 1, 2, 3, 4, 5}, {}},        {{3, 6, 9}, {0, 1, 2, 4, 5}},
                        {{7}, {0, 1, 2, 3, 4, 5}}};
  for (const Case& c : cases) {
    std::vector<FlowEvents::Left> left;
    for (const int b : c.left) left.push_back({b, 0, {}, 0.0});
    std::vector<int> list(6);
    std::iota(list.begin(), list.end(), 0);
    EraseLeft(left, list);
    EXPECT_EQ(list, c.kept) << "first left " << (c.left.empty() ? -1 : c.left.front());
  }
}

// A source's place is looked for among the baskets near it, as the engine files them: a large
// basket whose centre lies well away still takes the place, among many small ones that make
// the engine's cells small. With the engine and without it the same arrivals enter.
TEST(FlowSources, ALargeBasketFarFromThePlaceStillTakesIt) {
  struct Case {
    double x;       // of the source; the large basket (size 1) stands at x = 10
    bool entering;  // its square of 0.4 is clear of the large basket's
  };
  const Case cases[] = {{10.69, false}, {10.71, true}, {9.31, false}, {9.29, true}, {10.0, false}};
  for (const Case& c : cases) {
    Scene scene;
    for (int i = 0; i < 20; ++i) {
      for (int j = 0; j < 20; ++j) scene.baskets.push_back({{5.0 + 0.25 * i, 0.25 * j, 0}, 0.1, 100 + 20 * i + j, 0});
    }
    scene.baskets.push_back({{10.0, 10.0, 0}, 1.0, 1, 0});
    scene.lastDrawn.resize(scene.baskets.size());
    scene.sources.push_back({"in", {c.x, 10.0, 0}, 0.4, 1.0, 0.0, 0, false});
    MotionEngine engine;
    engine.Prepare(scene);
    for (const bool withEngine : {false, true}) {
      Scene stepped = scene;
      FlowStage flow;
      flow.Restart(stepped, 1);
      const FlowEvents& events = flow.Step(stepped, 10, std::vector<int>{}, withEngine ? &engine : nullptr);
      EXPECT_EQ(events.entered.size(), c.entering ? 1u : 0u) << "source at x " << c.x << (withEngine ? ", engine" : "");
    }
  }
}

// The grid against the scan, on arrangements that strain it: sinks spread over a huge range
// beside a tight cluster (cells far larger than the cluster), sinks in a row (a box of no
// height), sinks on the cells' edges, and baskets placed within a few kEpsilon of a sink in
// every direction, so that many stand just across an edge from the sink they are on, or far
// to the side.
TEST(FlowSinks, TheGridFindsWhatTheScanFinds) {
  struct Arrangement {
    const char* what;
    std::vector<Point3> sinks;
  };
  std::vector<Arrangement> arrangements(4);
  arrangements[0].what = "a cluster beside far sinks";
  for (int i = 0; i < 30; ++i) arrangements[0].sinks.push_back({1.0 + 1e-6 * i, 2.0 - 1.5e-6 * i, 0});
  arrangements[0].sinks.push_back({1e12, -1e12, 0});
  arrangements[0].sinks.push_back({-3e11, 5e11, 0});
  arrangements[1].what = "a row";
  for (int i = 0; i < 50; ++i) arrangements[1].sinks.push_back({0.1 * i, 4.0, 0});
  arrangements[2].what = "a lattice";
  for (int i = 0; i < 20; ++i) {
    for (int j = 0; j < 20; ++j) arrangements[2].sinks.push_back({0.5 * i, 0.25 * j, 0.0});
  }
  std::mt19937 random(7);
  // Cells of a few kEpsilon: a sink's surroundings meet several.
  arrangements[3].what = "a tight cluster";
  std::uniform_real_distribution<double> inCluster(0.0, 1e-4);
  for (int i = 0; i < 100; ++i) arrangements[3].sinks.push_back({3.0 + inCluster(random), -2.0 + inCluster(random), 0});
  std::uniform_real_distribution<double> offset(-2e-6, 2e-6);
  for (const Arrangement& arrangement : arrangements) {
    Scene scene;
    for (const Point3& at : arrangement.sinks) scene.sinks.push_back({"s", at});
    int found = 0;
    for (int trial = 0; trial < 2000; ++trial) {
      const Point3& near = arrangement.sinks[random() % arrangement.sinks.size()];
      // (Every fifth one off to the side, in the sink's row but beyond the others.)
      const double aside = trial % 5 == 0 ? 1e3 : 0.0;
      const Point3 where{near.x + aside + offset(random), near.y + offset(random), 0};
      int expected = -1;
      for (std::size_t k = 0; k < scene.sinks.size() && expected < 0; ++k) {
        if (!(Distance(where, scene.sinks[k].position) >= kEpsilon)) expected = static_cast<int>(k);
      }
      scene.baskets = {{where, 0.2, 1, 0}};
      scene.lastDrawn = {where};
      FlowStage flow;
      flow.Restart(scene, 1);
      const FlowEvents& events = flow.Step(scene, 10, std::vector<int>{0});
      const int sink = events.left.empty() ? -1 : events.left.front().sink;
      ASSERT_EQ(sink, expected) << arrangement.what << ", trial " << trial;
      found += sink >= 0;
    }
    EXPECT_GT(found, 200) << arrangement.what;
  }
}

}  // namespace
}  // namespace kelo
