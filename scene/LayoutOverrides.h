#pragma once

// Values of a layout replaced before it loads, one `--set KEY=VALUE` each, so that a study
// runs one layout file in many variants. KEY is a key path as the diagnostics spell it
// ("ssx[2].speed", "lk[0].position.x", "window.name"); VALUE is JSON ("0.8", "true",
// "\"text\"", "{\"x\": 1}"), or, when it is not JSON and does not start like a JSON string,
// object or array, the text as written ("window.name=Test").
//
// The path works on the parsed document, whatever keys it has: members that are not written
// are added (and objects on the way to them), list entries must exist. Whether the layout
// reads the key is then the check's question: a key that nothing reads is an error, as is a
// value the key cannot take, each reported at the option rather than at a place in the file.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "scene/Diagnostics.h"

namespace kelo {

// One step of a key path: a member by its key, or a list entry by its index.
struct KeyStep {
  std::string key;      // the member's name; empty for an entry
  uint32_t index = 0;   // the entry's index, from 0, when key is empty
  bool IsEntry() const { return key.empty(); }
  bool operator==(const KeyStep&) const = default;
};

struct LayoutOverride {
  std::string option;        // as given: "ssx[2].speed=0.8"
  std::string path;          // as the diagnostics spell it: "ssx[2].speed"
  std::vector<KeyStep> steps;
  std::string valueSource;   // the JSON text the value is read from: VALUE, or VALUE quoted
  std::string valueJson;     // the value in one canonical form, shortest numbers: "0.8", "\"Test\""
};
using LayoutOverrides = std::vector<LayoutOverride>;

// An override that could not be applied: its path leads through a value that is no container,
// or to a list entry that does not exist.
struct RefusedOverride {
  size_t override = 0;  // index among the overrides
  DiagnosticKind kind = DiagnosticKind::kOverrideNoSuchEntry;
  std::vector<std::string> values;  // the kind's %0, %1, ...
};

// Reads "KEY=VALUE". None, with the reason in one line, when the argument is malformed: no
// '=', an empty or ill-formed path ("ssx[-1]", "a..b"), or a VALUE that starts like a JSON
// string, object or array but is not one.
std::optional<LayoutOverride> ParseLayoutOverride(std::string_view argument, std::string& error);

// One path leads into the other, or both are the same: applied in either order, they would
// give different layouts.
bool OverridesOverlap(const LayoutOverride& a, const LayoutOverride& b);

// The key path of the first count steps, as the diagnostics spell it: "ssx[2].pause".
std::string KeyPathOf(const std::vector<KeyStep>& steps, size_t count);

// "--set ssx[2].speed=0.8": where a diagnostic about the override points.
std::string OverrideOptionText(const LayoutOverride& override);

}  // namespace kelo
