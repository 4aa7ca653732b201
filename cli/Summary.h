#pragma once

// Summaries of replicated runs: reports grouped by what made them (layout, version, overrides,
// run settings), every figure of a group with its mean and the 95 % confidence interval of the
// mean over the group's runs. Runs of one group differ only in their seed.
//
// Figures are found in the report, not listed here: every number of it, named by its path
// ("lines[filling].throughput_per_minute", "sinks[out].cycle_time.mean", "wip.max"), list
// entries by their name where each has a name of its own, else by their index. Left out: the
// per-basket list, the time series and the stuck baskets (records of one run, not figures),
// what only says how fast the machine was (wall_seconds, real_time_factor), the seed, and what
// defines the group.

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "study/Statistics.h"

namespace kelo {

// What makes a group: runs that agree in all of it are replications of one variant.
struct RunVariant {
  std::string layoutName;
  std::string layoutSha256;
  std::string keloVersion;
  std::vector<std::pair<std::string, std::string>> overrides;  // key path, value as JSON; by key path
  std::vector<std::pair<std::string, std::string>> settings;   // run settings (all_on, ticks, ...), as JSON
};

// One report as the summary takes it.
struct ReportFigures {
  RunVariant variant;
  std::optional<std::string> seed;  // as written; none in a report without one
  std::vector<std::pair<std::string, double>> figures;  // path, value; NaN where the report has null
};

// Reads a report's text. None, with the reason, for a text that is no report of this version.
std::optional<ReportFigures> ReadReportFigures(std::string_view text, std::string& reason);

struct FigureSummary {
  std::string name;
  MeanInterval interval;  // over the runs that have a value for the figure
};

struct GroupSummary {
  RunVariant variant;
  std::size_t runs = 0;
  std::vector<std::string> repeatedSeeds;  // seeds of more than one run: the same run counted again
  std::vector<FigureSummary> figures;      // in the order the group's first report gives them
};

// Collects reports and summarises them by group, groups in the order their first report came.
class ReportSummary {
 public:
  void Add(ReportFigures report);
  std::vector<GroupSummary> Groups() const;

 private:
  struct Group {
    RunVariant variant;
    std::size_t runs = 0;
    std::map<std::string, std::size_t> seeds;
    std::vector<std::string> figureOrder;
    std::map<std::string, std::vector<double>> values;  // finite values only
  };
  std::vector<Group> groups_;
  std::map<std::string, std::size_t> index_;  // variant key -> groups_
};

// The summary as JSON, one object; numbers read back to the very double, no value is null.
std::string FormatSummaryJson(const std::vector<GroupSummary>& groups);
// The summary as CSV: a header, then one row per group and figure, with a column per run
// setting and per override key of any group (empty where a group has none).
std::string FormatSummaryCsv(const std::vector<GroupSummary>& groups);

}  // namespace kelo
