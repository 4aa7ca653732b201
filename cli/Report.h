#pragma once

#include <string>
#include <string_view>

#include "cli/HeadlessRun.h"
#include "scene/Scene.h"

namespace kelo {

// The JSON report of a headless run over the scene as it ended. Numbers are written so that
// they read back to the same double; a value JSON cannot hold (NaN, infinity) is null.
std::string FormatReport(const RunRecord& record, const Scene& scene);

// The CSV trace: its header, and the rows of one sample (every basket, in list order).
std::string TraceHeader();
void AppendTraceRows(double seconds, const Scene& scene, const RunRecord& record, std::string& out);

// Appends text as a JSON string, quotes included.
void AppendJsonString(std::string_view text, std::string& out);

// A JSON number: the shortest text that reads back to the same double; "null" when JSON has
// no such number.
std::string JsonNumber(double value);

}  // namespace kelo
