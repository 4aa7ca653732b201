// The figures of sources and sinks in --run's report, on layouts whose answers are known by hand,
// and the per-basket records of a run in which baskets enter and leave.
#include <gtest/gtest.h>

#include <json/json.h>

#include <filesystem>
#include <sstream>
#include <string>

#include "cli/HeadlessRun.h"
#include "cli/Report.h"
#include "core/SimulationCore.h"
#include "core/SteppedClock.h"
#include "tests/support/TempDir.h"

namespace kelo {
namespace {

using test::TempDir;

// One line from (0, 1) to (4, 1) at speed 2: 2 s end to end. A source at its start, a sink at its end.
std::string OneLine(const std::string& source, const std::string& lk = "[]") {
  return "{\"window\": {\"area\": {\"x\": 5, \"y\": 3}},\n"
         "\"ssx\": [{\"name\": \"belt\", \"position\": {\"x\": 0, \"y\": 0}, \"start\": {\"x\": 0, \"y\": 1},"
         " \"end\": {\"x\": 4, \"y\": 1}, \"static\": true, \"speed\": 2}],\n"
         "\"lk\": " + lk + ",\n\"sources\": [" + source + "],\n"
         "\"sinks\": [{\"name\": \"out\", \"position\": {\"x\": 4, \"y\": 1}}]}";
}

struct FlowRun {
  Json::Value report;
  RunRecord record;
  Scene scene;
};

FlowRun RunLayout(const std::string& layout, double seconds, double warmup = 0.0, uint64_t seed = 1) {
  TempDir directory;
  const std::filesystem::path path = directory / "layout.json";
  test::WriteFile(path, layout);
  SteppedClock clock;
  SimulationCore core(clock);
  core.SetSeed(seed);
  NoWindow window;
  EXPECT_TRUE(core.LoadLayout(path, window).errors.empty());
  HeadlessOptions options;
  // A run of n ticks covers (n - 1) x 10 ms: the first tick measures no time.
  options.ticks = static_cast<int64_t>(seconds * 100 + 0.5) + 1;
  options.warmupSeconds = warmup;
  FlowRun run;
  run.record = RunHeadless(core, clock, options);
  run.scene = core.Snapshot();
  RunIdentity identity;
  identity.seed = seed;
  std::istringstream text(FormatReport(run.record, run.scene, identity));
  std::string errors;
  EXPECT_TRUE(Json::parseFromStream(Json::CharReaderBuilder(), text, &run.report, &errors)) << errors;
  return run;
}

TEST(FlowReport, ALineFedEveryTwoSecondsGivesThirtyAMinuteAndItsLengthOverItsSpeed) {
  const FlowRun run = RunLayout(OneLine(R"({"name": "in", "position": {"x": 0, "y": 1}, "size": 0.5, "every": 2})"), 120, 60);
  const Json::Value& report = run.report;
  EXPECT_EQ(report["seed"].asUInt64(), 1u);
  EXPECT_EQ(report["warmup_seconds"].asDouble(), 60.0);
  EXPECT_EQ(report["measured_seconds"].asDouble(), 60.0);
  const Json::Value& sink = report["sinks"][0];
  EXPECT_EQ(sink["name"].asString(), "out");
  // Leaving at 62, 64, ..., 120: what happens at the instant the warm-up ends belongs to it.
  EXPECT_EQ(sink["absorbed"].asInt(), 30);
  EXPECT_DOUBLE_EQ(sink["throughput_per_minute"].asDouble(), 30.0);
  for (const char* figure : {"mean", "min", "p50", "p90", "p95", "max"}) {
    EXPECT_DOUBLE_EQ(sink["cycle_time"][figure].asDouble(), 2.0) << figure;
  }
  const Json::Value& source = report["sources"][0];
  EXPECT_EQ(source["arrivals"].asInt(), 30);  // at 62, 64, ..., 120
  EXPECT_EQ(source["entered"].asInt(), 30);
  EXPECT_EQ(source["waiting"].asInt(), 0);
  EXPECT_EQ(source["max_waiting"].asInt(), 0);
  EXPECT_EQ(source["mean_wait_seconds"].asDouble(), 0.0);
  // One basket on the belt at every moment: one enters in the tick the one before leaves.
  EXPECT_DOUBLE_EQ(report["wip"]["mean"].asDouble(), 1.0);
  EXPECT_EQ(report["wip"]["max"].asDouble(), 1.0);
}

TEST(FlowReport, AQueueGrowsByTheDifferenceBetweenArrivingAndEntering) {
  // 10 a second arrive; a basket of 0.5 at speed 2 clears the place in 0.25 s.
  const FlowRun run = RunLayout(OneLine(R"({"position": {"x": 0, "y": 1}, "size": 0.5, "every": 0.1})"), 30);
  const Json::Value& source = run.report["sources"][0];
  EXPECT_EQ(source["arrivals"].asInt(), 301);
  EXPECT_EQ(source["waiting"].asInt(), source["arrivals"].asInt() - source["entered"].asInt());
  EXPECT_EQ(source["max_waiting"].asInt(), source["waiting"].asInt());  // it only grew
  const int entered = source["entered"].asInt();
  EXPECT_GE(entered, 3000 / 26);
  EXPECT_LE(entered, 3000 / 25 + 1);
  // Every basket that entered more than 2 s before the end has left.
  EXPECT_GE(run.report["sinks"][0]["absorbed"].asInt(), entered - 9);
  EXPECT_GT(source["mean_wait_seconds"].asDouble(), 5.0);
}

TEST(FlowReport, PerBasketRecordsFollowTheListAsBasketsLeaveFromTheMiddle) {
  // The file's second basket stands at the end from the start and leaves at once; the first,
  // on a stopped line elsewhere, stays, and so does its record.
  const std::string layout =
      "{\"window\": {\"area\": {\"x\": 5, \"y\": 3}},\n"
      "\"ssx\": [{\"position\": {\"x\": 0, \"y\": 0}, \"start\": {\"x\": 0, \"y\": 1}, \"end\": {\"x\": 4, \"y\": 1}, "
      "\"static\": true, \"speed\": 2},\n"
      "        {\"position\": {\"x\": 0, \"y\": 0}, \"start\": {\"x\": 0, \"y\": 2}, \"end\": {\"x\": 4, \"y\": 2}, "
      "\"static\": false, \"speed\": 2}],\n"
      "\"lk\": [{\"position\": {\"x\": 1, \"y\": 2}, \"size\": 0.5, \"id\": 1},"
      " {\"position\": {\"x\": 4, \"y\": 1}, \"size\": 0.5, \"id\": 2},"
      " {\"position\": {\"x\": 2, \"y\": 1}, \"size\": 0.5, \"id\": 3}],\n"
      "\"sources\": [{\"position\": {\"x\": 0, \"y\": 1}, \"size\": 0.5, \"every\": 1.5}],\n"
      "\"sinks\": [{\"position\": {\"x\": 4, \"y\": 1}}]}";
  const FlowRun run = RunLayout(layout, 10);
  ASSERT_EQ(run.record.baskets.size(), run.scene.baskets.size());
  const Json::Value& baskets = run.report["baskets"];
  ASSERT_EQ(baskets.size(), run.scene.baskets.size());
  // The basket on the stopped line stood all the time; every basket's times add up to its time
  // in the layout, at most the run.
  EXPECT_EQ(baskets[0]["id"].asInt(), 1);
  EXPECT_DOUBLE_EQ(baskets[0]["standing_seconds"].asDouble(), 10.0);
  EXPECT_EQ(baskets[0]["distance"].asDouble(), 0.0);
  for (Json::ArrayIndex b = 1; b < baskets.size(); ++b) {
    // Baskets from the source travel 2 units a second from where they entered.
    EXPECT_NEAR(baskets[b]["distance"].asDouble(), baskets[b]["x"].asDouble(), 1e-9) << b;
    EXPECT_NEAR(baskets[b]["moving_seconds"].asDouble(), baskets[b]["x"].asDouble() / 2, 0.0101) << b;
  }
  // The file's two baskets on the belt, and the arrivals of 0, 1.5, ..., 7.5 s (2 s to the end).
  EXPECT_EQ(run.report["sinks"][0]["absorbed"].asInt(), 2 + 6);
}

TEST(FlowReport, ALayoutWithoutSourcesAndSinksHasNoFlowFigures) {
  const std::string layout =
      "{\"window\": {\"area\": {\"x\": 5, \"y\": 3}}, \"ssx\": [{\"start\": {\"y\": 1}, \"end\": {\"x\": 4, \"y\": 1}, "
      "\"static\": true, \"speed\": 2}], \"lk\": [{\"position\": {\"y\": 1}, \"size\": 0.5}]}";
  const FlowRun run = RunLayout(layout, 3);
  for (const char* key : {"warmup_seconds", "sinks", "sources", "wip"}) EXPECT_FALSE(run.report.isMember(key)) << key;
}

}  // namespace
}  // namespace kelo
