/*
 * Reads a parsed layout document on behalf of key readers and turns what it finds wrong into
 * diagnostics. Reads start at the root and go down through Member and Element, each handing on a
 * CheckedValue that remembers how it was reached; Text, Number, Integer and Flag convert the
 * leaves. On the way, nodes_ collects the containers with the keys asked for, reachedOnPaths_ the
 * override values reached, and reported_ the values already complained about. The two closing
 * reports compare those records with the document, so they must run after the last read: a key not
 * yet asked for would count as unknown.
 */
#include "scene/CheckingAccess.h"

#include <algorithm>
#include <exception>
#include <limits>
#include <utility>

#include "scene/JsonScanner.h"
#include "scene/Utf8.h"

namespace kelo {

namespace {

// How many single-character edits turn a into b, letters compared without case.
size_t EditDistance(std::string_view a, std::string_view b) {
  // Folds ASCII letters only; characters are compared byte by byte, so one differing multi-byte
  // UTF-8 character can cost more than one edit.
  const auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
  // One row of the distance table is enough: before each pass row[j] is the distance from the
  // first i - 1 letters of a to the first j of b, and diagonal saves the entry the pass has just
  // overwritten. For "tme" and "time" the row starts as 0 1 2 3 4, becomes 1 0 1 2 3 after "t", 2
  // 1 1 1 2 after "m", and ends with 1 in its last place: one inserted letter.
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

// Quotes each key and separates them with commas: keys a and b give 'a', 'b'. An empty result so
// far marks the first key, which gets no comma.
std::string JoinKeys(const std::vector<std::string_view>& keys) {
  std::string joined;
  for (const std::string_view key : keys) {
    joined += joined.empty() ? "'" : ", '";
    joined += key;
    joined += "'";
  }
  return joined;
}

// What to tell about an unknown key: the known key it most likely misspells, or all of them.
// known is not empty.
std::pair<DiagnosticKind, std::string> SuggestKey(std::string_view unknown, const std::vector<std::string_view>& known) {
  std::string_view closest;
  size_t best = std::numeric_limits<size_t>::max();
  for (const std::string_view key : known) {
    const size_t distance = EditDistance(unknown, key);
    // Strictly less, so among equally close keys the one read first wins.
    if (distance < best) {
      best = distance;
      closest = key;
    }
  }
  // Distance 0 means the same letters in another case, since ReportUnknownKeys passes on only
  // names that match no read key exactly.
  if (best == 0) return {DiagnosticKind::kUnknownKeyCase, std::string(closest)};
  // Longer keys tolerate more edits: up to 8 letters the limit is 2, for 9 letters it is 3, for 12
  // it is 4. Beyond it a single suggestion would be a guess, so all the known keys are listed.
  if (best <= std::max<size_t>(2, closest.size() / 3)) return {DiagnosticKind::kUnknownKey, std::string(closest)};
  return {DiagnosticKind::kUnknownKeyUnlike, JoinKeys(known)};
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

// Keeps each key once, however often it is read, in the order of first reading. The view points at
// the caller's characters without copying them, so key must live as long as the access.
void NoteKeyRead(std::vector<std::string_view>& keysRead, const char* key) {
  if (std::find(keysRead.begin(), keysRead.end(), key) == keysRead.end()) keysRead.emplace_back(key);
}

}  // namespace

// root_ is initialised by Reached, which already uses sites_, reachedOnPaths_ and nodes_. Members
// are constructed in the order of their declaration, so root_ has to stay declared after them. A
// root that is a container becomes node 0.
CheckingAccess::CheckingAccess(const Json::Value& root, const SourceMap& map, size_t parserBase,
                               const OverrideSites& sites, DiagnosticReport& report)
    : map_(map), parserBase_(parserBase), sites_(sites), report_(report), root_(Reached(&root, Reach{})) {}

CheckedValue CheckingAccess::Member(const CheckedValue& object, const char* key) {
  if (object.value == nullptr || object.value->isNull()) return {};
  if (!object.value->isObject()) {
    Refuse(object, "an object");
    return {};
  }
  // Noted before the lookup, so a key that is read but not written still counts as known and can
  // be suggested for a misspelling. It also has to come before Reached, which may grow nodes_ and
  // move its elements.
  NoteKeyRead(nodes_[static_cast<size_t>(object.node)].keysRead, key);
  const Json::Value* child = object.value->find(key, key + std::char_traits<char>::length(key));
  if (child == nullptr) return {};
  return Reached(child, Reach{object.node, key, 0});
}

CheckedValue CheckingAccess::Element(const CheckedValue& list, Json::ArrayIndex index) {
  if (list.value == nullptr || list.value->isNull()) return {};
  if (!list.value->isArray()) {
    Refuse(list, "an array");
    return {};
  }
  return Reached(&cursor_.At(*list.value, index), Reach{list.node, nullptr, index});
}

Json::ArrayIndex CheckingAccess::Size(const CheckedValue& list) {
  if (list.value == nullptr) return 0;
  const Json::Value& value = *list.value;
  const Json::ArrayIndex size = value.size();
  // A string, number or boolean has size 0 in jsoncpp and so passes for an empty list, as does an
  // empty object; these get the warning. Null is taken as an empty list without one.
  if (!value.isNull() && !value.isArray() && !(value.isObject() && size > 0)) {
    WarnConverted(list, "an array", "no entries");
  }
  return size;
}

std::string CheckingAccess::Text(const CheckedValue& checked) {
  if (checked.value == nullptr) return {};
  const Json::Value& value = *checked.value;
  try {
    std::string text = value.asString();
    // jsoncpp also gives text for numbers and booleans, so these succeed with a warning; null
    // becomes an empty string silently. An array or object throws and is refused below.
    if (value.isNumeric() || value.isBool()) WarnConverted(checked, "a string", "\"" + text + "\"");
    return text;
  } catch (const std::exception&) {
    Refuse(checked, "a string");
    return {};
  }
}

double CheckingAccess::Number(const CheckedValue& checked) {
  if (checked.value == nullptr) return 0.0;
  const Json::Value& value = *checked.value;
  try {
    const double number = value.asDouble();
    // true and false convert to 1 and 0. A string throws even when it spells a number.
    if (value.isBool()) WarnConverted(checked, "a number", number != 0 ? "1" : "0");
    return number;
  } catch (const std::exception&) {
    Refuse(checked, "a number");
    return 0.0;
  }
}

int32_t CheckingAccess::Integer(const CheckedValue& checked) {
  if (checked.value == nullptr) return 0;
  const Json::Value& value = *checked.value;
  try {
    const int32_t number = value.asInt();
    // A fraction is cut off toward zero, so 2.5 reads as 2 with a warning, while 2.0 is integral
    // and reads as 2 without one.
    if (value.isBool() || (value.type() == Json::realValue && !value.isIntegral())) {
      WarnConverted(checked, "an integer", std::to_string(number));
    }
    return number;
  } catch (const std::exception&) {
    // asInt throws both for a wrong type and for a number outside 32 bits, such as 3000000000; a
    // numeric value here can only be the latter.
    if (value.isNumeric()) {
      RefuseOutOfRange(checked);
    } else {
      Refuse(checked, "an integer");
    }
    return 0;
  }
}

bool CheckingAccess::Flag(const CheckedValue& checked) {
  if (checked.value == nullptr) return false;
  const Json::Value& value = *checked.value;
  try {
    const bool flag = value.asBool();
    if (value.isNumeric()) WarnConverted(checked, "true or false", flag ? "true" : "false");
    return flag;
  } catch (const std::exception&) {
    Refuse(checked, "true or false");
    return false;
  }
}

void CheckingAccess::ReportUnknownKeys() {
  for (const Node& node : nodes_) {
    // An object nobody asked for a key has nothing to compare with: its members are left
    // unreported, and SuggestKey needs at least one known key.
    if (!node.value->isObject() || node.keysRead.empty()) continue;
    for (auto member = node.value->begin(); member != node.value->end(); ++member) {
      const char* nameEnd = nullptr;
      const char* nameStart = member.memberName(&nameEnd);
      const std::string_view name(nameStart, static_cast<size_t>(nameEnd - nameStart));
      if (std::find(node.keysRead.begin(), node.keysRead.end(), name) != node.keysRead.end()) continue;
      if (node.reach.parent < 0 && name == "$schema") continue;
      const auto [kind, suggestion] = SuggestKey(name, node.keysRead);
      const std::vector<std::string> values = {MemberPath(PathOf(node.reach), std::string(name)), suggestion};
      if (const LayoutOverride* owner = sites_.OwnerOf(*member)) {
        // A key an override names itself is an error of that override; one inside its value
        // is as unknown as in the file.
        if (!sites_.OnPath(*member)) report_.ReportAtOption(kind, OverrideOptionText(*owner), values);
        continue;
      }
      // The parser's offset belongs to the member's value, counted from parserBase_; the report is
      // placed at the key instead.
      const size_t at = KeyOffset(map_.Text(), parserBase_ + static_cast<size_t>((*member).getOffsetStart()));
      report_.Report(kind, map_.At(at), values);
    }
  }
}

bool CheckingAccess::ReportUnreadOverrides() {
  bool unread = false;
  for (const OverrideSites::Path& path : sites_.Paths()) {
    // The first value on the path that no read reached is where the override went astray;
    // everything after it lies inside that value and would only repeat the error.
    const auto first = std::find_if(path.values.begin(), path.values.end(),
                                    [this](const Json::Value* value) { return reachedOnPaths_.count(value) == 0; });
    if (first == path.values.end()) continue;
    unread = true;
    const size_t step = static_cast<size_t>(first - path.values.begin());
    // Step 0 hangs from the top-level value, which the path itself does not contain; any later
    // step hangs from the value before it, which was reached.
    const Json::Value* parent = step == 0 ? root_.value : path.values[step - 1];
    const auto node = std::find_if(nodes_.begin(), nodes_.end(), [parent](const Node& n) { return n.value == parent; });
    const std::string named = KeyPathOf(path.override->steps, step + 1);
    const KeyStep& key = path.override->steps[step];
    const std::string option = OverrideOptionText(*path.override);
    // No key can be suggested when the parent is a scalar and so has no node, when no key was read
    // from it, or when the step is a list entry rather than a key.
    if (node == nodes_.end() || node->keysRead.empty() || key.IsEntry()) {
      report_.ReportAtOption(DiagnosticKind::kOverrideUnknownKeyUnlike, option, {named, "none"});
      continue;
    }
    // Options have no diagnostic of their own for a difference in case only, so that one is
    // reported as an ordinary misspelling.
    const auto [kind, suggestion] = SuggestKey(key.key, node->keysRead);
    report_.ReportAtOption(
        kind == DiagnosticKind::kUnknownKeyUnlike ? DiagnosticKind::kOverrideUnknownKeyUnlike : DiagnosticKind::kOverrideUnknownKey,
        option, {named, suggestion});
  }
  return unread;
}

CheckedValue CheckingAccess::Reached(const Json::Value* value, const Reach& reach) {
  if (sites_.OnPath(*value)) reachedOnPaths_.insert(value);
  CheckedValue checked{value, -1, reach};
  if (value->isObject() || value->isArray()) {
    // Nodes are referred to by index, not by pointer, because push_back may move them. A container
    // is added after its parent, so a parent's index is smaller than its child's.
    checked.node = static_cast<int32_t>(nodes_.size());
    nodes_.push_back({value, reach, {}});
  }
  return checked;
}

// Builds the path from the top down by recursing to the parent first; parent -1 ends it with an
// empty path. An index is appended in brackets, a key through MemberPath.
std::string CheckingAccess::PathOf(const Reach& reach) const {
  if (reach.parent < 0) return "";
  const std::string parent = PathOf(nodes_[static_cast<size_t>(reach.parent)].reach);
  if (reach.key != nullptr) return MemberPath(parent, reach.key);
  return parent + "[" + std::to_string(reach.index) + "]";
}

std::string CheckingAccess::Describe(const Json::Value& value) const {
  if (value.isBool()) return value.asBool() ? "true" : "false";
  if (!value.isNumeric() && !value.isString()) return DescribeType(value.type());
  // A value set by an override is described from its option's text, where its offsets count.
  const LayoutOverride* owner = sites_.OwnerOf(value);
  const std::string& text = owner != nullptr ? owner->valueSource : map_.Text();
  const size_t base = owner != nullptr ? 0 : parserBase_;
  const size_t start = base + static_cast<size_t>(value.getOffsetStart());
  const size_t limit = base + static_cast<size_t>(value.getOffsetLimit());
  // Falls back to the converted value when the offsets do not mark out a stretch inside the text,
  // as substr throws for a start past the end.
  std::string written = limit > start && limit <= text.size() ? text.substr(start, limit - start) : value.asString();
  constexpr size_t kShown = 40;  // characters
  const size_t lineEnd = written.find_first_of("\r\n");
  bool shortened = lineEnd != std::string::npos;
  // Cut at the line's end before counting, so the limit of 40 applies to the first line only.
  // Without a line break lineEnd is npos and the whole text stays.
  written = written.substr(0, lineEnd);
  if (CountUtf8Characters(written) > kShown) {
    written.resize(Utf8PrefixLength(written, kShown));
    shortened = true;
  }
  if (shortened) written += "...";
  return DescribeType(value.type()) + " " + written;
}

FilePosition CheckingAccess::PlaceOf(const Json::Value& value) const {
  return map_.At(parserBase_ + static_cast<size_t>(value.getOffsetStart()));
}

void CheckingAccess::Refuse(const CheckedValue& checked, const char* expected) {
  if (!FirstReportOf(checked)) return;
  ReportAbout(DiagnosticKind::kWrongType, checked, {expected, Describe(*checked.value)});
}

void CheckingAccess::RefuseOutOfRange(const CheckedValue& checked) {
  if (!FirstReportOf(checked)) return;
  ReportAbout(DiagnosticKind::kIntegerOutOfRange, checked, {Describe(*checked.value)});
}

void CheckingAccess::WarnConverted(const CheckedValue& checked, const char* expected, const std::string& readAs) {
  if (!FirstReportOf(checked)) return;
  ReportAbout(DiagnosticKind::kConvertedValue, checked, {expected, Describe(*checked.value), readAs});
}

// A missing key is reported at its entry, without marking the entry as reported, so several
// missing keys of one entry each get their error. An entry that already has a diagnostic of its
// own gets none of these.
void CheckingAccess::RefuseValue(const CheckedValue& entry, const CheckedValue& value, const char* key) {
  if (value.value != nullptr) {
    if (FirstReportOf(value)) ReportAbout(DiagnosticKind::kNotAboveZero, value, {Describe(*value.value)});
  } else if (entry.value != nullptr && !reported_.contains(entry.value)) {
    ReportAbout(DiagnosticKind::kMissingAboveZero, entry, {key});
  }
}

// Asking also marks the value as reported, so call it only when a report follows. The null test
// comes first, which lets the callers dereference the value after a true result.
bool CheckingAccess::FirstReportOf(const CheckedValue& checked) {
  return checked.value != nullptr && reported_.insert(checked.value).second;
}

void CheckingAccess::ReportAt(DiagnosticKind kind, const Json::Value& value, const std::vector<std::string>& values) {
  if (const LayoutOverride* owner = sites_.OwnerOf(value)) {
    report_.ReportAtOption(kind, OverrideOptionText(*owner), values);
  } else {
    report_.Report(kind, PlaceOf(value), values);
  }
}

// The key path comes first in every text about a value.
void CheckingAccess::ReportAbout(DiagnosticKind kind, const CheckedValue& checked, std::vector<std::string> values) {
  values.insert(values.begin(), PathText(PathOf(checked.reach)));
  ReportAt(kind, *checked.value, values);
}

}  // namespace kelo
