/*
 * Reports are collected in entries_, each with the place it sorts by beside the place it shows,
 * while error_ keeps the outcome. Finish sorts them and moves them out, so it comes after the last
 * report.
 */
#include "scene/DiagnosticReport.h"

#include <algorithm>
#include <utility>

namespace kelo {

void DiagnosticReport::ReportOrderedAt(DiagnosticKind kind, FilePosition where, FilePosition orderAt,
                                       const std::vector<std::string>& values) {
  const Severity severity = InfoOf(kind).severity;
  entries_.push_back({orderAt, {severity, where.line, where.column, DiagnosticText(kind, values), {}}});
  if (severity == Severity::kError && error_ == ConfigError::kNone) error_ = ConfigError::kMalformed;
}

void DiagnosticReport::ReportAtOption(DiagnosticKind kind, const std::string& option,
                                      const std::vector<std::string>& values) {
  ReportOrderedAt(kind, {}, {}, values);
  entries_.back().diagnostic.option = option;
}

void DiagnosticReport::ReportMissing() {
  Report(DiagnosticKind::kNoSuchFile, {});
  // Set after Report, which may have left kMalformed; later errors replace only kNone, so kMissing
  // stays.
  error_ = ConfigError::kMissing;
}

LayoutCheck DiagnosticReport::Finish() {
  // Stable, so reports with equal places keep the order they were made in.
  std::stable_sort(entries_.begin(), entries_.end(),
                   [](const Entry& a, const Entry& b) { return Before(a.orderAt, b.orderAt); });
  LayoutCheck check;
  check.error = error_;
  check.diagnostics.reserve(entries_.size());
  for (Entry& entry : entries_) check.diagnostics.push_back(std::move(entry.diagnostic));
  return check;
}

}  // namespace kelo
