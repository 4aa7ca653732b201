#pragma once

// Checking a layout file (config.json) and explaining what is wrong with it, in the form
// compilers use: every diagnostic has a line and column of the file as an editor shows it, and
// is of one of the kinds of scene/DiagnosticKinds.def.
//
// The loading decides whether a file is missing or malformed; the check only explains: its
// error is exactly the one that reading the file and loading the view, the lines and the
// baskets from it gives, and it has at least one error diagnostic exactly when that is not
// kNone. Warnings point at what loads but cannot be meant (an unknown key, a basket that can
// never move, ...).

#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "scene/ConfigError.h"
#include "scene/Diagnostics.h"
#include "scene/LayoutOverrides.h"
#include "scene/Scene.h"

namespace kelo {

struct ConfigDocument;

struct LayoutCheck {
  ConfigError error = ConfigError::kNone;  // what loading the file gives
  std::vector<Diagnostic> diagnostics;     // in the order of their place in the file
  // An override names a key that nothing reads: the loading, which reads only what it knows,
  // would not notice, so it fails on the check's word.
  bool overrideUnread = false;
};

// The lists of the file whose entries a warning can be about.
enum class LayoutList {
  kLines,    // "ssx"
  kBaskets,  // "lk"
  kSources,  // "sources"
  kSinks,    // "sinks"
};

// A warning about one entry of a list, found on the loaded scene (whose list indices are
// those of the file). key is the key path inside the entry that the warning is about
// ("pause.position"), empty for the entry as a whole. The check spells the entry's key path as
// the kind's %0; values are the kind's %1, %2, ...
struct EntryWarning {
  LayoutList list = LayoutList::kLines;
  size_t index = 0;
  std::string key;
  DiagnosticKind kind = DiagnosticKind::kBasketOnNoLine;
  std::vector<std::string> values;
};

// Finds warnings on the scene that the file loads to. The motion engine's geometry knows
// what makes a line or a basket useless; the check, which knows the file, places them.
using SceneWarningFinder = std::function<std::vector<EntryWarning>(const Scene& scene)>;

// Reads, decodes and parses the file at path as the program does, reads every key the loading
// reads, and explains each thing that makes the file missing or malformed and each one that
// loads but is likely not meant. When the file loads, findSceneWarnings is asked
// about the scene it loads to (the motion engine's FindLayoutWarnings; nullptr for none).
// Never throws for anything in the file.
LayoutCheck CheckLayout(const std::filesystem::path& path, const SceneWarningFinder& findSceneWarnings,
                        const LayoutOverrides& overrides = {});

// The same for a file already read: the check explains what that reading gave, so its
// diagnostics and the records loaded from the reading agree even while the file is saved.
LayoutCheck CheckLayout(const ConfigDocument& document, const SceneWarningFinder& findSceneWarnings);

}  // namespace kelo
