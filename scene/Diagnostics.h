#pragma once

// The diagnostics of the layout check, as compilers have them: every kind is declared once, in
// scene/DiagnosticKinds.def, with its id, severity and text; the check reports by kind with the
// values the text wants, and FormatDiagnostic prints one as "file:line:column: error: text".

#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kelo {

enum class Severity {
  kError,    // the program reports the file as missing or malformed
  kWarning,  // the file loads, but likely not as meant
};

enum class DiagnosticKind {
#define KELO_DIAGNOSTIC(name, id, severity, text) name,
#include "scene/DiagnosticKinds.def"
#undef KELO_DIAGNOSTIC
};

// One row of the table.
struct DiagnosticKindInfo {
  DiagnosticKind kind;
  std::string_view id;    // as the documentation names the kind: "unknown-key"
  Severity severity;
  std::string_view text;  // with %0, %1, ... for the values of a report
};

// Every kind, in the order of the table.
std::span<const DiagnosticKindInfo> DiagnosticKinds();

const DiagnosticKindInfo& InfoOf(DiagnosticKind kind);

// The kind's text with each %n replaced by values[n]; a placeholder without a value stays.
std::string DiagnosticText(DiagnosticKind kind, const std::vector<std::string>& values);

struct Diagnostic {
  Severity severity = Severity::kError;
  int line = 0;    // 1-based line of the file; 0: the whole file
  int column = 0;  // 1-based, in characters of that line; 0: the whole line or file
  std::string text;  // UTF-8; starts with the key path ("ssx[2].speed: ...") when there is one
  // The command-line option the diagnostic is about ("--set ssx[2].speed=fast"), for a value
  // set there rather than written in the file; line and column are then 0.
  std::string option = {};
};

// One diagnostic as compilers print it: "path:line:column: error: text", or "path:line:" and
// "path:" when the column or the line is 0; "--set KEY=VALUE: error: text" for one about an
// option. No line break at the end.
std::string FormatDiagnostic(const std::filesystem::path& path, const Diagnostic& diagnostic);

}  // namespace kelo
