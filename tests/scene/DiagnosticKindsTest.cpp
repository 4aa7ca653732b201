// The table of diagnostic kinds: sound in itself, and the documentation's list of diagnostics
// is exactly the table, kind for kind and severity for severity.
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "scene/Diagnostics.h"

namespace kelo {
namespace {

const std::filesystem::path kSourceDir = KELO_SOURCE_DIR;

// The numbers of the placeholders of a text, in order.
std::vector<int> Placeholders(std::string_view text) {
  std::vector<int> numbers;
  for (size_t i = 0; i + 1 < text.size(); ++i) {
    if (text[i] == '%' && std::isdigit(static_cast<unsigned char>(text[i + 1]))) numbers.push_back(text[i + 1] - '0');
  }
  return numbers;
}

TEST(DiagnosticKindsTest, EveryKindHasOneIdAndPlaceholdersFromZeroOn) {
  std::set<std::string_view> ids;
  for (const DiagnosticKindInfo& info : DiagnosticKinds()) {
    SCOPED_TRACE(std::string(info.id));
    EXPECT_EQ(&InfoOf(info.kind), &info);
    EXPECT_TRUE(ids.insert(info.id).second) << "the id is given twice";
    EXPECT_FALSE(info.id.empty());
    for (const char c : info.id) EXPECT_TRUE(std::islower(static_cast<unsigned char>(c)) || std::isdigit(c) || c == '-');
    const std::vector<int> numbers = Placeholders(info.text);
    const std::set<int> distinct(numbers.begin(), numbers.end());
    for (size_t n = 0; n < distinct.size(); ++n) EXPECT_TRUE(distinct.count(static_cast<int>(n))) << "%" << n << " is missing";
  }
}

TEST(DiagnosticKindsTest, TextsTakeTheirValuesInPlace) {
  EXPECT_EQ(DiagnosticText(DiagnosticKind::kWrongType, {"ssx[1]", "an object", "a number 7"}),
            "ssx[1]: expected an object, found a number 7");
  // A value may hold a '%' and a digit of its own: it is not read as a placeholder.
  EXPECT_EQ(DiagnosticText(DiagnosticKind::kSyntaxError, {"50%1 off"}), "50%1 off");
  // A placeholder without a value stays as it is written.
  EXPECT_EQ(DiagnosticText(DiagnosticKind::kMissingComma, {"Missing ','"}),
            "Missing ',' (is a ',' missing at the end of line %1?)");
}

// The kinds docs/layout.md lists under "Checking a layout": each bullet of its errors and its
// warnings starts with the ids it describes, "- `id`, `id`: what it means".
std::map<std::string, Severity> DocumentedKinds() {
  std::ifstream in(kSourceDir / "docs/layout.md");
  std::map<std::string, Severity> kinds;
  std::string line;
  bool inSection = false;
  Severity severity = Severity::kError;
  while (std::getline(in, line)) {
    if (line.starts_with("## ")) inSection = line == "## Checking a layout";
    if (!inSection) continue;
    if (line.starts_with("**Errors**")) severity = Severity::kError;
    if (line.starts_with("**Warnings**")) severity = Severity::kWarning;
    if (!line.starts_with("- `")) continue;
    for (size_t at = 2; at < line.size() && line[at] == '`';) {
      const size_t end = line.find('`', at + 1);
      if (end == std::string::npos) break;
      const std::string id = line.substr(at + 1, end - at - 1);
      EXPECT_TRUE(kinds.emplace(id, severity).second) << id << " is documented twice";
      at = line.compare(end + 1, 2, ", ") == 0 ? end + 3 : std::string::npos;
    }
  }
  return kinds;
}

TEST(DiagnosticKindsTest, TheDocumentationListsExactlyTheTable) {
  const std::map<std::string, Severity> documented = DocumentedKinds();
  ASSERT_FALSE(documented.empty()) << "no list of diagnostics found in docs/layout.md";
  for (const DiagnosticKindInfo& info : DiagnosticKinds()) {
    const auto found = documented.find(std::string(info.id));
    if (found == documented.end()) {
      ADD_FAILURE() << "the kind " << info.id << " is not documented";
    } else {
      EXPECT_EQ(found->second, info.severity) << info.id << " is documented as the other severity";
    }
  }
  for (const auto& [id, severity] : documented) {
    bool known = false;
    for (const DiagnosticKindInfo& info : DiagnosticKinds()) known = known || info.id == id;
    EXPECT_TRUE(known) << "the documented kind " << id << " is in no table";
  }
}

}  // namespace
}  // namespace kelo
