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
static_assert(InKindOrder());

}  // namespace

std::span<const DiagnosticKindInfo> DiagnosticKinds() { return kTable; }

const DiagnosticKindInfo& InfoOf(DiagnosticKind kind) { return kTable[static_cast<size_t>(kind)]; }

std::string DiagnosticText(DiagnosticKind kind, const std::vector<std::string>& values) {
  const std::string_view text = InfoOf(kind).text;
  std::string out;
  out.reserve(text.size() + 32);
  for (size_t i = 0; i < text.size(); ++i) {
    const bool placeholder = text[i] == '%' && i + 1 < text.size() && text[i + 1] >= '0' && text[i + 1] <= '9';
    const size_t index = placeholder ? static_cast<size_t>(text[i + 1] - '0') : 0;
    if (placeholder && index < values.size()) {
      out += values[index];
      ++i;
    } else {
      out += text[i];
    }
  }
  return out;
}

std::string FormatDiagnostic(const std::filesystem::path& path, const Diagnostic& diagnostic) {
  std::string out = path.string() + ":";
  if (diagnostic.line > 0) {
    out += std::to_string(diagnostic.line) + ":";
    if (diagnostic.column > 0) out += std::to_string(diagnostic.column) + ":";
  }
  out += diagnostic.severity == Severity::kError ? " error: " : " warning: ";
  return out + diagnostic.text;
}

}  // namespace kelo
