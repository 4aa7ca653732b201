// Checking a layout file: the same reading, decoding, parsing and key reads as the loading,
// each failure explained with the place in the file where an editor shows it.
#include "scene/LayoutCheck.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <exception>
#include <limits>
#include <string_view>
#include <system_error>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include <json/value.h>

#include "scene/LayoutReading.h"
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

// Places in the decoded text (what the parser was given) as an editor shows them in the file.
// Decoding keeps every line break, and the lines were joined with "\r\n" after the empty lines
// at the start of the file were dropped, so line n of the text is line n + dropped of the
// file. Columns count the characters of the decoded line, so a character of code page 936 is
// one column like any other; a byte-order mark is not shown by editors and not counted.
class SourceMap {
 public:
  SourceMap(const std::string& text, size_t droppedLeadingLines) : text_(text), dropped_(droppedLeadingLines) {
    lineStarts_.push_back(0);
    for (size_t i = 0; i < text.size(); ++i) {
      if (text[i] == '\n') lineStarts_.push_back(i + 1);
    }
    hasByteOrderMark_ = text.starts_with(kByteOrderMark);
  }

  FilePosition At(size_t offset) const {
    offset = std::min(offset, text_.size());
    const auto next = std::upper_bound(lineStarts_.begin(), lineStarts_.end(), offset);
    const size_t index = static_cast<size_t>(next - lineStarts_.begin()) - 1;
    const size_t start = lineStarts_[index];
    size_t column = 1 + CountCharacters(std::string_view(text_).substr(start, offset - start));
    if (index == 0 && hasByteOrderMark_ && offset >= kByteOrderMark.size()) --column;
    return {ToInt(index + 1 + dropped_), ToInt(column)};
  }

  const std::string& Text() const { return text_; }

 private:
  const std::string& text_;
  size_t dropped_ = 0;
  std::vector<size_t> lineStarts_;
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
      constexpr std::string_view kDelimiters = ",:[]{}\"/";
      while (i < text.size() && !IsJsonSpace(text[i]) && kDelimiters.find(text[i]) == std::string_view::npos) ++i;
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

std::string PathText(const std::string& path) { return path.empty() ? "the top-level value" : path; }

std::string MemberPath(const std::string& parent, const std::string& key) {
  return parent.empty() ? key : parent + "." + key;
}

// Collects the diagnostics of one check; an error makes the file malformed.
class Report {
 public:
  explicit Report(LayoutCheck& check) : check_(check) {}

  void Add(Severity severity, FilePosition where, std::string text) {
    check_.diagnostics.push_back({severity, where.line, where.column, std::move(text)});
    if (severity == Severity::kError && check_.error == ConfigError::kNone) check_.error = ConfigError::kMalformed;
  }
  void Error(FilePosition where, std::string text) { Add(Severity::kError, where, std::move(text)); }
  void Warning(FilePosition where, std::string text) { Add(Severity::kWarning, where, std::move(text)); }
  bool HasErrors() const { return check_.error != ConfigError::kNone; }

 private:
  LayoutCheck& check_;
};

// The check's access to the document: the same jsoncpp access and conversions as the
// loading, each in a try block. A refusal is noted once per value, as an error at the value's
// place with its key path, and the read goes on with null, which every later read accepts. A
// value jsoncpp converts although its JSON type is not the one the key wants is a warning.
// Every object the reads went into remembers the keys read from it: any other key in it is
// one that nothing reads.
class CheckingAccess {
 public:
  CheckingAccess(Json::Value& root, const SourceMap& map, size_t parserBase, Report& report)
      : map_(map), parserBase_(parserBase), report_(report) {
    Register(root, "");
  }

  Json::Value& Member(Json::Value& object, const char* key) {
    Node& node = NodeOf(object);
    if (std::find(node.keysRead.begin(), node.keysRead.end(), key) == node.keysRead.end()) {
      node.keysRead.emplace_back(key);
    }
    const std::string path = MemberPath(node.path, key);
    try {
      Json::Value& child = object[key];
      Register(child, path);
      return child;
    } catch (const std::exception&) {
      Refuse(object, "expected an object, found " + Describe(object));
      return StandIn(path);
    }
  }

  Json::Value& Element(Json::Value& list, Json::ArrayIndex index) {
    const std::string path = NodeOf(list).path + "[" + std::to_string(index) + "]";
    try {
      Json::Value& child = list[index];
      Register(child, path);
      return child;
    } catch (const std::exception&) {
      Refuse(list, "expected an array, found " + Describe(list));
      return StandIn(path);
    }
  }

  // An object with members is refused by Element; anything else that is no array reads as an
  // empty list, which is worth a word.
  Json::ArrayIndex Size(Json::Value& list) {
    const Json::ArrayIndex size = list.size();
    if (!list.isNull() && !list.isArray() && !(list.isObject() && size > 0)) {
      Warn(list, "expected an array, found " + Describe(list) + "; read as no entries");
    }
    return size;
  }

  std::string Text(Json::Value& value) {
    try {
      std::string text = value.asString();
      if (value.isNumeric() || value.isBool()) {
        Warn(value, "expected a string, found " + Describe(value) + "; read as \"" + text + "\"");
      }
      return text;
    } catch (const std::exception&) {
      Refuse(value, "expected a string, found " + Describe(value));
      return {};
    }
  }

  double Number(Json::Value& value) {
    try {
      const double number = value.asDouble();
      if (value.isBool()) {
        Warn(value, "expected a number, found " + Describe(value) + "; read as " + (number != 0 ? "1" : "0"));
      }
      return number;
    } catch (const std::exception&) {
      Refuse(value, "expected a number, found " + Describe(value));
      return 0.0;
    }
  }

  int32_t Integer(Json::Value& value) {
    try {
      const int32_t number = value.asInt();
      if (value.isBool() || (value.type() == Json::realValue && !value.isIntegral())) {
        Warn(value, "expected an integer, found " + Describe(value) + "; read as " + std::to_string(number));
      }
      return number;
    } catch (const std::exception&) {
      if (value.isNumeric()) {
        Refuse(value, "expected an integer from -2147483648 to 2147483647, found " + Describe(value));
      } else {
        Refuse(value, "expected an integer, found " + Describe(value));
      }
      return 0;
    }
  }

  bool Flag(Json::Value& value) {
    try {
      const bool flag = value.asBool();
      if (value.isNumeric()) {
        Warn(value, "expected true or false, found " + Describe(value) + "; read as " + (flag ? "true" : "false"));
      }
      return flag;
    } catch (const std::exception&) {
      Refuse(value, "expected true or false, found " + Describe(value));
      return false;
    }
  }

  // A warning for every member of an object the reads went into that no read asked for. At the
  // top level "$schema" is let be: it is how an editor is told where the layout's schema is.
  void ReportUnknownKeys() {
    for (const auto& [value, index] : order_) {
      const Node& node = nodes_[index];
      if (node.standIn || !value->isObject() || node.keysRead.empty()) continue;
      for (const std::string& name : value->getMemberNames()) {
        if (std::find(node.keysRead.begin(), node.keysRead.end(), name) != node.keysRead.end()) continue;
        if (node.path.empty() && name == "$schema") continue;
        const Json::Value& member = (*value)[name];
        const size_t at = KeyOffset(map_.Text(), parserBase_ + static_cast<size_t>(member.getOffsetStart()));
        report_.Warning(map_.At(at), MemberPath(node.path, name) + ": unknown key, ignored; " +
                                         SuggestKey(name, node.keysRead));
      }
    }
  }

 private:
  struct Node {
    std::string path;
    std::vector<std::string> keysRead;  // in the order of the reads
    bool reported = false;  // one diagnostic per value
    bool standIn = false;   // no value of the file: stands for what a refused read gave
  };

  Node& NodeOf(const Json::Value& value) { return nodes_[index_.at(&value)]; }

  void Register(const Json::Value& value, const std::string& path, bool standIn = false) {
    if (index_.contains(&value)) return;
    index_.emplace(&value, nodes_.size());
    order_.emplace_back(&value, nodes_.size());
    nodes_.push_back({path, {}, false, standIn});
  }

  Json::Value& StandIn(const std::string& path) {
    Json::Value& value = standIns_.emplace_back();
    Register(value, path, true);
    return value;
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

  void Note(Severity severity, const Json::Value& value, const std::string& text) {
    Node& node = NodeOf(value);
    if (node.reported || node.standIn) return;
    node.reported = true;
    report_.Add(severity, PlaceOf(value), PathText(node.path) + ": " + text);
  }
  void Refuse(const Json::Value& value, const std::string& text) { Note(Severity::kError, value, text); }
  void Warn(const Json::Value& value, const std::string& text) { Note(Severity::kWarning, value, text); }

  const SourceMap& map_;
  size_t parserBase_;
  Report& report_;
  std::vector<Node> nodes_;
  std::unordered_map<const Json::Value*, size_t> index_;       // value -> its node
  std::vector<std::pair<const Json::Value*, size_t>> order_;  // in the order of the reads
  std::deque<Json::Value> standIns_;                          // stable addresses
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

// The parser's first message, at the place it names.
void ReportSyntaxError(const std::string& errors, const SourceMap& map, size_t base, Report& report) {
  int line = 0;
  int column = 0;
  const size_t found = errors.find("* Line ");
  if (found == std::string::npos || std::sscanf(errors.c_str() + found, "* Line %d, Column %d", &line, &column) != 2) {
    report.Error({}, "not valid JSON");
    return;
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
  report.Error(map.At(offset), message);
}

// Anything but spaces and comments after the top-level value is never read.
void WarnTrailingText(const Json::Value& root, const SourceMap& map, size_t base, Report& report) {
  const std::string& text = map.Text();
  const size_t rest = SkipSpaceAndComments(text, base + static_cast<size_t>(root.getOffsetLimit()));
  if (rest >= text.size()) return;
  report.Warning(map.At(rest), "text after the top-level value is ignored");
}

std::string ListKey(LayoutList list) { return list == LayoutList::kLines ? "ssx" : "lk"; }

// A warning about an entry, placed at the value its key path leads to in the file, or at the
// nearest value above it that is there (a key that is not written reads as 0).
void PlaceEntryWarning(const EntryWarning& warning, const Json::Value& root, const SourceMap& map, size_t base,
                       Report& report) {
  const std::string listKey = ListKey(warning.list);
  std::string path = listKey + "[" + std::to_string(warning.index) + "]";
  const Json::Value* value = &root;
  const Json::Value* list = root.isObject() ? root.find(listKey.data(), listKey.data() + listKey.size()) : nullptr;
  if (list != nullptr && list->isArray() && warning.index < list->size()) {
    value = &(*list)[static_cast<Json::ArrayIndex>(warning.index)];
    size_t start = 0;
    while (!warning.key.empty() && start <= warning.key.size()) {
      const size_t dot = std::min(warning.key.find('.', start), warning.key.size());
      const std::string key = warning.key.substr(start, dot - start);
      const Json::Value* member = value->isObject() ? value->find(key.data(), key.data() + key.size()) : nullptr;
      if (member == nullptr) break;
      value = member;
      start = dot + 1;
    }
  }
  if (!warning.key.empty()) path += "." + warning.key;
  report.Warning(map.At(base + static_cast<size_t>(value->getOffsetStart())), path + ": " + warning.text);
}

// Reads every key the loading reads, in the loading's order: the view, the lines, the baskets.
void CheckDocument(const Json::Value& document, const SourceMap& map, size_t base,
                   const SceneWarningFinder& findSceneWarnings, Report& report) {
  if (document.isNull()) {
    report.Warning(map.At(base), "the top-level value: expected an object, found null; read as an empty layout");
  }
  Json::Value walked = document;  // the inserting reads add members; positions come from document
  CheckingAccess access(walked, map, base, report);
  layout::ReadViewSettings(access, walked);
  Scene scene;
  scene.lines = layout::ReadConveyorLines(access, walked);
  layout::LoadedBaskets baskets = layout::ReadBaskets(access, walked);
  access.ReportUnknownKeys();
  WarnTrailingText(document, map, base, report);
  if (report.HasErrors() || !findSceneWarnings) return;
  scene.baskets = std::move(baskets.baskets);
  scene.lastDrawn = std::move(baskets.lastDrawn);
  for (const EntryWarning& warning : findSceneWarnings(scene)) PlaceEntryWarning(warning, document, map, base, report);
}

// The file's bytes, or why there are none.
bool ReadFileBytes(const std::filesystem::path& path, std::string& bytes, LayoutCheck& check, Report& report) {
  switch (ReadRegularFile(path, bytes)) {
    case FileReadResult::kRead:
      return true;
    case FileReadResult::kMissing:
      check.error = ConfigError::kMissing;
      check.diagnostics.push_back({Severity::kError, 0, 0, "no such file"});
      return false;
    case FileReadResult::kUnreadable:
      report.Error({}, WhyUnreadable(path));
      return false;
  }
  return false;
}

// Parses as the program does; false, with the reason reported, when the text is not a document.
bool Parse(const SourceMap& map, size_t base, Json::Value& document, Report& report) {
  std::string errors;
  try {
    if (ParseConfigText(map.Text(), document, errors)) return true;
  } catch (const std::exception& failure) {
    // The reader throws when the nesting is deeper than its limit (or memory runs out).
    const size_t deep = FindValueTooDeep(map.Text(), base);
    if (deep == std::string::npos) {
      report.Error({}, std::string("the parser gave up: ") + failure.what());
    } else {
      report.Error(map.At(deep), "nested deeper than " + std::to_string(kNestingLimit) + " levels, the parser's limit");
    }
    return false;
  }
  ReportSyntaxError(errors, map, base, report);
  return false;
}

void CheckFile(const std::filesystem::path& path, const SceneWarningFinder& findSceneWarnings, LayoutCheck& check) {
  Report report(check);
  std::string bytes;
  if (!ReadFileBytes(path, bytes, check, report)) return;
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
  if (cut) report.Warning(map.At(text.size()), "a NUL byte: the text ends here, and the rest of the file is ignored");
  const size_t base = ParserBase(text);
  Json::Value document;
  if (!Parse(map, base, document, report)) return;
  CheckDocument(document, map, base, findSceneWarnings, report);
}

}  // namespace

LayoutCheck CheckLayout(const std::filesystem::path& path, const SceneWarningFinder& findSceneWarnings) {
  LayoutCheck check;
  try {
    CheckFile(path, findSceneWarnings, check);
  } catch (const std::exception& failure) {
    // Out of memory, most likely: the loading would fail on this file as well.
    if (check.error == ConfigError::kNone) check.error = ConfigError::kMalformed;
    check.diagnostics.push_back({Severity::kError, 0, 0, std::string("cannot be checked: ") + failure.what()});
  }
  // Whole-file diagnostics first, then in the order of their place in the file.
  std::stable_sort(check.diagnostics.begin(), check.diagnostics.end(), [](const Diagnostic& a, const Diagnostic& b) {
    return std::pair(a.line, a.column) < std::pair(b.line, b.column);
  });
  return check;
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
