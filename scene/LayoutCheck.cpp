// Checking a layout file: the same reading, decoding, parsing and key reads as the loading,
// each failure explained with the place in the file where an editor shows it.
#include "scene/LayoutCheck.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <exception>
#include <limits>
#include <optional>
#include <string_view>
#include <system_error>
#include <tuple>
#include <unordered_set>
#include <utility>

#include <json/value.h>

#include "scene/FlowReading.h"
#include "scene/LayoutReading.h"
#include "scene/Numeric.h"
#include "scene/Picture.h"
#include "platform/Platform.h"

namespace kelo {

namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
constexpr size_t kNestingLimit = 1000;  // the reader's default "stackLimit"

int ToInt(size_t value) { return value > static_cast<size_t>(INT_MAX) ? INT_MAX : static_cast<int>(value); }

// Characters of a well-formed UTF-8 text: every byte that is not a continuation byte.
size_t CountCharacters(std::string_view text) {
  return static_cast<size_t>(std::count_if(text.begin(), text.end(), [](char c) {
    return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  }));
}

bool IsJsonSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

struct FilePosition {
  int line = 0;
  int column = 0;
};

// Earlier in the file; the whole file (line 0) and a whole line (column 0) come first.
bool Before(FilePosition a, FilePosition b) { return std::pair(a.line, a.column) < std::pair(b.line, b.column); }

// Places in the decoded text (what the parser was given) as an editor shows them in the file.
// Decoding keeps every line break, and the lines were joined with "\r\n" after the empty lines
// at the start of the file were dropped, so line n of the text is line n + dropped of the
// file. Columns count the characters of the decoded line, so a character of code page 936 is
// one column like any other; a byte-order mark is not shown by editors and not counted.
//
// A place costs a search among the line starts and a count of at most one block of bytes: the
// characters before every block boundary are counted once, so that a file of one long line
// with thousands of diagnostics is not counted from the line's start for each of them.
class SourceMap {
 public:
  SourceMap(const std::string& text, size_t droppedLeadingLines) : text_(text), dropped_(droppedLeadingLines) {
    lineStarts_.push_back(0);
    for (size_t i = 0; i < text.size(); ++i) {
      if (text[i] == '\n') lineStarts_.push_back(i + 1);
    }
    CountBlocks();
    hasByteOrderMark_ = text.starts_with(kByteOrderMark);
  }

  FilePosition At(size_t offset) const {
    offset = std::min(offset, text_.size());
    const auto next = std::upper_bound(lineStarts_.begin(), lineStarts_.end(), offset);
    const size_t index = static_cast<size_t>(next - lineStarts_.begin()) - 1;
    size_t column = 1 + CharactersBefore(offset) - CharactersBefore(lineStarts_[index]);
    if (index == 0 && hasByteOrderMark_ && offset >= kByteOrderMark.size()) --column;
    return {ToInt(index + 1 + dropped_), ToInt(column)};
  }

  const std::string& Text() const { return text_; }

 private:
  static constexpr size_t kBlock = 4096;  // bytes

  void CountBlocks() {
    charactersBeforeBlock_.reserve(text_.size() / kBlock + 1);
    size_t characters = 0;
    for (size_t start = 0; start <= text_.size(); start += kBlock) {
      charactersBeforeBlock_.push_back(characters);
      characters += CountCharacters(std::string_view(text_).substr(start, kBlock));
    }
  }

  // Characters of the text before offset.
  size_t CharactersBefore(size_t offset) const {
    const size_t block = offset / kBlock;
    const size_t start = block * kBlock;
    return charactersBeforeBlock_[block] + CountCharacters(std::string_view(text_).substr(start, offset - start));
  }

  const std::string& text_;
  size_t dropped_ = 0;
  std::vector<size_t> lineStarts_;
  std::vector<size_t> charactersBeforeBlock_;  // entry k: characters of text_[0, k * kBlock)
  bool hasByteOrderMark_ = false;
};

// The parser counts its offsets and lines from the start of the text, or from just after a
// byte-order mark when it skips one; which of the two this jsoncpp does is asked once.
size_t ParserBase(const std::string& text) {
  static const bool skipsMark = [] {
    Json::Value probe;
    std::string ignored;
    return ParseConfigText(std::string(kByteOrderMark) + "7", probe, ignored) && probe.getOffsetStart() == 0;
  }();
  return skipsMark && text.starts_with(kByteOrderMark) ? kByteOrderMark.size() : 0;
}

// The parser's "Line L, Column C" back to an offset in the text, counting lines as the parser
// does: "\r\n", a lone "\r" and a lone "\n" each end a line, columns are bytes.
size_t ParserLocationOffset(const std::string& text, size_t base, int line, int column) {
  size_t lineStart = base;
  size_t i = base;
  for (int current = 1; current < line && i < text.size();) {
    const char c = text[i++];
    if (c == '\r' && i < text.size() && text[i] == '\n') ++i;
    if (c == '\r' || c == '\n') {
      lineStart = i;
      ++current;
    }
  }
  return std::min(text.size(), lineStart + static_cast<size_t>(std::max(column, 1)) - 1);
}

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

size_t SkipSpaceAndComments(const std::string& text, size_t i) {
  for (;;) {
    while (i < text.size() && IsJsonSpace(text[i])) ++i;
    const size_t after = SkipComment(text, i);
    if (after == i) return i;
    i = after;
  }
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

// Where the parser gave up on a nesting too deep: the first value that lies deeper than the
// limit, found by following brackets outside strings and comments; npos when none does.
size_t FindValueTooDeep(const std::string& text, size_t base) {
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
    if (!isKey && open.size() + 1 > kNestingLimit) return i;
    expectingKey = false;
    if (c == '[' || c == '{') {
      open.push_back(c);
      expectingKey = c == '{';
      ++i;
    } else if (c == '"') {
      for (++i; i < text.size() && text[i] != '"'; ++i) {
        if (text[i] == '\\') ++i;
      }
      ++i;
    } else {
      i = ScalarEnd(text, i);
      if (i < text.size() && text[i] == '/' && SkipComment(text, i) == i) ++i;
    }
  }
  return std::string::npos;
}

// The start of the name of the member whose value starts at valueOffset: back over spaces to
// the ':', back over spaces to the name's closing quote, back to its opening quote; block comments
// count as spaces. The value's own start when something else (a line comment) stands between.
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

std::string PathText(const std::string& path) { return path.empty() ? "the top-level value" : path; }

std::string MemberPath(const std::string& parent, const std::string& key) {
  return parent.empty() ? key : parent + "." + key;
}

// A code point as UTF-8, as the parser writes the code point of a \u escape.
void AppendUtf8(unsigned codePoint, std::string& out) {
  const auto byte = [&out](unsigned value) { out += static_cast<char>(value); };
  if (codePoint <= 0x7F) {
    byte(codePoint);
  } else if (codePoint <= 0x7FF) {
    byte(0xC0 | (codePoint >> 6));
    byte(0x80 | (codePoint & 0x3F));
  } else if (codePoint <= 0xFFFF) {
    byte(0xE0 | (codePoint >> 12));
    byte(0x80 | ((codePoint >> 6) & 0x3F));
    byte(0x80 | (codePoint & 0x3F));
  } else {
    byte(0xF0 | (codePoint >> 18));
    byte(0x80 | ((codePoint >> 12) & 0x3F));
    byte(0x80 | ((codePoint >> 6) & 0x3F));
    byte(0x80 | (codePoint & 0x3F));
  }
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
    switch (escape) {
      case 'b': out += '\b'; break;
      case 'f': out += '\f'; break;
      case 'n': out += '\n'; break;
      case 'r': out += '\r'; break;
      case 't': out += '\t'; break;
      case 'u': {
        unsigned codePoint = hex(i + 1);
        i += 4;
        if (codePoint >= 0xD800 && codePoint <= 0xDBFF && i + 6 < body.size() && body.substr(i + 1, 2) == "\\u") {
          codePoint = 0x10000 + ((codePoint & 0x3FF) << 10) + (hex(i + 3) & 0x3FF);
          i += 6;
        }
        AppendUtf8(codePoint, out);
        break;
      }
      default: out += escape; break;  // '"', '\\', '/'
    }
  }
  return out;
}

// What the structural scan of a text finds that the parser lets pass.
struct ScanFinding {
  enum class Kind {
    kDuplicateKey,   // offset: the name of a member whose value a later one of the same name replaces
    kTrailingComma,  // offset: a comma after the last member or entry of a container
  };
  Kind kind = Kind::kDuplicateKey;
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
      const size_t end = StringEnd(i);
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
      findings_.push_back({ScanFinding::Kind::kTrailingComma, container.lastComma, 0, PathOfInnermost(), container.isObject});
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
    findings_.push_back({ScanFinding::Kind::kDuplicateKey, ignored.keyOffset, counting.valueOffset,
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
        path += "[" + std::to_string(outer.entries - 1) + "]";
      }
    }
    return path;
  }

  // Just past the closing quote of the string that starts at i.
  size_t StringEnd(size_t i) const {
    for (++i; i < text_.size() && text_[i] != '"'; ++i) {
      if (text_[i] == '\\') ++i;
    }
    return std::min(i + 1, text_.size());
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

std::vector<ScanFinding> ScanStructure(const std::string& text, size_t base) { return StructureScanner(text, base).Scan(); }

// How many single-character edits turn a into b, letters compared without case.
size_t EditDistance(std::string_view a, std::string_view b) {
  const auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
  std::vector<size_t> row(b.size() + 1);
  for (size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    size_t diagonal = row[0];
    row[0] = i;
    for (size_t j = 1; j <= b.size(); ++j) {
      const size_t above = row[j];
      const size_t substitution = diagonal + (lower(a[i - 1]) == lower(b[j - 1]) ? 0 : 1);
      row[j] = std::min({above + 1, row[j - 1] + 1, substitution});
      diagonal = above;
    }
  }
  return row[b.size()];
}

std::string JoinKeys(const std::vector<std::string>& keys) {
  std::string joined;
  for (const std::string& key : keys) joined += (joined.empty() ? "'" : ", '") + key + "'";
  return joined;
}

// What to tell about an unknown key: the known key it most likely misspells, or all of them.
std::string SuggestKey(const std::string& unknown, const std::vector<std::string>& known) {
  const std::string* closest = nullptr;
  size_t best = std::numeric_limits<size_t>::max();
  for (const std::string& key : known) {
    const size_t distance = EditDistance(unknown, key);
    if (distance < best) {
      best = distance;
      closest = &key;
    }
  }
  if (closest == nullptr) return "nothing is read here";
  if (best == 0) return "did you mean '" + *closest + "'? (keys are case-sensitive)";
  if (best <= std::max<size_t>(2, closest->size() / 3)) return "did you mean '" + *closest + "'?";
  return "the keys read here are " + JoinKeys(known);
}

std::string DescribeType(Json::ValueType type) {
  switch (type) {
    case Json::nullValue:
      return "null";
    case Json::intValue:
    case Json::uintValue:
    case Json::realValue:
      return "a number";
    case Json::stringValue:
      return "a string";
    case Json::booleanValue:
      return "a boolean";
    case Json::arrayValue:
      return "an array";
    case Json::objectValue:
      return "an object";
  }
  return "a value";
}


// Collects the diagnostics of one check; an error makes the file malformed. They are given in
// the order of their place in the file, whole-file diagnostics first; a diagnostic that
// explains another is placed where it belongs but ordered at the place of what it explains,
// so that it is read first.
class Report {
 public:
  void Add(Severity severity, FilePosition where, std::string text) { AddOrderedAt(severity, where, where, std::move(text)); }
  void AddOrderedAt(Severity severity, FilePosition where, FilePosition orderAt, std::string text) {
    entries_.push_back({orderAt, {severity, where.line, where.column, std::move(text)}});
    if (severity == Severity::kError && error_ == ConfigError::kNone) error_ = ConfigError::kMalformed;
  }
  void Error(FilePosition where, std::string text) { Add(Severity::kError, where, std::move(text)); }
  void Warning(FilePosition where, std::string text) { Add(Severity::kWarning, where, std::move(text)); }
  // The file is not there at all.
  void Missing() {
    Add(Severity::kError, {}, "no such file");
    error_ = ConfigError::kMissing;
  }
  bool HasErrors() const { return error_ != ConfigError::kNone; }

  LayoutCheck Finish() {
    std::stable_sort(entries_.begin(), entries_.end(),
                     [](const Entry& a, const Entry& b) { return Before(a.orderAt, b.orderAt); });
    LayoutCheck check;
    check.error = error_;
    check.diagnostics.reserve(entries_.size());
    for (Entry& entry : entries_) check.diagnostics.push_back(std::move(entry.diagnostic));
    return check;
  }

 private:
  struct Entry {
    FilePosition orderAt;
    Diagnostic diagnostic;
  };
  ConfigError error_ = ConfigError::kNone;
  std::vector<Entry> entries_;
};

// How a value of the document was reached: from which container, by which key or index. Its
// key path is spelled from this only when a diagnostic names it.
struct Reach {
  int32_t parent = -1;         // node of the container it was read from; -1 for the top-level value
  const char* key = nullptr;   // the key it was read by; nullptr when read by index
  Json::ArrayIndex index = 0;  // the index it was read by
};

// A value as the check's reads hand it on: the value in the document, or none (a key that is
// not written, or what a refused read gives: null, which every later read accepts silently).
struct CheckedValue {
  const Json::Value* value = nullptr;  // nullptr: none
  int32_t node = -1;                   // the container's node, for an object or an array
  Reach reach;
};

// The check's access to the document: the same jsoncpp lookups and conversions as the
// loading, each in a try block, on the parsed document itself (it reads, and never inserts
// what is not written). A refusal is noted once per value, as an error at the value's place
// with its key path, and the read goes on with none. A value jsoncpp converts although its
// JSON type is not the one the key wants is a warning. Every object the reads went into
// remembers the keys read from it: any other key in it is one that nothing reads.
//
// The reads reach each container of the document once, so each gets one node, made when it is
// reached; scalars get none. Nothing is kept per scalar but the values already reported.
class CheckingAccess {
 public:
  using Value = CheckedValue;

  CheckingAccess(const Json::Value& root, const SourceMap& map, size_t parserBase, Report& report)
      : map_(map), parserBase_(parserBase), report_(report), root_(Reached(&root, Reach{})) {}

  CheckedValue Root() const { return root_; }

  CheckedValue Member(const CheckedValue& object, const char* key) {
    if (object.value == nullptr || object.value->isNull()) return {};
    if (!object.value->isObject()) {
      Refuse(object, "expected an object, found " + Describe(*object.value));
      return {};
    }
    NoteKeyRead(nodes_[static_cast<size_t>(object.node)], key);
    const Json::Value* child = object.value->find(key, key + std::char_traits<char>::length(key));
    if (child == nullptr) return {};
    return Reached(child, Reach{object.node, key, 0});
  }

  CheckedValue Element(const CheckedValue& list, Json::ArrayIndex index) {
    if (list.value == nullptr || list.value->isNull()) return {};
    if (!list.value->isArray()) {
      Refuse(list, "expected an array, found " + Describe(*list.value));
      return {};
    }
    return Reached(&ElementAt(*list.value, index), Reach{list.node, nullptr, index});
  }

  // An object with members is refused by Element; anything else that is no array reads as an
  // empty list, which is worth a word.
  Json::ArrayIndex Size(const CheckedValue& list) {
    if (list.value == nullptr) return 0;
    const Json::Value& value = *list.value;
    const Json::ArrayIndex size = value.size();
    if (!value.isNull() && !value.isArray() && !(value.isObject() && size > 0)) {
      Warn(list, "expected an array, found " + Describe(value) + "; read as no entries");
    }
    return size;
  }

  std::string Text(const CheckedValue& checked) {
    if (checked.value == nullptr) return {};
    const Json::Value& value = *checked.value;
    try {
      std::string text = value.asString();
      if (value.isNumeric() || value.isBool()) {
        Warn(checked, "expected a string, found " + Describe(value) + "; read as \"" + text + "\"");
      }
      return text;
    } catch (const std::exception&) {
      Refuse(checked, "expected a string, found " + Describe(value));
      return {};
    }
  }

  double Number(const CheckedValue& checked) {
    if (checked.value == nullptr) return 0.0;
    const Json::Value& value = *checked.value;
    try {
      const double number = value.asDouble();
      if (value.isBool()) {
        Warn(checked, "expected a number, found " + Describe(value) + "; read as " + (number != 0 ? "1" : "0"));
      }
      return number;
    } catch (const std::exception&) {
      Refuse(checked, "expected a number, found " + Describe(value));
      return 0.0;
    }
  }

  int32_t Integer(const CheckedValue& checked) {
    if (checked.value == nullptr) return 0;
    const Json::Value& value = *checked.value;
    try {
      const int32_t number = value.asInt();
      if (value.isBool() || (value.type() == Json::realValue && !value.isIntegral())) {
        Warn(checked, "expected an integer, found " + Describe(value) + "; read as " + std::to_string(number));
      }
      return number;
    } catch (const std::exception&) {
      if (value.isNumeric()) {
        Refuse(checked, "expected an integer from -2147483648 to 2147483647, found " + Describe(value));
      } else {
        Refuse(checked, "expected an integer, found " + Describe(value));
      }
      return 0;
    }
  }

  bool Flag(const CheckedValue& checked) {
    if (checked.value == nullptr) return false;
    const Json::Value& value = *checked.value;
    try {
      const bool flag = value.asBool();
      if (value.isNumeric()) {
        Warn(checked, "expected true or false, found " + Describe(value) + "; read as " + (flag ? "true" : "false"));
      }
      return flag;
    } catch (const std::exception&) {
      Refuse(checked, "expected true or false, found " + Describe(value));
      return false;
    }
  }

  // A value that converts but cannot be used: placed at the value, or at the entry when the key
  // is missing (it reads as 0).
  void RefuseValue(const CheckedValue& entry, const CheckedValue& value, const char* key, const std::string& text) {
    if (value.value != nullptr) {
      Refuse(value, text + ", found " + Describe(*value.value));
    } else {
      Refuse(entry, std::string(key) + " " + text + ", found nothing (a missing key reads as 0)");
    }
  }

  // A warning for every member of an object the reads went into that no read asked for. At the
  // top level "$schema" is let be: it is how an editor is told where the layout's schema is.
  void ReportUnknownKeys() {
    for (const Node& node : nodes_) {
      if (!node.value->isObject() || node.keysRead.empty()) continue;
      for (auto member = node.value->begin(); member != node.value->end(); ++member) {
        const char* nameEnd = nullptr;
        const char* nameStart = member.memberName(&nameEnd);
        const std::string_view name(nameStart, static_cast<size_t>(nameEnd - nameStart));
        if (std::find(node.keysRead.begin(), node.keysRead.end(), name) != node.keysRead.end()) continue;
        if (node.reach.parent < 0 && name == "$schema") continue;
        const size_t at = KeyOffset(map_.Text(), parserBase_ + static_cast<size_t>((*member).getOffsetStart()));
        const std::vector<std::string> known(node.keysRead.begin(), node.keysRead.end());
        report_.Warning(map_.At(at), MemberPath(PathOf(node.reach), std::string(name)) + ": unknown key, ignored; " +
                                         SuggestKey(std::string(name), known));
      }
    }
  }

 private:
  struct Node {
    const Json::Value* value;               // an object or an array of the document
    Reach reach;
    std::vector<std::string_view> keysRead;  // in the order of the reads; the keys are literals
  };

  // The element at index of an array. The readers go through a list in order, so the element
  // after the last one is where the cursor stands; any other is looked up.
  const Json::Value& ElementAt(const Json::Value& list, Json::ArrayIndex index) {
    if (cursorList_ != &list || index == 0) {
      cursorList_ = &list;
      cursor_ = list.begin();
    }
    if (cursor_ != list.end() && cursor_.index() == index) return *cursor_++;
    return list[index];
  }

  // The value as handed on, with a node of its own when it is a container.
  CheckedValue Reached(const Json::Value* value, const Reach& reach) {
    CheckedValue checked{value, -1, reach};
    if (value->isObject() || value->isArray()) {
      checked.node = static_cast<int32_t>(nodes_.size());
      nodes_.push_back({value, reach, {}});
    }
    return checked;
  }

  static void NoteKeyRead(Node& node, const char* key) {
    if (std::find(node.keysRead.begin(), node.keysRead.end(), key) == node.keysRead.end()) node.keysRead.emplace_back(key);
  }

  // "ssx[2].pause.time"; empty for the top-level value.
  std::string PathOf(const Reach& reach) const {
    if (reach.parent < 0) return "";
    const std::string parent = PathOf(nodes_[static_cast<size_t>(reach.parent)].reach);
    if (reach.key != nullptr) return MemberPath(parent, reach.key);
    return parent + "[" + std::to_string(reach.index) + "]";
  }

  // The value as written in the file: its own text for a number or a string (shortened, and
  // never past its line), its kind otherwise.
  std::string Describe(const Json::Value& value) const {
    if (value.isBool()) return value.asBool() ? "true" : "false";
    if (!value.isNumeric() && !value.isString()) return DescribeType(value.type());
    const std::string& text = map_.Text();
    const size_t start = parserBase_ + static_cast<size_t>(value.getOffsetStart());
    const size_t limit = parserBase_ + static_cast<size_t>(value.getOffsetLimit());
    std::string written = limit > start && limit <= text.size() ? text.substr(start, limit - start) : value.asString();
    constexpr size_t kShown = 40;
    const size_t lineEnd = written.find_first_of("\r\n");
    bool shortened = lineEnd != std::string::npos;
    written = written.substr(0, lineEnd);
    if (CountCharacters(written) > kShown) {
      size_t cut = 0;
      for (size_t characters = 0; cut < written.size(); ++cut) {
        if ((static_cast<unsigned char>(written[cut]) & 0xC0) != 0x80 && characters++ == kShown) break;
      }
      written.resize(cut);
      shortened = true;
    }
    if (shortened) written += "...";
    return DescribeType(value.type()) + " " + written;
  }

  FilePosition PlaceOf(const Json::Value& value) const {
    return map_.At(parserBase_ + static_cast<size_t>(value.getOffsetStart()));
  }

  void Note(Severity severity, const CheckedValue& checked, const std::string& text) {
    if (checked.value == nullptr || !reported_.insert(checked.value).second) return;
    report_.Add(severity, PlaceOf(*checked.value), PathText(PathOf(checked.reach)) + ": " + text);
  }
  void Refuse(const CheckedValue& checked, const std::string& text) { Note(Severity::kError, checked, text); }
  void Warn(const CheckedValue& checked, const std::string& text) { Note(Severity::kWarning, checked, text); }

  const SourceMap& map_;
  size_t parserBase_;
  Report& report_;
  std::vector<Node> nodes_;                            // in the order the reads reached them
  std::unordered_set<const Json::Value*> reported_;    // one diagnostic per value
  const Json::Value* cursorList_ = nullptr;            // the list ElementAt went through last
  Json::Value::const_iterator cursor_;                 // the element after the last one it gave
  CheckedValue root_;
};

// "is a directory", "cannot be read", ...: why a file that exists gave no text.
std::string WhyUnreadable(const std::filesystem::path& path) {
  std::error_code error;
  const std::filesystem::file_status status = std::filesystem::status(path, error);
  if (std::filesystem::is_directory(status)) return "is a directory, not a file";
  if (!error && !std::filesystem::is_regular_file(status)) {
    return "is not a regular file (a FIFO, a device or a socket)";
  }
  return "cannot be read (no permission, or a read error)";
}

// The first non-UTF-8 byte, placed on its line: its column is that of the code page 936
// character it belongs to, the last one of the line decoded up to and including the byte.
void WarnNotUtf8(const std::string& joined, size_t droppedLeadingLines, size_t bad, Report& report) {
  const size_t lineStart = bad == 0 ? 0 : joined.rfind('\n', bad - 1) + 1;  // npos + 1 is 0
  const std::string_view before = std::string_view(joined).substr(0, bad);
  const size_t lineIndex = static_cast<size_t>(std::count(before.begin(), before.end(), '\n'));
  const std::string decoded = Cp936ToUtf8(std::string_view(joined).substr(lineStart, bad - lineStart + 1));
  char byte[8];
  std::snprintf(byte, sizeof byte, "0x%02X", static_cast<unsigned char>(joined[bad]));
  report.Warning({ToInt(lineIndex + 1 + droppedLeadingLines), ToInt(CountCharacters(decoded))},
                 std::string("not valid UTF-8 (byte ") + byte + "); the whole file was read as code page 936 (GBK)");
}

// What the parser refused, and where.
struct SyntaxError {
  FilePosition where;
  std::string message;
};

// The parser's first message, at the place it names.
SyntaxError DescribeSyntaxError(const std::string& errors, const SourceMap& map, size_t base) {
  int line = 0;
  int column = 0;
  const size_t found = errors.find("* Line ");
  if (found == std::string::npos || std::sscanf(errors.c_str() + found, "* Line %d, Column %d", &line, &column) != 2) {
    return {{}, "not valid JSON"};
  }
  // The message stands on the line after the place, indented.
  std::string message = "not valid JSON";
  if (const size_t lineEnd = errors.find('\n', found); lineEnd != std::string::npos) {
    const size_t start = errors.find_first_not_of(' ', lineEnd + 1);
    if (start != std::string::npos) message = errors.substr(start, errors.find('\n', start) - start);
  }
  const std::string& text = map.Text();
  const size_t offset = ParserLocationOffset(text, base, line, column);
  // The parser stops at the token after a missing comma; the comma belongs after the value
  // before it, which is often on an earlier line.
  if (message.starts_with("Missing ','")) {
    size_t before = offset;
    while (before > base && IsJsonSpace(text[before - 1])) --before;
    const FilePosition previous = map.At(before == base ? base : before - 1);
    const FilePosition here = map.At(offset);
    if (before > base && previous.line < here.line) {
      message += " (is a ',' missing at the end of line " + std::to_string(previous.line) + "?)";
    }
  }
  return {map.At(offset), message};
}

// Anything but spaces and comments after the top-level value is never read.
void WarnTrailingText(const Json::Value& root, const SourceMap& map, size_t base, Report& report) {
  const std::string& text = map.Text();
  const size_t rest = SkipSpaceAndComments(text, base + static_cast<size_t>(root.getOffsetLimit()));
  if (rest >= text.size()) return;
  report.Warning(map.At(rest), "text after the top-level value is ignored");
}

// "5:21": a place named inside a diagnostic's text.
std::string PlaceText(FilePosition where) { return std::to_string(where.line) + ":" + std::to_string(where.column); }

// What the parser lets pass without a word: a key given twice, of which the later value
// silently replaces the earlier, and a comma after the last member or entry.
void WarnAboutStructure(const SourceMap& map, size_t base, Report& report) {
  for (const ScanFinding& finding : ScanStructure(map.Text(), base)) {
    const std::string path = PathText(finding.path);
    switch (finding.kind) {
      case ScanFinding::Kind::kDuplicateKey:
        report.Warning(map.At(finding.offset), path + ": the key is given again; only the value at " +
                                                   PlaceText(map.At(finding.countingValue)) +
                                                   " counts, and this one is ignored");
        break;
      case ScanFinding::Kind::kTrailingComma:
        report.Warning(map.At(finding.offset),
                       path + ": a comma after the last " + (finding.inObject ? "member" : "entry") +
                           "; Kelo reads past it, but JSON has none there, so editors and schema validators "
                           "reject the file");
        break;
    }
  }
}

std::string ListKey(LayoutList list) {
  switch (list) {
    case LayoutList::kLines: return "ssx";
    case LayoutList::kBaskets: return "lk";
    case LayoutList::kSources: return "sources";
    case LayoutList::kSinks: return "sinks";
  }
  return "";
}

// The value a dotted key path ("pause.position") leads to from `from`, or the last value on
// the way that is written: a key that is not written reads as 0, and a warning about it goes
// to what is there.
const Json::Value& DeepestWritten(const Json::Value& from, std::string_view keyPath) {
  const Json::Value* value = &from;
  size_t start = 0;
  while (!keyPath.empty() && start <= keyPath.size()) {
    const size_t dot = std::min(keyPath.find('.', start), keyPath.size());
    const std::string_view key = keyPath.substr(start, dot - start);
    const Json::Value* member = value->isObject() ? value->find(key.data(), key.data() + key.size()) : nullptr;
    if (member == nullptr) break;
    value = member;
    start = dot + 1;
  }
  return *value;
}

// A warning about an entry, placed at the value its key path leads to in the file, or at the
// nearest value above it that is there.
void PlaceEntryWarning(const EntryWarning& warning, const Json::Value& root, const SourceMap& map, size_t base,
                       Report& report) {
  const std::string listKey = ListKey(warning.list);
  std::string path = listKey + "[" + std::to_string(warning.index) + "]";
  const Json::Value* value = &root;
  const Json::Value* list = root.isObject() ? root.find(listKey.data(), listKey.data() + listKey.size()) : nullptr;
  if (list != nullptr && list->isArray() && warning.index < list->size()) {
    value = &DeepestWritten((*list)[static_cast<Json::ArrayIndex>(warning.index)], warning.key);
  }
  if (!warning.key.empty()) path += "." + warning.key;
  report.Warning(map.At(base + static_cast<size_t>(value->getOffsetStart())), path + ": " + warning.text);
}

// A view whose area gives no picture, or one too large to draw whole: the window shows no
// scene, or --snapshot refuses it. Placed at the area, or at what is written of the way to it.
void WarnUndrawablePicture(const layout::LoadedView& loaded, const Json::Value& document, const SourceMap& map,
                           size_t base, Report& report) {
  ViewSettings view;  // the program's scale
  view.area = loaded.area;
  const std::string reason = UndrawablePictureReason(view);
  if (reason.empty()) return;
  const std::string consequence = FitOf(PictureSizeOf(view)) == PictureFit::kEmpty
                                      ? "the window shows no scene"
                                      : "the window shows it in parts, but --snapshot cannot draw it";
  const Json::Value& area = DeepestWritten(document, "window.area");
  report.Warning(map.At(base + static_cast<size_t>(area.getOffsetStart())), "window.area: " + reason + "; " + consequence);
}

// Sizes that cannot be meant: an edge, or a frame's extent, below zero.
std::vector<EntryWarning> FindNegativeSizes(const Scene& scene) {
  std::vector<EntryWarning> warnings;
  for (size_t i = 0; i < scene.lines.size(); ++i) {
    const Point3& size = scene.lines[i].size;
    for (const auto& [key, extent] : {std::pair{"size.x", size.x}, std::pair{"size.y", size.y}}) {
      if (!(extent < 0)) continue;
      warnings.push_back({LayoutList::kLines, i, key,
                          "the frame's extent is negative (" + ShortestNumberText(extent) +
                              "), so no click inside it switches the line; the frame reaches right and down from "
                              "position"});
    }
  }
  for (size_t i = 0; i < scene.baskets.size(); ++i) {
    const double size = scene.baskets[i].size;
    if (!(size < 0)) continue;
    warnings.push_back({LayoutList::kBaskets, i, "size",
                        "the basket's edge is negative (" + ShortestNumberText(size) + "); did you mean " +
                            ShortestNumberText(-size) + "?"});
  }
  return warnings;
}

// Warnings about the layout as it loads, once the file has no error: the view, the sizes, and
// what the motion rules find (findSceneWarnings, when there is one).
void WarnAboutLoadedLayout(const Scene& scene, const layout::LoadedView& view, const Json::Value& document,
                           const SourceMap& map, size_t base, const SceneWarningFinder& findSceneWarnings,
                           Report& report) {
  WarnUndrawablePicture(view, document, map, base, report);
  for (const EntryWarning& warning : FindNegativeSizes(scene)) PlaceEntryWarning(warning, document, map, base, report);
  if (!findSceneWarnings) return;
  for (const EntryWarning& warning : findSceneWarnings(scene)) PlaceEntryWarning(warning, document, map, base, report);
}

// Reads every key the loading reads, in the loading's order: the view, the lines, the baskets.
void CheckDocument(const Json::Value& document, const SourceMap& map, size_t base,
                   const SceneWarningFinder& findSceneWarnings, Report& report) {
  if (document.isNull()) {
    report.Warning(map.At(base), "the top-level value: expected an object, found null; read as an empty layout");
  }
  CheckingAccess access(document, map, base, report);
  const layout::LoadedView view = layout::ReadViewSettings(access, access.Root());
  Scene scene;
  scene.lines = layout::ReadConveyorLines(access, access.Root());
  layout::LoadedBaskets baskets = layout::ReadBaskets(access, access.Root());
  layout::LoadedFlow flow = layout::ReadFlow(access, access.Root());
  access.ReportUnknownKeys();
  WarnTrailingText(document, map, base, report);
  WarnAboutStructure(map, base, report);
  if (report.HasErrors()) return;
  scene.baskets = std::move(baskets.baskets);
  scene.lastDrawn = std::move(baskets.lastDrawn);
  scene.sources = std::move(flow.sources);
  scene.sinks = std::move(flow.sinks);
  WarnAboutLoadedLayout(scene, view, document, map, base, findSceneWarnings, report);
}

// The file's bytes, or why there are none.
bool ReadFileBytes(const std::filesystem::path& path, std::string& bytes, Report& report) {
  switch (ReadRegularFile(path, bytes)) {
    case FileReadResult::kRead:
      return true;
    case FileReadResult::kMissing:
      report.Missing();
      return false;
    case FileReadResult::kUnreadable:
      report.Error({}, WhyUnreadable(path));
      return false;
  }
  return false;
}

// Parses as the program does; the parser's refusal, placed, when the text is not a document.
std::optional<SyntaxError> Parse(const SourceMap& map, size_t base, Json::Value& document) {
  std::string errors;
  try {
    if (ParseConfigText(map.Text(), document, errors)) return std::nullopt;
  } catch (const std::exception& failure) {
    // The reader throws when the nesting is deeper than its limit (or memory runs out).
    const size_t deep = FindValueTooDeep(map.Text(), base);
    if (deep == std::string::npos) return SyntaxError{{}, std::string("the parser gave up: ") + failure.what()};
    return SyntaxError{map.At(deep), "nested deeper than " + std::to_string(kNestingLimit) + " levels, the parser's limit"};
  }
  return DescribeSyntaxError(errors, map, base);
}

// The text ends at a NUL byte. When the parser then refuses the text, this is most likely why,
// so it is told before the parser's message, whose place may come first in the file.
void WarnNulByte(const SourceMap& map, const std::optional<SyntaxError>& refused, Report& report) {
  const FilePosition where = map.At(map.Text().size());
  const FilePosition orderAt = refused && Before(refused->where, where) ? refused->where : where;
  report.AddOrderedAt(Severity::kWarning, where, orderAt,
                      "a NUL byte: the text ends here, and the rest of the file is ignored");
}

void CheckFile(const std::filesystem::path& path, const SceneWarningFinder& findSceneWarnings, Report& report) {
  std::string bytes;
  if (!ReadFileBytes(path, bytes, report)) return;
  const bool cut = CutAtFirstNul(bytes);
  size_t dropped = 0;
  const std::string joined = JoinTextLines(bytes, dropped);
  if (joined.empty()) {
    report.Error({}, "the file is empty; a layout is one JSON object");
    return;
  }
  if (const size_t bad = FirstInvalidUtf8Byte(joined); bad != std::string::npos) {
    WarnNotUtf8(joined, dropped, bad, report);
  }
  const std::string text = DecodeConfigText(joined);
  const SourceMap map(text, dropped);
  const size_t base = ParserBase(text);
  Json::Value document;
  const std::optional<SyntaxError> refused = Parse(map, base, document);
  if (cut) WarnNulByte(map, refused, report);
  if (refused) {
    report.Error(refused->where, refused->message);
    return;
  }
  CheckDocument(document, map, base, findSceneWarnings, report);
}

}  // namespace

LayoutCheck CheckLayout(const std::filesystem::path& path, const SceneWarningFinder& findSceneWarnings) {
  Report report;
  try {
    CheckFile(path, findSceneWarnings, report);
  } catch (const std::exception& failure) {
    // Out of memory, most likely: the loading would fail on this file as well.
    report.Error({}, std::string("cannot be checked: ") + failure.what());
  }
  return report.Finish();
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
