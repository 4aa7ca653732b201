// --summarize: which texts are reports it reads, how a report's numbers become named figures,
// how reports group, and the figures of a group as JSON and CSV.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "cli/Report.h"
#include "cli/Summary.h"

namespace kelo {
namespace {

// A report as Kelo writes one, with the parts a test varies.
std::string Report(const std::string& overrides, const std::string& seed, double throughput, int left,
                   const std::string& extra = "") {
  // `overrides` and `seed` are pasted in as raw JSON, so a seed can be larger than a double holds
  // exactly. `extra` lands inside the top-level object and must start with a comma. Only the line
  // "in" takes the varied numbers; "out" stays at zero, so every report has at least four figures.
  return "{\"report_version\": " + std::to_string(kReportVersion) +
         ", \"kelo_version\": \"1.0.0.5\", \"layout\": {\"name\": \"plant\", \"sha256\": \"ab12\"}, \"overrides\": " +
         overrides + ", \"seed\": " + seed +
         ", \"all_on\": true, \"simulated_seconds\": 59.99, \"tick_ms\": 10, \"ticks\": 6000, \"wall_seconds\": 0.5, "
         "\"real_time_factor\": 120, \"lines\": [{\"name\": \"in\", \"running\": true, \"left\": " +
         std::to_string(left) + ", \"throughput_per_minute\": " + JsonNumber(throughput) +
         "}, {\"name\": \"out\", \"running\": false, \"left\": 0, \"throughput_per_minute\": 0}], "
         "\"baskets\": [{\"id\": 1, \"x\": 3}], \"series\": [{\"t\": 1}], \"stuck\": [{\"id\": 1}]" +
         extra + "}";
}

ReportFigures Read(const std::string& text) {
  std::string reason;
  std::optional<ReportFigures> figures = ReadReportFigures(text, reason);
  // EXPECT rather than ASSERT, since GoogleTest's fatal assertions cannot be used in a function
  // that returns a value. A refused text fails the test with its reason, and the caller goes on
  // with an empty result instead of reading an empty optional.
  EXPECT_TRUE(figures.has_value()) << reason;
  return figures.value_or(ReportFigures{});
}

// Keeps the order of the figures, so a comparison of names also checks the positions by which the
// tests pick figures out.
std::vector<std::string> Names(const ReportFigures& report) {
  std::vector<std::string> names;
  for (const auto& [name, value] : report.figures) names.push_back(name);
  return names;
}

TEST(ReadReportFiguresTest, EveryNumberIsAFigureNamedByItsPathButNotWhatNamesOrTimesTheRun) {
  const ReportFigures report =
      Read(Report("{\"ssx[0].speed\": 0.5}", "7", 2.5, 3,
                  ", \"sinks\": [{\"name\": \"ship\", \"cycle_time\": {\"mean\": 4, \"p90\": null}}], "
                  "\"sources\": [{\"name\": \"a\", \"waiting\": 1}, {\"name\": \"a\", \"waiting\": 2}], "
                  "\"wip\": {\"mean\": 1.5}"));
  // Entries by name where each has its own; by index where two share one. Seeds, clocks,
  // baskets, series and stuck baskets are no figures; null is a figure without a value.
  EXPECT_EQ(Names(report), (std::vector<std::string>{"lines[in].left", "lines[in].throughput_per_minute",
                                                     "lines[out].left", "lines[out].throughput_per_minute",
                                                     "sinks[ship].cycle_time.mean", "sinks[ship].cycle_time.p90",
                                                     "sources[0].waiting", "sources[1].waiting", "wip.mean"}));
  // Positions follow the names above: 1 is the throughput of "in", 5 the null p90, which is held
  // as NaN and therefore needs isnan, as NaN equals nothing.
  EXPECT_EQ(report.figures[1].second, 2.5);
  EXPECT_TRUE(std::isnan(report.figures[5].second));
  EXPECT_EQ(report.seed, "7");
  // Override values are kept as text and belong to the variant, not to the figures, although this
  // one is a number.
  EXPECT_EQ(report.variant.overrides, (std::vector<std::pair<std::string, std::string>>{{"ssx[0].speed", "0.5"}}));
  // What was asked of the run is a setting; what the machine made of it, wall_seconds and
  // real_time_factor, is neither setting nor figure, so two runs do not differ by their speed.
  EXPECT_EQ(report.variant.settings,
            (std::vector<std::pair<std::string, std::string>>{
                {"all_on", "true"}, {"simulated_seconds", "59.99"}, {"tick_ms", "10"}, {"ticks", "6000"}}));
  EXPECT_EQ(report.variant.layoutSha256, "ab12");
}

TEST(ReadReportFiguresTest, SeedsBeyondADoubleStayExact) {
  // 2^64 - 1 and 2^53 + 1 would each round to a neighbour if read as a double (the second to
  // 9007199254740992), and two different seeds could then pass for a repeated one.
  EXPECT_EQ(Read(Report("{}", "18446744073709551615", 1, 1)).seed, "18446744073709551615");
  EXPECT_EQ(Read(Report("{}", "9007199254740993", 1, 1)).seed, "9007199254740993");
}

// The cases also fix which reason wins. The text of version 99 names no layout either, yet is
// refused for its version, so the version is looked at before the contents. A version given as the
// string "1" does not count as the number 1.
TEST(ReadReportFiguresTest, TextsThatAreNoReportOfThisVersionAreRefusedWithTheirReason) {
  const struct {
    std::string text;
    std::string reason;  // the start of it
  } cases[] = {
      {"{\"ticks\": 3", "not JSON"},
      {"", "not JSON"},
      {"[1, 2]", "not a Kelo report"},
      {"{\"name\": \"a layout\", \"ssx\": []}", "not a Kelo report"},
      {"{\"simulated_seconds\": 9.99, \"ticks\": 1000, \"lines\": [], \"baskets\": []}",
       "a report of an older Kelo, without report_version"},
      {"{\"report_version\": 99, \"ticks\": 1, \"lines\": []}", "a report of version 99; this Kelo reads version 1"},
      {"{\"report_version\": \"1\"}", "a report of version \"1\""},
      {"{\"report_version\": 1, \"overrides\": {}, \"lines\": []}", "not a Kelo report: it names no layout"},
  };
  for (const auto& c : cases) {
    std::string reason;
    EXPECT_FALSE(ReadReportFigures(c.text, reason).has_value()) << c.text;
    // rfind from position 0 can match only at the very start, so this asks whether the reason
    // begins with the expected text.
    EXPECT_EQ(reason.rfind(c.reason, 0), 0u) << c.text << "\n  gave: " << reason;
  }
}

class ReportSummaryTest : public ::testing::Test {
 protected:
  // Goes through Read, so a report that is refused fails the test instead of silently missing from
  // its group.
  void Add(const std::string& text) { summary_.Add(Read(text)); }
  ReportSummary summary_;
};

TEST_F(ReportSummaryTest, RunsOfOneVariantGroupAndTheirMeanHasStudentsInterval) {
  Add(Report("{\"ssx[0].speed\": 0.5, \"window.name\": \"x\"}", "1", 2, 2));
  // Added between runs of the other variant, so grouping cannot rely on equal variants following
  // each other. Groups come in the order of their first run, which makes this one groups[1].
  Add(Report("{\"ssx[0].speed\": 1}", "1", 10, 10));
  // The same overrides in another order are the same variant: overrides never overlap.
  Add(Report("{\"window.name\": \"x\", \"ssx[0].speed\": 0.5}", "2", 4, 4));
  Add(Report("{\"ssx[0].speed\": 0.5, \"window.name\": \"x\"}", "3", 6, 6));
  const std::vector<GroupSummary> groups = summary_.Groups();
  ASSERT_EQ(groups.size(), 2u);
  EXPECT_EQ(groups[0].runs, 3u);
  EXPECT_EQ(groups[1].runs, 1u);
  const FigureSummary& throughput = groups[0].figures[1];
  // Fatal, because the numbers below mean nothing if position 1 holds another figure.
  ASSERT_EQ(throughput.name, "lines[in].throughput_per_minute");
  // 2, 4, 6: mean 4, s = 2, half-width t(0.975, 2) * 2 / sqrt(3) = 4.303 * 1.1547.
  EXPECT_EQ(throughput.interval.count, 3u);
  EXPECT_DOUBLE_EQ(throughput.interval.mean, 4.0);
  EXPECT_DOUBLE_EQ(throughput.interval.standardDeviation, 2.0);
  // The low end is about -0.97: the interval is not cut off at zero, though a throughput cannot be
  // negative.
  EXPECT_NEAR(throughput.interval.low, 4.0 - 4.968275, 1e-5);
  EXPECT_NEAR(throughput.interval.high, 4.0 + 4.968275, 1e-5);
  // One run: its value, no spread, no interval.
  EXPECT_DOUBLE_EQ(groups[1].figures[1].interval.mean, 10.0);
  EXPECT_TRUE(std::isnan(groups[1].figures[1].interval.standardDeviation));
  // The other group also has a run with seed 1; seeds count as repeated only within one group.
  EXPECT_TRUE(groups[0].repeatedSeeds.empty());
}

// Each added report departs from the base in one respect that must keep it apart, so six reports
// make six groups. The lengths given to replace are those of the searched texts, for example 13
// for "ticks": 6000 with its quotes; a changed default in Report() must be changed here too.
TEST_F(ReportSummaryTest, RunSettingsLayoutsAndVersionsSeparateGroups) {
  const std::string base = Report("{}", "1", 1, 1);
  Add(base);
  Add(std::string(base).replace(base.find("\"ticks\": 6000"), 13, "\"ticks\": 6001"));
  Add(std::string(base).replace(base.find("\"all_on\": true"), 14, "\"all_on\": false"));
  Add(std::string(base).replace(base.find("ab12"), 4, "cd34"));
  Add(std::string(base).replace(base.find("1.0.0.5"), 7, "1.0.0.6"));
  // The new seed alone would leave this run in the base's group; the setting that the other
  // reports lack separates it.
  Add(Report("{}", "2", 1, 1, ", \"warmup_seconds\": 60"));
  EXPECT_EQ(summary_.Groups().size(), 6u);
}

TEST_F(ReportSummaryTest, AValueMissingInARunCountsOnlyTheRunsThatHaveOneAndARepeatedSeedIsNamed) {
  Add(Report("{}", "1", 1, 1, ", \"wip\": {\"mean\": 2}"));
  Add(Report("{}", "2", 3, 1, ", \"wip\": {\"mean\": null}"));
  Add(Report("{}", "2", 5, 1, ", \"wip\": {\"mean\": 4}"));
  const GroupSummary group = summary_.Groups().at(0);
  // All three reports count as runs, the one with the null and the one with the repeated seed
  // included. The figure has its own count of values: 2 and 4, so 2 values with mean 3.
  EXPECT_EQ(group.runs, 3u);
  EXPECT_EQ(group.repeatedSeeds, std::vector<std::string>{"2"});
  // The last figure, because `extra` follows the lines in the report's text and figures keep that
  // order.
  const FigureSummary& wip = group.figures.back();
  ASSERT_EQ(wip.name, "wip.mean");
  EXPECT_EQ(wip.interval.count, 2u);
  EXPECT_DOUBLE_EQ(wip.interval.mean, 3.0);
}

TEST_F(ReportSummaryTest, JsonAndCsvCarryTheVariantAndEveryFigure) {
  // Once the C++ escapes are resolved, the override's value is the JSON string for a, "b": its
  // comma and quotes put both output formats to the test.
  Add(Report("{\"window.name\": \"a, \\\"b\\\"\"}", "1", 2, 2));
  Add(Report("{\"window.name\": \"a, \\\"b\\\"\"}", "2", 4, 4));
  Add(Report("{\"ssx[0].speed\": 2}", "1", 1, 1));
  const std::vector<GroupSummary> groups = summary_.Groups();

  const std::string json = FormatSummaryJson(groups);
  EXPECT_NE(json.find("\"overrides\": {\"window.name\": \"a, \\\"b\\\"\"}"), std::string::npos) << json;
  // The runs gave 2 and 4: mean 3, and sd = sqrt((1 + 1) / (2 - 1)) = 1.414, dividing by one less
  // than the number of runs.
  EXPECT_NE(json.find("\"lines[in].left\": {\"runs\": 2, \"mean\": 3, \"sd\": 1.4142135623730951, "),
            std::string::npos)
      << json;
  // One run: no spread, written as null.
  EXPECT_NE(json.find("\"lines[in].left\": {\"runs\": 1, \"mean\": 1, \"sd\": null, \"ci95_low\": null"),
            std::string::npos)
      << json;

  const std::string csv = FormatSummaryCsv(groups);
  const std::string header = csv.substr(0, csv.find('\n'));
  // One header serves all groups: the settings, then every override that occurs in some group in
  // the order first met, then the figure's columns. That is why window.name, from the first group,
  // stands before ssx[0].speed.
  EXPECT_EQ(header,
            "layout,layout_sha256,kelo_version,all_on,simulated_seconds,tick_ms,ticks,window.name,ssx[0].speed,"
            "figure,runs,mean,sd,ci95_low,ci95_high");
  // A text with a comma and quotes is one quoted cell; a group without an override has an
  // empty cell for it.
  EXPECT_NE(csv.find("\nplant,ab12,1.0.0.5,true,59.99,10,6000,\"a, \"\"b\"\"\",,lines[in].left,2,3,1.4142135623730951,"),
            std::string::npos)
      << csv;
  // The group of one run has an empty cell for window.name, and three more at the end where the
  // JSON has null: the spread and both ends of the interval.
  EXPECT_NE(csv.find("\nplant,ab12,1.0.0.5,true,59.99,10,6000,,2,lines[in].left,1,1,,,\n"), std::string::npos) << csv;
  // The header plus one row for each of the four figures in both groups, the last row ending in a
  // newline too.
  EXPECT_EQ(std::count(csv.begin(), csv.end(), '\n'), 1 + 2 * 4);
}

}  // namespace
}  // namespace kelo
