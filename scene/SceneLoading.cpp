// Filling the scene from config.json. Every value is read with jsoncpp's inserting access and
// its own conversions, so a missing key reads as null (0, 0.0, false, empty text) and never
// keeps an earlier value. jsoncpp throws for a value it cannot convert; such a file is
// malformed as a whole, and that is known before the scene is touched.
#include "scene/SceneLoading.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <exception>
#include <limits>
#include <string_view>
#include <utility>
#include <vector>

#include <json/value.h>

#include "scene/ConfigReader.h"
#include "scene/FlowReading.h"
#include "scene/LayoutReading.h"
#include "scene/Numeric.h"

namespace kelo {

namespace {

// Runs a conversion; false when jsoncpp refused one of its values (an object where a number
// belongs, a number out of the int range, an index into an object, ...).
template <typename Convert>
bool Converted(Convert&& convert) {
  try {
    convert();
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

using layout::DirectAccess;
using layout::LoadedBaskets;
using layout::LoadedView;

// The view fields the file sets; scale is not among them.
void ApplyLoadedView(const LoadedView& loaded, ViewSettings& view) {
  view.title = loaded.title;
  view.margin = loaded.margin;
  view.position = loaded.position;
  view.area = loaded.area;
  view.showLine = loaded.showLine;
}

// The drawing's size plus the margin, truncated only after the addition: with area 4.35 the
// drawing is 434.99999999999994 pixels wide, and margin 80 makes the window 515, not 514.
IntPair OuterWindowSize(const ViewSettings& view) {
  return {TruncateToInt32(view.area.x / view.scale + view.margin.x),
          TruncateToInt32(view.area.y / view.scale + view.margin.y)};
}

// The place is taken when the two squares (cubes, with z) reach into each other along every
// axis; touching along one axis leaves it free.
bool TakesPlace(const Basket& existing, const Basket& candidate) {
  const double reach = existing.size / 2 + candidate.size / 2;
  return reach > std::abs(existing.position.x - candidate.position.x) &&
         reach > std::abs(existing.position.y - candidate.position.y) &&
         reach > std::abs(existing.position.z - candidate.position.z);
}


// Grows the capacity ahead of the appends, so the two appends that must happen together
// cannot fail between them.
template <typename T>
void ReserveOneMore(std::vector<T>& list) {
  if (list.size() == list.capacity()) list.reserve(list.size() * 2 + 1);
}

// What the view is read from: the document itself, but of an object only its "window" member,
// so a large layout's lines and baskets are not copied for it.
Json::Value WindowSection(const Json::Value& document) {
  if (!document.isObject()) return document;
  Json::Value section(Json::objectValue);
  constexpr std::string_view kKey = "window";
  if (const Json::Value* window = document.find(kKey.data(), kKey.data() + kKey.size())) section["window"] = *window;
  return section;
}

// The lines of a read document replace the scene's; the document's inserting reads may add
// members to it.
ConfigError LoadLinesFrom(Scene& scene, std::mutex& sceneLock, Json::Value& root) {
  std::vector<ConveyorLine> lines;
  layout::LoadedFlow flow;  // sources and sinks belong to the plant, as the lines do
  DirectAccess access;
  if (!Converted([&] {
        lines = layout::ReadConveyorLines(access, root);
        flow = layout::ReadFlow(access, root);
      })) {
    return ConfigError::kMalformed;
  }
  {
    const std::lock_guard<std::mutex> guard(sceneLock);
    scene.lines.swap(lines);
    scene.sources.swap(flow.sources);
    scene.sinks.swap(flow.sinks);
  }
  return ConfigError::kNone;  // the old lines are released here, outside the lock
}

// The baskets of a read document replace the scene's, as a reset does.
ConfigError LoadBasketsFrom(Scene& scene, std::mutex& sceneLock, Json::Value& root) {
  LoadedBaskets loaded;
  DirectAccess access;
  if (!Converted([&] { loaded = layout::ReadBaskets(access, root); })) return ConfigError::kMalformed;
  {
    const std::lock_guard<std::mutex> guard(sceneLock);
    scene.baskets.swap(loaded.baskets);
    scene.lastDrawn.swap(loaded.lastDrawn);
  }
  return ConfigError::kNone;
}

}  // namespace

bool PlaceTaken(const std::vector<Basket>& baskets, const Basket& candidate) {
  return std::any_of(baskets.begin(), baskets.end(),
                     [&](const Basket& existing) { return TakesPlace(existing, candidate); });
}

LayoutLoad LoadLayout(Scene& scene, std::mutex& sceneLock, const std::filesystem::path& configPath,
                      MainWindowOps& window) {
  {
    const std::lock_guard<std::mutex> guard(sceneLock);
    scene.view.margin = {80, 150};
    scene.view.position = {30, 80};
    scene.view.area = {15.0, 8.0};
    scene.view.scale = 0.01;
  }
  LayoutLoad load;
  // One reading for the view, the lines and the baskets: they come from one version of the
  // file even while it is being saved, and a large file is parsed once.
  ConfigDocument document = ReadConfigDocument(configPath);
  if (document.error != ConfigError::kNone) {
    load.errors.push_back(document.error);
    return load;
  }
  // A wrongly typed value in the window section is as unusable as an unreadable file.
  if (const ConfigError error = LoadViewSettings(scene, sceneLock, document.root, window); error != ConfigError::kNone) {
    load.errors.push_back(error);
    return load;
  }
  load.viewLoaded = true;
  for (const ConfigError error : {LoadLinesFrom(scene, sceneLock, document.root), LoadBasketsFrom(scene, sceneLock, document.root)}) {
    if (error != ConfigError::kNone) load.errors.push_back(error);
  }
  return load;
}

ConfigError LoadViewSettings(Scene& scene, std::mutex& sceneLock, const Json::Value& document,
                             MainWindowOps& window) {
  LoadedView loaded;
  const bool converted = Converted([&] {
    Json::Value readable = WindowSection(document);  // the inserting reads must not change the caller's copy
    DirectAccess access;
    loaded = layout::ReadViewSettings(access, readable);
  });
  if (!converted) return ConfigError::kMalformed;
  IntPair outerSize;
  {
    const std::lock_guard<std::mutex> guard(sceneLock);
    ApplyLoadedView(loaded, scene.view);
    outerSize = OuterWindowSize(scene.view);
  }
  // The window is reached only after the lock is released.
  window.SetCaption(loaded.title);
  window.SetOuterSize(outerSize.x, outerSize.y);
  return ConfigError::kNone;
}

ConfigError LoadConveyorLines(Scene& scene, std::mutex& sceneLock,
                              const std::filesystem::path& configPath) {
  ConfigDocument document = ReadConfigDocument(configPath);
  if (document.error != ConfigError::kNone) return document.error;
  return LoadLinesFrom(scene, sceneLock, document.root);
}

ConfigError ResetBaskets(Scene& scene, std::mutex& sceneLock,
                         const std::filesystem::path& configPath) {
  ConfigDocument document = ReadConfigDocument(configPath);
  if (document.error != ConfigError::kNone) return document.error;
  return LoadBasketsFrom(scene, sceneLock, document.root);
}

ConfigError AddBasket(Scene& scene, std::mutex& sceneLock,
                      const std::filesystem::path& configPath) {
  ConfigDocument document = ReadConfigDocument(configPath);
  if (document.error != ConfigError::kNone) return document.error;
  bool present = false;
  Basket candidate;
  const bool converted = Converted([&] {
    DirectAccess access;
    Json::Value& lk = access.Member(document.root, "lk");
    present = access.Size(lk) > 0;
    if (present) candidate = layout::ReadBasket(access, access.Element(lk, 0));  // its "id" is replaced below
  });
  if (!converted) return ConfigError::kMalformed;
  if (!present) return ConfigError::kNone;

  const std::lock_guard<std::mutex> guard(sceneLock);
  if (PlaceTaken(scene.baskets, candidate)) return ConfigError::kNone;
  // The next id would not fit in 32 bits: no basket can be numbered, so none is added.
  if (scene.baskets.size() >= static_cast<size_t>(std::numeric_limits<int32_t>::max())) {
    return ConfigError::kNone;
  }
  candidate.id = static_cast<int32_t>(scene.baskets.size()) + 1;
  ReserveOneMore(scene.baskets);
  ReserveOneMore(scene.lastDrawn);
  scene.baskets.push_back(candidate);
  scene.lastDrawn.push_back(candidate.position);
  return ConfigError::kNone;
}

ConfigError ReloadLayout(Scene& scene, std::mutex& sceneLock, const std::filesystem::path& configPath,
                         MainWindowOps& window) {
  ConfigDocument document = ReadConfigDocument(configPath);
  if (document.error != ConfigError::kNone) return document.error;
  LoadedView view;
  std::vector<ConveyorLine> lines;
  LoadedBaskets baskets;
  layout::LoadedFlow flow;
  const bool converted = Converted([&] {
    DirectAccess access;
    view = layout::ReadViewSettings(access, document.root);
    lines = layout::ReadConveyorLines(access, document.root);
    baskets = layout::ReadBaskets(access, document.root);
    flow = layout::ReadFlow(access, document.root);
  });
  if (!converted) return ConfigError::kMalformed;
  IntPair outerSize;
  {
    const std::lock_guard<std::mutex> guard(sceneLock);
    ApplyLoadedView(view, scene.view);
    scene.lines.swap(lines);
    scene.baskets.swap(baskets.baskets);
    scene.lastDrawn.swap(baskets.lastDrawn);
    scene.sources.swap(flow.sources);
    scene.sinks.swap(flow.sinks);
    outerSize = OuterWindowSize(scene.view);
  }
  window.SetCaption(view.title);
  window.SetOuterSize(outerSize.x, outerSize.y);
  return ConfigError::kNone;
}

}  // namespace kelo
