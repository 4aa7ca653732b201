/*
 * Turns key=value options into edits of a parsed JSON layout and remembers which values came from
 * which option. ParseLayoutOverride splits an option into key steps and a value, kept both as
 * source text and in a canonical spelling. ApplyLayoutOverrides then tests each override against
 * the root as the earlier ones left it, and either changes the root or records a refusal.
 * OverrideSites must be built after that, from the same root, overrides and refusals. It walks the
 * paths again and maps value addresses to their override, so the root must neither move nor change
 * while it is in use.
 */
#include "scene/LayoutOverrides.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <exception>
#include <memory>

#include <json/reader.h>

#include "scene/AppliedOverrides.h"
#include "scene/JsonScanner.h"
#include "scene/Numeric.h"

namespace kelo {

namespace {

// Index of a list entry: small enough for any list a layout can hold.
constexpr uint32_t kLargestIndex = 0x7FFFFFFF;

// JSON as it is written, nothing more: no comments, no trailing commas, no key given twice, and
// nothing after the value, so that a value means the same to every JSON reader.
bool ParseStrictJson(const std::string& text, Json::Value& value, std::string& errors) {
  Json::CharReaderBuilder builder;
  builder["allowComments"] = false;
  builder["allowTrailingCommas"] = false;
  builder["allowSingleQuotes"] = false;
  builder["allowSpecialFloats"] = false;
  builder["allowNumericKeys"] = false;
  builder["allowDroppedNullPlaceholders"] = false;
  // Without this, "1,5" would be read as the number 1. Now the parse fails and ParseLayoutOverride
  // keeps the text as the string "1,5".
  builder["failIfExtra"] = true;
  builder["rejectDupKeys"] = true;
  // A strict root would have to be an object or array, and a plain value such as 0.5 would be
  // refused.
  builder["strictRoot"] = false;
  const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  // The reader throws instead of returning false when the nesting passes its stack limit, so both
  // kinds of failure are brought to the same result here.
  try {
    return reader->parse(text.data(), text.data() + text.size(), &value, &errors);
  } catch (const std::exception& failure) {
    errors = failure.what();
    return false;
  }
}

void AppendJsonString(std::string_view text, std::string& out) {
  out += '"';
  for (const char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (static_cast<unsigned char>(c) < 0x20) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned>(c));
      out += escaped;
    } else {
      out += c;
    }
  }
  out += '"';
}

// The value in one form whatever its spelling: shortest numbers ("1e-3" and "0.001" alike),
// no spaces, members in the parser's order. False for a number that is not finite.
bool AppendCanonicalJson(const Json::Value& value, std::string& out) {
  // Appends while it recurses, so after a false result out holds a partial text that the caller
  // must discard.
  switch (value.type()) {
    case Json::nullValue:
      out += "null";
      return true;
    case Json::booleanValue:
      out += value.asBool() ? "true" : "false";
      return true;
    case Json::intValue:
      // The largest integer types keep 64-bit values exact, where asInt would throw for a value
      // outside the range of int.
      out += std::to_string(value.asLargestInt());
      return true;
    case Json::uintValue:
      out += std::to_string(value.asLargestUInt());
      return true;
    case Json::realValue:
      if (!std::isfinite(value.asDouble())) return false;
      out += ShortestNumberText(value.asDouble());
      return true;
    case Json::stringValue:
      AppendJsonString(value.asString(), out);
      return true;
    case Json::arrayValue:
      out += '[';
      for (Json::ArrayIndex i = 0; i < value.size(); ++i) {
        if (i > 0) out += ',';
        if (!AppendCanonicalJson(value[i], out)) return false;
      }
      out += ']';
      return true;
    case Json::objectValue: {
      out += '{';
      bool first = true;
      for (auto member = value.begin(); member != value.end(); ++member) {
        if (!first) out += ',';
        first = false;
        AppendJsonString(member.name(), out);
        out += ':';
        if (!AppendCanonicalJson(*member, out)) return false;
      }
      out += '}';
      return true;
    }
  }
  return false;
}

// "ssx[2].pause.time" into its steps; none when it is not such a path.
std::optional<std::vector<KeyStep>> ParseKeyPath(std::string_view path) {
  // Each round consumes one index, or one key with the dot before it. "ssx[2].pause" gives the key
  // "ssx", the index 2 and the key "pause". A path may also start with an index, for a root that
  // is a list.
  std::vector<KeyStep> steps;
  size_t i = 0;
  while (i < path.size()) {
    if (path[i] == '[') {
      const size_t close = path.find(']', i);
      // When there is no ']', close is npos and the length is set to 0, so digits is empty and the
      // test below refuses the path.
      const std::string_view digits = path.substr(i + 1, close == std::string_view::npos ? 0 : close - i - 1);
      if (close == std::string_view::npos || digits.empty() || digits.size() > 10 ||
          !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return std::nullopt;
      }
      // At most ten digits reach this point, which is enough for 2147483647 and too few to
      // overflow stoull. A larger ten-digit number is refused by the next line.
      const unsigned long long index = std::stoull(std::string(digits));
      if (index > kLargestIndex) return std::nullopt;
      steps.push_back({"", static_cast<uint32_t>(index)});
      i = close + 1;
      continue;
    }
    if (path[i] == '.') {
      if (steps.empty()) return std::nullopt;  // a path does not start with a dot
      ++i;
    } else if (!steps.empty()) {
      return std::nullopt;  // "ssx[0]speed": a key follows an index only after a dot
    }
    const size_t end = std::min(path.find_first_of(".[]", i), path.size());
    // An empty key never becomes a step, so an empty key in a KeyStep can only belong to an index.
    if (end == i) return std::nullopt;  // "a..b", "a.", "a.[0]"
    steps.push_back({std::string(path.substr(i, end - i)), 0});
    i = end;
  }
  if (steps.empty()) return std::nullopt;
  return steps;
}

// Text that starts like a JSON string, object or array was meant as JSON.
bool MeantAsJson(std::string_view value) {
  // Decides between an error and a plain string once strict parsing has failed: "[1,2" is reported
  // as broken JSON, while "abc" is taken as text.
  const size_t first = value.find_first_not_of(" \t\r\n");
  return first != std::string_view::npos && (value[first] == '"' || value[first] == '{' || value[first] == '[');
}

// The parser's first message, on one line.
std::string FirstParserMessage(const std::string& errors) {
  // The parser writes the place on one line and the message, indented, on the next. The text of a
  // caught exception may have no second line, and then the general wording is returned.
  const size_t line = errors.find('\n');
  const size_t start = line == std::string::npos ? std::string::npos : errors.find_first_not_of(' ', line + 1);
  if (start == std::string::npos) return "not JSON";
  return errors.substr(start, errors.find('\n', start) - start);
}

std::string DescribeKind(const Json::Value& value) {
  switch (value.type()) {
    case Json::nullValue: return "null";
    case Json::booleanValue: return "a boolean";
    case Json::stringValue: return "a string";
    case Json::arrayValue: return "a list";
    case Json::objectValue: return "an object";
    // Signed, unsigned and real numbers share one description.
    default: return "a number";
  }
}

std::string EntryCount(Json::ArrayIndex count) {
  if (count == 0) return "no entries";
  return count == 1 ? "1 entry" : std::to_string(count) + " entries";
}

// Why the override cannot be applied to root; none when it can. Members that are not written
// will be made, with the objects on the way to them; entries are never made.
std::optional<RefusedOverride> RefusalOf(size_t index, const LayoutOverride& override, const Json::Value& root) {
  // Walks the path without changing anything, so a refused override leaves root as it was. With
  // two entries in "ssx", the path "ssx[3].speed" stops at the second step and reports "ssx[3]",
  // "ssx" and "2 entries".
  const Json::Value* at = &root;  // nullptr: not written, made by the override
  const std::vector<KeyStep>& steps = override.steps;
  for (size_t i = 0; i < steps.size(); ++i) {
    const std::string parent = KeyPathOf(steps, i);
    const std::string here = KeyPathOf(steps, i + 1);
    // A written null counts the same as a missing value: a key below it can be made, an entry
    // cannot.
    const bool isNull = at == nullptr || at->isNull();
    if (steps[i].IsEntry()) {
      if (isNull) return RefusedOverride{index, DiagnosticKind::kOverrideNoSuchEntry, {here, PathText(parent), "no entries"}};
      if (!at->isArray()) {
        return RefusedOverride{index, DiagnosticKind::kOverrideThroughValue, {here, PathText(parent), DescribeKind(*at), "a list"}};
      }
      if (steps[i].index >= at->size()) {
        return RefusedOverride{index, DiagnosticKind::kOverrideNoSuchEntry, {here, PathText(parent), EntryCount(at->size())}};
      }
      at = &(*at)[static_cast<Json::ArrayIndex>(steps[i].index)];
      continue;
    }
    if (isNull) {
      // Once the way is missing, at stays null for the later keys, and an index among them is
      // refused above.
      at = nullptr;
      continue;
    }
    if (!at->isObject()) {
      return RefusedOverride{index, DiagnosticKind::kOverrideThroughValue, {here, PathText(parent), DescribeKind(*at), "an object"}};
    }
    const std::string& key = steps[i].key;
    // find gives nullptr for a member that is not there, which the next round treats as not
    // written.
    at = at->find(key.data(), key.data() + key.size());
  }
  return std::nullopt;
}

// Parses the source again for each use. Text that is not strict JSON becomes a string value.
Json::Value ValueOf(const LayoutOverride& override) {
  Json::Value value;
  std::string ignored;
  if (!ParseStrictJson(override.valueSource, value, ignored)) value = Json::Value(override.valueSource);
  return value;
}

}  // namespace

std::optional<LayoutOverride> ParseLayoutOverride(std::string_view argument, std::string& error) {
  // Only the first '=' separates, so the value may itself contain '='.
  const size_t equals = argument.find('=');
  if (equals == std::string_view::npos) {
    error = "--set needs KEY=VALUE, such as ssx[0].speed=0.5: '" + std::string(argument) + "'";
    return std::nullopt;
  }
  LayoutOverride override;
  override.option = std::string(argument);
  const std::string_view path = argument.substr(0, equals);
  const std::optional<std::vector<KeyStep>> steps = ParseKeyPath(path);
  if (!steps) {
    error = "--set: '" + std::string(path) +
            "' is no key path; write keys and list indices as the diagnostics do: ssx[2].pause.time";
    return std::nullopt;
  }
  override.steps = *steps;
  // Built from the steps rather than copied, so "ssx[007]" and "ssx[7]" get the same path.
  override.path = KeyPathOf(override.steps, override.steps.size());

  const std::string value(argument.substr(equals + 1));
  Json::Value parsed;
  std::string errors;
  if (ParseStrictJson(value, parsed, errors)) {
    override.valueSource = value;
  } else if (MeantAsJson(value)) {
    error = "--set " + override.path + ": the value is not JSON (" + FirstParserMessage(errors) + "): " + value;
    return std::nullopt;
  } else {
    // Not JSON: the text as written, as a JSON string.
    parsed = Json::Value(value);
    AppendJsonString(value, override.valueSource);
  }
  if (!AppendCanonicalJson(parsed, override.valueJson)) {
    error = "--set " + override.path + ": a number too large for a double: " + value;
    return std::nullopt;
  }
  return override;
}

// True when one path is the start of the other or both are equal, so the order of the two can
// matter. "ssx[0]" overlaps "ssx[0].speed" but not "ssx[1]".
bool OverridesOverlap(const LayoutOverride& a, const LayoutOverride& b) {
  const size_t common = std::min(a.steps.size(), b.steps.size());
  return std::equal(a.steps.begin(), a.steps.begin() + static_cast<std::ptrdiff_t>(common), b.steps.begin());
}

// Spells the first count steps. RefusalOf passes i for the parent and i + 1 for the step itself,
// and a count of 0 gives the empty path.
std::string KeyPathOf(const std::vector<KeyStep>& steps, size_t count) {
  std::string path;
  for (size_t i = 0; i < count && i < steps.size(); ++i) {
    path = steps[i].IsEntry() ? path + "[" + std::to_string(steps[i].index) + "]" : MemberPath(path, steps[i].key);
  }
  return path;
}

std::string OverrideOptionText(const LayoutOverride& override) { return "--set " + override.option; }

std::vector<RefusedOverride> ApplyLayoutOverrides(const LayoutOverrides& overrides, Json::Value& root) {
  std::vector<RefusedOverride> refused;
  for (size_t k = 0; k < overrides.size(); ++k) {
    const LayoutOverride& override = overrides[k];
    // The test must come before the walk below, which checks nothing: indexing past the end of a
    // list would add entries, and a key on a plain value would make jsoncpp throw.
    if (std::optional<RefusedOverride> why = RefusalOf(k, override, root)) {
      refused.push_back(std::move(*why));
      continue;
    }
    Json::Value* at = &root;
    for (const KeyStep& step : override.steps) {
      if (step.IsEntry()) {
        at = &(*at)[static_cast<Json::ArrayIndex>(step.index)];
      } else {
        // Makes the missing objects on the way. They get no offsets from a parser, and
        // OverrideSites recognises them by that.
        if (at->isNull()) *at = Json::Value(Json::objectValue);
        at = &(*at)[step.key];
      }
    }
    *at = ValueOf(override);
  }
  return refused;
}

OverrideSites::OverrideSites(const Json::Value& root, const LayoutOverrides& overrides,
                             const std::vector<RefusedOverride>& refused) {
  // Follows the order of application, so where two overrides set the same value the later one ends
  // up as its owner.
  for (size_t k = 0; k < overrides.size(); ++k) {
    const bool wasRefused =
        std::any_of(refused.begin(), refused.end(), [k](const RefusedOverride& r) { return r.override == k; });
    if (wasRefused) continue;
    const LayoutOverride& override = overrides[k];
    Path path{&override, {}};
    const Json::Value* at = &root;
    for (const KeyStep& step : override.steps) {
      if (step.IsEntry()) {
        if (!at->isArray() || step.index >= at->size()) break;
        at = &(*at)[static_cast<Json::ArrayIndex>(step.index)];
      } else {
        at = at->isObject() ? at->find(step.key.data(), step.key.data() + step.key.size()) : nullptr;
        if (at == nullptr) break;
      }
      path.values.push_back(at);
      // An object made on the way belongs to the first override that needed it. After a.b=1 and
      // a.c=2 on an empty root, "a" and "a.b" belong to the first and "a.c" to the second.
      onPath_[at] = true;
      // A value the parser made has a place; one the override made on its way has none.
      if (at->getOffsetLimit() == 0 && owners_.count(at) == 0) owners_[at] = &override;
    }
    // After a.b=1 and then a=5, the walk for the first finds only "a", one value for two steps, so
    // that override owns nothing at its end.
    if (path.values.size() != override.steps.size()) continue;  // a later override took the way away
    Own(*path.values.back(), override);
    paths_.push_back(std::move(path));
  }
}

// Claims the value and everything inside it, replacing earlier owners. Offsets cannot serve here,
// because a value parsed from an option counts them in the option's text and not in the file.
void OverrideSites::Own(const Json::Value& value, const LayoutOverride& override) {
  owners_[&value] = &override;
  if (!value.isObject() && !value.isArray()) return;
  for (auto member = value.begin(); member != value.end(); ++member) Own(*member, override);
}

// Looks up by address, so a copy of a value has no owner. nullptr means the value keeps its place
// in the file.
const LayoutOverride* OverrideSites::OwnerOf(const Json::Value& value) const {
  if (owners_.empty()) return nullptr;
  const auto found = owners_.find(&value);
  return found == owners_.end() ? nullptr : found->second;
}

}  // namespace kelo
