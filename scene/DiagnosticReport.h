#pragma once

// Collects the diagnostics of one check of a layout file. Each is reported by its kind with the
// values its text wants, at its place in the file; an error makes the file malformed.

#include <string>
#include <vector>

#include "scene/ConfigError.h"
#include "scene/Diagnostics.h"
#include "scene/LayoutCheck.h"
#include "scene/SourceMap.h"

namespace kelo {

class DiagnosticReport {
 public:
  void Report(DiagnosticKind kind, FilePosition where, const std::vector<std::string>& values = {}) {
    ReportOrderedAt(kind, where, where, values);
  }
  // A diagnostic that explains another is placed where it belongs but ordered at the place of
  // what it explains, so that it is read first.
  void ReportOrderedAt(DiagnosticKind kind, FilePosition where, FilePosition orderAt,
                       const std::vector<std::string>& values = {});
  // About a value set on the command line: placed at the option, and told before the file's
  // diagnostics, in the order of the options.
  void ReportAtOption(DiagnosticKind kind, const std::string& option, const std::vector<std::string>& values = {});
  // The file is not there at all: the one error that makes it missing rather than malformed.
  void ReportMissing();

  bool HasErrors() const { return error_ != ConfigError::kNone; }

  // The diagnostics in the order of their place in the file, whole-file diagnostics first.
  LayoutCheck Finish();

 private:
  struct Entry {
    FilePosition orderAt;
    Diagnostic diagnostic;
  };
  ConfigError error_ = ConfigError::kNone;
  std::vector<Entry> entries_;
};

}  // namespace kelo
