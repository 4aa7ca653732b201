/*
 * Expands the list of kinds into a constant table whose row number is the kind's enum value, so a
 * lookup is a plain index. DiagnosticText fills a row's text with a report's values;
 * FormatDiagnostic puts the option or path, place and severity before the finished text.
 */
#include "scene/Diagnostics.h"

#include <array>
#include <cstddef>

namespace kelo {

namespace {

constexpr std::array kTable = {
#define KELO_DIAGNOSTIC(name, id, severity, text) \
  DiagnosticKindInfo{DiagnosticKind::name, id, Severity::severity, text},
#include "scene/DiagnosticKinds.def"
#undef KELO_DIAGNOSTIC
};

// The table is indexed by kind.
constexpr bool InKindOrder() {
  for (size_t i = 0; i < kTable.size(); ++i) {
    if (static_cast<size_t>(kTable[i].kind) != i) return false;
  }
  return true;
}
// A row out of place stops the build; InfoOf would otherwise return another kind's row.
static_assert(InKindOrder());

}  // namespace

std::span<const DiagnosticKindInfo> DiagnosticKinds() { return kTable; }

const DiagnosticKindInfo& InfoOf(DiagnosticKind kind) { return kTable[static_cast<size_t>(kind)]; }

std::string DiagnosticText(DiagnosticKind kind, const std::vector<std::string>& values) {
  const std::string_view text = InfoOf(kind).text;
  size_t length = text.size();
  for (const std::string& value : values) length += value.size();
  std::string out;
  out.reserve(length);
  size_t copied = 0;  // text before this offset is in out
  // Only the template is searched, so a '%' inside a value stays literal. "%0 repeats %1" with
  // {"a", "5:2"} gives "a repeats 5:2"; copied goes 0, 2, 13.
  for (size_t at = text.find('%'); at != std::string_view::npos; at = text.find('%', at + 1)) {
    const bool digit = at + 1 < text.size() && text[at + 1] >= '0' && text[at + 1] <= '9';
    // One digit is read: "%10" is %1 followed by "0". Without a digit the index is values.size(),
    // which the next test skips.
    const size_t index = digit ? static_cast<size_t>(text[at + 1] - '0') : values.size();
    if (index >= values.size()) continue;
    out.append(text.substr(copied, at - copied));
    out += values[index];
    copied = at + 2;
  }
  out.append(text.substr(copied));
  return out;
}

std::string FormatDiagnostic(const std::filesystem::path& path, const Diagnostic& diagnostic) {
  std::string out = (diagnostic.option.empty() ? path.string() : diagnostic.option) + ":";
  if (diagnostic.option.empty() && diagnostic.line > 0) {
    out += std::to_string(diagnostic.line) + ":";
    if (diagnostic.column > 0) out += std::to_string(diagnostic.column) + ":";
  }
  out += diagnostic.severity == Severity::kError ? " error: " : " warning: ";
  return out + diagnostic.text;
}

}  // namespace kelo
