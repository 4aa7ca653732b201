// The figures of sources and sinks in --run's report, on layouts whose answers are known by hand,
// and the per-basket records of a run in which baskets enter and leave.
#include <gtest/gtest.h>

#include <json/json.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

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

FlowRun RunLayout(const std::string& layout, double seconds, double warmup = 0.0, uint64_t seed = 1,
                  HeadlessOptions options = {}) {
  TempDir directory;
  const std::filesystem::path path = directory / "layout.json";
  test::WriteFile(path, layout);
  SteppedClock clock;
  SimulationCore core(clock);
  core.SetSeed(seed);
  NoWindow window;
  EXPECT_TRUE(core.LoadLayout(path, window).errors.empty());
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
  // So the belt carries one basket on average and at most, and it never holds one back.
  const Json::Value& belt = report["lines"][0];
  EXPECT_DOUBLE_EQ(belt["mean_baskets"].asDouble(), 1.0);
  EXPECT_EQ(belt["max_baskets"].asDouble(), 1.0);
  EXPECT_EQ(belt["moved_fraction"].asDouble(), 1.0);
  EXPECT_EQ(belt["held_fraction"].asDouble(), 0.0);
  // The series: 10 s intervals from the warm-up on, five baskets in and out of each.
  const Json::Value& series = report["series"];
  EXPECT_EQ(series["interval_seconds"].asDouble(), 10.0);
  ASSERT_EQ(series["end_seconds"].size(), 6u);
  for (Json::ArrayIndex i = 0; i < 6; ++i) {
    EXPECT_DOUBLE_EQ(series["end_seconds"][i].asDouble(), 70.0 + 10.0 * i) << i;
    EXPECT_DOUBLE_EQ(series["wip"][i].asDouble(), 1.0) << i;
    EXPECT_EQ(series["sinks"][0]["absorbed"][i].asInt(), 5) << i;
    EXPECT_EQ(series["sources"][0]["arrivals"][i].asInt(), 5) << i;
    EXPECT_EQ(series["sources"][0]["entered"][i].asInt(), 5) << i;
  }
}

// Two fast infeeds that stop on one merge point in the same tick: a stop on a line's end makes
// no collision test, so the second lands on the first, which has just stepped onto the outfeed.
// From then on each is in the other's way, for ever.
const std::string kDeadlockingMerge = R"({"window": {"area": {"x": 9, "y": 4}},
 "ssx": [
  {"name": "a", "start": {"x": 0, "y": 1}, "end": {"x": 2, "y": 1}, "static": true, "speed": 60},
  {"name": "b", "start": {"x": 2, "y": 3}, "end": {"x": 2, "y": 1}, "static": true, "speed": 60},
  {"name": "out", "start": {"x": 2, "y": 1}, "end": {"x": 8, "y": 1}, "static": true, "speed": 1}],
 "lk": [{"position": {"x": 1.5, "y": 1}, "size": 0.5, "id": 1}, {"position": {"x": 2, "y": 1.5}, "size": 0.5, "id": 2}],
 "sinks": [{"name": "end", "position": {"x": 8, "y": 1}}]})";

TEST(FlowReport, AMergeThatDeadlocksShowsBothBasketsStuckOnEachOther) {
  const FlowRun run = RunLayout(kDeadlockingMerge, 40);
  const Json::Value& stuck = run.report["stuck"];
  ASSERT_EQ(stuck.size(), 2u) << stuck.toStyledString();
  for (Json::ArrayIndex i = 0; i < 2; ++i) {
    EXPECT_EQ(stuck[i]["id"].asInt(), static_cast<int>(i) + 1);
    EXPECT_EQ(stuck[i]["line_name"].asString(), "out");
    EXPECT_EQ(stuck[i]["held_by"].asString(), "basket");
    EXPECT_EQ(stuck[i]["blocker_id"].asInt(), 2 - static_cast<int>(i));  // each the other
    // Held since the second step, and as long as the basket's own held time says.
    EXPECT_DOUBLE_EQ(stuck[i]["since_seconds"].asDouble(), 0.01);
    EXPECT_DOUBLE_EQ(stuck[i]["held_seconds"].asDouble(), run.report["baskets"][i]["held_seconds"].asDouble());
  }
  EXPECT_EQ(run.report["sinks"][0]["absorbed"].asInt(), 0);
  EXPECT_GT(run.report["lines"][2]["held_fraction"].asDouble(), 0.99);

  // Held 39.99 s by the end: not yet stuck after 40 s, stuck after 39.99 s.
  HeadlessOptions patient;
  patient.stuckAfterSeconds = 40;
  EXPECT_EQ(RunLayout(kDeadlockingMerge, 40, 0, 1, patient).report["stuck"].size(), 0u);
  patient.stuckAfterSeconds = 39.99;
  EXPECT_EQ(RunLayout(kDeadlockingMerge, 40, 0, 1, patient).report["stuck"].size(), 2u);
}

TEST(FlowReport, ABasketBeforeAnOccupiedOneAtATimeLineIsStuckAtTheGate) {
  // The gated line is stopped with a basket on it: the feed's basket waits before it for ever.
  const std::string layout = R"({"window": {"area": {"x": 5, "y": 5}},
 "ssx": [
  {"name": "feed", "start": {"x": 0, "y": 1}, "end": {"x": 3, "y": 1}, "static": true, "speed": 1},
  {"name": "lift", "start": {"x": 3, "y": 1}, "end": {"x": 3, "y": 4}, "static": false, "speed": 1, "onlyone": true}],
 "lk": [{"position": {"x": 1, "y": 1}, "size": 0.5, "id": 7}, {"position": {"x": 3, "y": 3}, "size": 0.5, "id": 8}]})";
  const FlowRun run = RunLayout(layout, 60);
  const Json::Value& stuck = run.report["stuck"];
  ASSERT_EQ(stuck.size(), 1u) << stuck.toStyledString();
  EXPECT_EQ(stuck[0]["id"].asInt(), 7);
  EXPECT_EQ(stuck[0]["line_name"].asString(), "feed");
  EXPECT_EQ(stuck[0]["held_by"].asString(), "gate");
  EXPECT_EQ(stuck[0]["gate_line_name"].asString(), "lift");
  // It travelled about 1.75 units at 1 a second before the gate held it.
  EXPECT_NEAR(stuck[0]["since_seconds"].asDouble(), 1.75, 0.02);
}

TEST(FlowReport, TheLineSeriesAddsUpToTheWholeRun) {
  // A source feeding two belts in a row, in intervals of 7 s over 30 s.
  const std::string layout = R"({"window": {"area": {"x": 9, "y": 3}},
 "ssx": [
  {"name": "first", "start": {"x": 0, "y": 1}, "end": {"x": 4, "y": 1}, "static": true, "speed": 2},
  {"name": "second, slow", "start": {"x": 4, "y": 1}, "end": {"x": 8, "y": 1}, "static": true, "speed": 1}],
 "sources": [{"name": "in", "position": {"x": 0, "y": 1}, "size": 0.5, "every": 1.5}],
 "sinks": [{"name": "out", "position": {"x": 8, "y": 1}}]})";
  HeadlessOptions options;
  options.intervalSeconds = 7;
  options.lineSeries = true;
  const FlowRun run = RunLayout(layout, 30, 0, 1, options);
  std::istringstream rows(run.record.lineSeriesCsv);
  std::string row;
  std::vector<int64_t> entered(2, 0);
  std::vector<int64_t> left(2, 0);
  double lastEnd = 0;
  int count = 0;
  while (std::getline(rows, row)) {
    std::vector<std::string> fields;
    std::string field;
    bool quoted = false;
    for (const char c : row) {
      if (c == '"') {
        quoted = !quoted;
      } else if (c == ',' && !quoted) {
        fields.push_back(field);
        field.clear();
      } else {
        field += c;
      }
    }
    fields.push_back(field);
    ASSERT_EQ(fields.size(), 10u) << row;
    const int line = std::stoi(fields[2]);
    EXPECT_EQ(fields[3], line == 0 ? "first" : "second, slow");
    if (line == 0) {
      EXPECT_DOUBLE_EQ(std::stod(fields[0]), lastEnd) << row;  // the intervals follow each other
      lastEnd = std::stod(fields[1]);
    }
    entered[static_cast<std::size_t>(line)] += std::stoll(fields[4]);
    left[static_cast<std::size_t>(line)] += std::stoll(fields[5]);
    ++count;
  }
  EXPECT_EQ(count, 2 * 5);  // (0, 7], ..., (28, 30]: the last is cut short
  EXPECT_DOUBLE_EQ(lastEnd, 30.0);
  for (Json::ArrayIndex l = 0; l < 2; ++l) {
    EXPECT_EQ(entered[l], run.report["lines"][l]["entered"].asInt64()) << l;
    EXPECT_EQ(left[l], run.report["lines"][l]["left"].asInt64()) << l;
  }
  EXPECT_GT(entered[1], 10);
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

TEST(FlowReport, DistancesStayWithTheirBasketsWhenBasketsAheadLeave) {
  // Four baskets on the belt at a time: whenever the first leaves at the sink, the three behind
  // it move in the same tick, and each must count its own way (from the source, at x = 0).
  const FlowRun run = RunLayout(OneLine(R"({"position": {"x": 0, "y": 1}, "size": 0.5, "every": 0.5})"), 10);
  EXPECT_GE(run.report["sinks"][0]["absorbed"].asInt(), 15);
  const Json::Value& baskets = run.report["baskets"];
  ASSERT_GE(baskets.size(), 3u);
  for (Json::ArrayIndex b = 0; b < baskets.size(); ++b) {
    EXPECT_NEAR(baskets[b]["distance"].asDouble(), baskets[b]["x"].asDouble(), 1e-9) << b;
  }
}

TEST(FlowReport, ALayoutWithoutSourcesAndSinksHasNoFlowFigures) {
  const std::string layout =
      "{\"window\": {\"area\": {\"x\": 5, \"y\": 3}}, \"ssx\": [{\"start\": {\"y\": 1}, \"end\": {\"x\": 4, \"y\": 1}, "
      "\"static\": true, \"speed\": 2}], \"lk\": [{\"position\": {\"y\": 1}, \"size\": 0.5}]}";
  const FlowRun run = RunLayout(layout, 3);
  for (const char* key : {"warmup_seconds", "sinks", "sources", "wip", "series"}) {
    EXPECT_FALSE(run.report.isMember(key)) << key;
  }
  // The line's own figures and the stuck baskets are every run's.
  EXPECT_TRUE(run.report["lines"][0].isMember("mean_baskets"));
  EXPECT_TRUE(run.report["stuck"].isArray());
}

}  // namespace
}  // namespace kelo
