// JSON as jsoncpp's reader accepts it, token by token: what the parser lets pass without a word.
#include "scene/JsonScanner.h"

#include <algorithm>
#include <array>
#include <deque>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include <json/value.h>

#include "scene/Utf8.h"

namespace kelo {

namespace {

// The offset just past a comment that starts at i, or i when none starts there.
size_t SkipComment(const std::string& text, size_t i) {
  if (i + 1 >= text.size() || text[i] != '/') return i;
  if (text[i + 1] == '/') {
    const size_t end = text.find_first_of("\r\n", i);
    return end == std::string::npos ? text.size() : end;
  }
  if (text[i + 1] == '*') {
    const size_t end = text.find("*/", i + 2);
    return end == std::string::npos ? text.size() : end + 2;
  }
  return i;
}

// Just past the number, true, false or null that starts at i: at the next space, delimiter or
// slash (a comment may follow a value directly).
size_t ScalarEnd(const std::string& text, size_t i) {
  static constexpr auto kEnds = [] {
    std::array<bool, 256> ends{};
    for (const char c : std::string_view(" \t\r\n,:[]{}\"/")) ends[static_cast<unsigned char>(c)] = true;
    return ends;
  }();
  while (i < text.size() && !kEnds[static_cast<unsigned char>(text[i])]) ++i;
  return i;
}

// Just past the closing quote of the string that starts at i.
size_t StringEnd(const std::string& text, size_t i) {
  for (++i; i < text.size() && text[i] != '"'; ++i) {
    if (text[i] == '\\') ++i;
  }
  return std::min(i + 1, text.size());
}

// The character a one-letter escape stands for: \b \f \n \r \t, and the others ('"', '\\',
// '/') for themselves.
char EscapedCharacter(char escape) {
  constexpr std::string_view kLetters = "bfnrt";
  constexpr std::string_view kCharacters = "\b\f\n\r\t";
  const size_t at = kLetters.find(escape);
  return at == std::string_view::npos ? escape : kCharacters[at];
}

// The text of a JSON string as the parser decodes it, from the body between its quotes: the
// escapes \" \\ \/ \b \f \n \r \t, and \uXXXX, where a high surrogate takes the next \uXXXX as
// its second half, as jsoncpp does, and the code point is written as UTF-8. The body is one
// the parser accepted.
std::string DecodeJsonString(std::string_view body) {
  if (body.find('\\') == std::string_view::npos) return std::string(body);
  std::string out;
  out.reserve(body.size());
  const auto hex = [&](size_t at) {
    unsigned value = 0;
    for (size_t k = at; k < at + 4 && k < body.size(); ++k) {
      const char c = body[k];
      value = value * 16 + static_cast<unsigned>(c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10);
    }
    return value;
  };
  for (size_t i = 0; i < body.size(); ++i) {
    if (body[i] != '\\' || i + 1 >= body.size()) {
      out += body[i];
      continue;
    }
    const char escape = body[++i];
    if (escape != 'u') {
      out += EscapedCharacter(escape);
      continue;
    }
    unsigned codePoint = hex(i + 1);
    i += 4;
    if (codePoint >= 0xD800 && codePoint <= 0xDBFF && i + 6 < body.size() && body.substr(i + 1, 2) == "\\u") {
      codePoint = 0x10000 + ((codePoint & 0x3FF) << 10) + (hex(i + 3) & 0x3FF);
      i += 6;
    }
    AppendUtf8(codePoint, out);
  }
  return out;
}

// What the structural scan of a text finds that the parser lets pass.
struct ScanFinding {
  // kDuplicateKey, offset: the name of a member whose value a later one of the same name
  // replaces; kTrailingComma, offset: a comma after the last member or entry of a container.
  DiagnosticKind kind = DiagnosticKind::kDuplicateKey;
  size_t offset = 0;
  size_t countingValue = 0;  // kDuplicateKey: where the value that counts, the last one, starts
  std::string path;          // the duplicated key's path, or the container's
  bool inObject = false;     // kTrailingComma: after a member (true) or an entry (false)
};

// Follows the text the parser accepted, token by token, from base to the end of the top-level
// value, keeping the containers it is in and the names of the members read so far in each. An
// object's names are compared when it closes: pairwise when they are few, as in every object
// a layout has, after a sort when they are many; so a file costs about what its length does.
// Key paths are spelled only for what is found.
class StructureScanner {
 public:
  StructureScanner(const std::string& text, size_t base) : text_(text), base_(base) {}

  std::vector<ScanFinding> Scan() {
    for (size_t i = SkipSpaceAndComments(text_, base_); i < text_.size(); i = SkipSpaceAndComments(text_, i)) {
      i = Step(i);
      if (containers_.empty() && valueSeen_) break;  // the rest is not read by the parser
    }
    return std::move(findings_);
  }

 private:
  struct Member {
    std::string_view name;  // into the text, or into decodedNames_ when it has escapes
    size_t keyOffset;
    size_t valueOffset;
  };
  struct Container {
    bool isObject;
    size_t firstMember;       // its members are members_[firstMember, next container's or end)
    Json::ArrayIndex entries; // values begun in it, for an array
    bool expectingKey;        // in an object, before a member's name
    size_t lastComma;         // npos unless the last token in it was a comma
  };

  // One token from i; the offset after it.
  size_t Step(size_t i) {
    const char c = text_[i];
    if (c == '{' || c == '[') {
      BeginValue(i);
      containers_.push_back({c == '{', members_.size(), 0, c == '{', std::string::npos});
      return i + 1;
    }
    if (c == '}' || c == ']') {
      Close();
      return i + 1;
    }
    if (c == ',') {
      if (!containers_.empty()) {
        containers_.back().lastComma = i;
        containers_.back().expectingKey = containers_.back().isObject;
      }
      return i + 1;
    }
    if (c == ':') return i + 1;
    if (c == '"') {
      const size_t end = StringEnd(text_, i);
      if (!containers_.empty() && containers_.back().expectingKey) {
        Container& object = containers_.back();
        object.expectingKey = false;
        object.lastComma = std::string::npos;
        members_.push_back({KeyName(std::string_view(text_).substr(i + 1, end - i - 2)), i, std::string::npos});
      } else {
        BeginValue(i);
      }
      return end;
    }
    BeginValue(i);
    return ScalarEnd(text_, i);
  }

  // The name as the parser decodes it; most names have no escape and are their own text.
  std::string_view KeyName(std::string_view body) {
    if (body.find('\\') == std::string_view::npos) return body;
    return decodedNames_.emplace_back(DecodeJsonString(body));
  }

  // A value starts at i: the value of the last member read, or the next entry of an array.
  void BeginValue(size_t i) {
    valueSeen_ = true;
    if (containers_.empty()) return;
    Container& container = containers_.back();
    container.lastComma = std::string::npos;
    if (container.isObject) {
      if (members_.size() > container.firstMember) members_.back().valueOffset = i;
    } else {
      ++container.entries;
    }
  }

  void Close() {
    if (containers_.empty()) return;
    const Container& container = containers_.back();
    if (container.lastComma != std::string::npos) {
      findings_.push_back({DiagnosticKind::kTrailingComma, container.lastComma, 0, PathOfInnermost(), container.isObject});
    }
    if (container.isObject) FindDuplicates(container.firstMember);
    members_.resize(container.firstMember);
    containers_.pop_back();
  }

  // Members of the innermost object from first on with a name that a later member repeats:
  // compared pairwise in a small object, after a sort of the names in a large one.
  void FindDuplicates(size_t first) {
    const size_t count = members_.size() - first;
    if (count < 2) return;
    if (count <= kComparedPairwise) {
      FindDuplicatesPairwise(first);
      return;
    }
    order_.resize(count);
    for (size_t k = 0; k < count; ++k) order_[k] = first + k;
    std::sort(order_.begin(), order_.end(), [this](size_t a, size_t b) {
      return std::tie(members_[a].name, a) < std::tie(members_[b].name, b);
    });
    for (size_t run = 0; run < count;) {
      size_t runEnd = run + 1;
      while (runEnd < count && members_[order_[runEnd]].name == members_[order_[run]].name) ++runEnd;
      const Member& counting = members_[order_[runEnd - 1]];
      for (size_t k = run; k + 1 < runEnd; ++k) {
        const Member& ignored = members_[order_[k]];
        AddDuplicate(ignored, counting);
      }
      run = runEnd;
    }
  }

  void FindDuplicatesPairwise(size_t first) {
    for (size_t k = first; k < members_.size(); ++k) {
      size_t counting = k;
      for (size_t later = k + 1; later < members_.size(); ++later) {
        if (members_[later].name == members_[k].name) counting = later;
      }
      if (counting != k) AddDuplicate(members_[k], members_[counting]);
    }
  }

  void AddDuplicate(const Member& ignored, const Member& counting) {
    findings_.push_back({DiagnosticKind::kDuplicateKey, ignored.keyOffset, counting.valueOffset,
                         MemberPath(PathOfInnermost(), std::string(ignored.name)), true});
  }

  // The key path of the innermost container: each container was reached by the last member
  // read in the object around it, or as the last entry begun in the array around it.
  std::string PathOfInnermost() const {
    std::string path;
    for (size_t k = 0; k + 1 < containers_.size(); ++k) {
      const Container& outer = containers_[k];
      if (outer.isObject) {
        path = MemberPath(path, std::string(members_[containers_[k + 1].firstMember - 1].name));
      } else {
        path += '[';
        path += std::to_string(outer.entries - 1);
        path += ']';
      }
    }
    return path;
  }

  static constexpr size_t kComparedPairwise = 16;  // members; a layout's objects have at most 11

  const std::string& text_;
  size_t base_;
  std::vector<Container> containers_;
  std::vector<Member> members_;
  std::deque<std::string> decodedNames_;  // stable: members_ refer to them
  std::vector<size_t> order_;  // scratch for FindDuplicates
  std::vector<ScanFinding> findings_;
  bool valueSeen_ = false;
};

// "5:21": a place named inside a diagnostic's text.
std::string PlaceText(FilePosition where) { return std::to_string(where.line) + ":" + std::to_string(where.column); }

}  // namespace

size_t SkipSpaceAndComments(const std::string& text, size_t i) {
  for (;;) {
    while (i < text.size() && IsJsonSpace(text[i])) ++i;
    const size_t after = SkipComment(text, i);
    if (after == i) return i;
    i = after;
  }
}

size_t FindValueTooDeep(const std::string& text, size_t base, size_t nestingLimit) {
  std::vector<char> open;     // '[' or '{' for each container around i
  bool expectingKey = false;  // in an object, before a member's name
  for (size_t i = SkipSpaceAndComments(text, base); i < text.size(); i = SkipSpaceAndComments(text, i)) {
    const char c = text[i];
    if (c == ']' || c == '}') {
      if (!open.empty()) open.pop_back();
      expectingKey = false;
      ++i;
      continue;
    }
    if (c == ',' || c == ':') {
      expectingKey = c == ',' && !open.empty() && open.back() == '{';
      ++i;
      continue;
    }
    const bool isKey = expectingKey && c == '"';
    if (!isKey && open.size() + 1 > nestingLimit) return i;
    expectingKey = false;
    if (c == '[' || c == '{') {
      open.push_back(c);
      expectingKey = c == '{';
      ++i;
    } else if (c == '"') {
      i = StringEnd(text, i);
    } else {
      i = ScalarEnd(text, i);
      if (i < text.size() && text[i] == '/' && SkipComment(text, i) == i) ++i;
    }
  }
  return std::string::npos;
}

size_t KeyOffset(const std::string& text, size_t valueOffset) {
  size_t i = std::min(valueOffset, text.size());
  const auto backOverSpace = [&] {
    for (;;) {
      while (i > 0 && IsJsonSpace(text[i - 1])) --i;
      if (i < 4 || text[i - 1] != '/' || text[i - 2] != '*') return;
      const size_t open = text.rfind("/*", i - 3);
      if (open == std::string::npos) return;
      i = open;
    }
  };
  backOverSpace();
  if (i == 0 || text[i - 1] != ':') return valueOffset;
  --i;
  backOverSpace();
  if (i == 0 || text[i - 1] != '"') return valueOffset;
  // The closing quote is at i - 1; the opening one is the first quote before it that no odd
  // run of backslashes escapes.
  for (size_t quote = i - 1; quote-- > 0;) {
    if (text[quote] != '"') continue;
    size_t backslashes = 0;
    while (backslashes < quote && text[quote - 1 - backslashes] == '\\') ++backslashes;
    if (backslashes % 2 == 0) return quote;
  }
  return valueOffset;
}

void ReportStructure(const SourceMap& map, size_t base, DiagnosticReport& report) {
  for (const ScanFinding& finding : StructureScanner(map.Text(), base).Scan()) {
    const std::string path = PathText(finding.path);
    if (finding.kind == DiagnosticKind::kDuplicateKey) {
      report.Report(finding.kind, map.At(finding.offset), {path, PlaceText(map.At(finding.countingValue))});
    } else {
      report.Report(finding.kind, map.At(finding.offset), {path, finding.inObject ? "member" : "entry"});
    }
  }
}

std::string MemberPath(const std::string& parent, const std::string& key) {
  return parent.empty() ? key : parent + "." + key;
}

std::string PathText(const std::string& path) { return path.empty() ? "the top-level value" : path; }

}  // namespace kelo
