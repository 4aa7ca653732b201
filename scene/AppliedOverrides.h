#pragma once

// Overrides applied to a parsed layout, and which of its values they put there: used inside
// scene/ only, by the reading that applies them and the check that reports about them.

#include <cstddef>
#include <string>
#include <unordered_map>
#include <vector>

#include <json/value.h>

#include "scene/Diagnostics.h"
#include "scene/LayoutOverrides.h"

namespace kelo {

// Applies the overrides to root in order. One that is refused changes nothing.
std::vector<RefusedOverride> ApplyLayoutOverrides(const LayoutOverrides& overrides, Json::Value& root);

// The values of a document that came from overrides, rather than from the file: the value
// each override set, everything inside it, and the objects made on the way to it. Their
// places are the option, not the file; the values of an override's VALUE have their offsets in
// its valueSource. The document must not change while the sites are in use.
class OverrideSites {
 public:
  OverrideSites() = default;
  OverrideSites(const Json::Value& root, const LayoutOverrides& overrides, const std::vector<RefusedOverride>& refused);

  // The override that put value there; nullptr for a value of the file.
  const LayoutOverride* OwnerOf(const Json::Value& value) const;

  // For each applied override, the values its path goes through, from the top-level value's
  // member to the value it set.
  struct Path {
    const LayoutOverride* override = nullptr;
    std::vector<const Json::Value*> values;
  };
  const std::vector<Path>& Paths() const { return paths_; }
  // The value lies on an override's path.
  bool OnPath(const Json::Value& value) const { return onPath_.count(&value) > 0; }

 private:
  void Own(const Json::Value& value, const LayoutOverride& override);

  std::unordered_map<const Json::Value*, const LayoutOverride*> owners_;
  std::unordered_map<const Json::Value*, bool> onPath_;
  std::vector<Path> paths_;
};

}  // namespace kelo
