#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "cli/HeadlessRun.h"
#include "scene/LayoutOverrides.h"
#include "scene/Scene.h"

namespace kelo {

// The format of the report, raised whenever a field changes its meaning or goes, so that a
// summary never averages figures that are not the same figure.
inline constexpr int kReportVersion = 1;

// What a report says about the run it comes from, so that a directory of reports can be
// grouped without any other bookkeeping: which layout, changed how, run how.
struct RunIdentity {
  std::string layoutSha256;   // of the layout file's bytes, as sha256sum gives it
  LayoutOverrides overrides;  // --set, in the order given
  uint64_t seed = 1;          // --seed, of the random arrivals; named whether the layout has any or not
  bool allOn = false;         // --all-on
};

// The JSON report of a headless run over the scene as it ended. Numbers are written so that
// they read back to the same double; a value JSON cannot hold (NaN, infinity) is null.
std::string FormatReport(const RunRecord& record, const Scene& scene, const RunIdentity& identity = {});

// The CSV trace: its header, and the rows of one sample (every basket, in list order).
std::string TraceHeader();
void AppendTraceRows(double seconds, const Scene& scene, const RunRecord& record, std::string& out);

// Appends text as a JSON string, quotes included.
void AppendJsonString(std::string_view text, std::string& out);

// A JSON number: the shortest text that reads back to the same double; "null" when JSON has
// no such number.
std::string JsonNumber(double value);

}  // namespace kelo
