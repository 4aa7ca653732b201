// Filling the scene from config.json. Every value is read with jsoncpp's own lookups and
// conversions, so a missing key reads as null (0, 0.0, false, empty text) and never keeps an
// earlier value. jsoncpp throws for a value it cannot convert; such a part of the file is
// malformed as a whole, and that is known before the scene is touched.
#include "scene/SceneLoading.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <exception>
#include <limits>
#include <utility>
#include <vector>

#include <json/value.h>

#include "scene/ConfigReader.h"
#include "scene/FlowReading.h"
#include "scene/LayoutReading.h"
#include "scene/Numeric.h"

namespace kelo {

namespace {

using layout::DirectAccess;

// Runs a conversion of the document; none when jsoncpp refused one of its values (an object
// where a number belongs, a number out of the int range, an index into an object, ...).
template <typename Convert>
auto Converted(Convert&& convert) -> std::optional<decltype(convert())> {
  try {
    return convert();
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

std::optional<LoadedView> ConvertView(const Json::Value& root) {
  return Converted([&] {
    DirectAccess access;
    return layout::ReadViewSettings(access, root);
  });
}

std::optional<std::vector<ConveyorLine>> ConvertLines(const Json::Value& root) {
  return Converted([&] {
    DirectAccess access;
    return layout::ReadConveyorLines(access, root);
  });
}

std::optional<LoadedFlow> ConvertFlow(const Json::Value& root) {
  return Converted([&] {
    DirectAccess access;
    return layout::ReadFlow(access, root);
  });
}

// The lines with the sources and sinks: a plant loads whole or not at all.
void ConvertPlant(const Json::Value& root, LayoutRecords& records) {
  records.lines = ConvertLines(root);
  records.flow = ConvertFlow(root);
  if (records.lines && records.flow) return;
  records.lines.reset();
  records.flow.reset();
  records.load.errors.push_back(ConfigError::kMalformed);
}

std::optional<LoadedBaskets> ConvertBaskets(const Json::Value& root) {
  return Converted([&] {
    DirectAccess access;
    return layout::ReadBaskets(access, root);
  });
}

// The add command reads the first "lk" entry only: what follows it may be anything. Converted
// to none inside when "lk" has no entries, which is no error.
std::optional<std::optional<Basket>> ConvertFirstBasket(const Json::Value& root) {
  return Converted([&]() -> std::optional<Basket> {
    DirectAccess access;
    const Json::Value& lk = access.Member(root, "lk");
    if (access.Size(lk) == 0) return std::nullopt;
    return layout::ReadBasket(access, access.Element(lk, 0));
  });
}

// The records operation reads from a parsed document, and the failures it meets.
void ConvertRecords(const Json::Value& root, LayoutRecords& records) {
  std::vector<ConfigError>& errors = records.load.errors;
  switch (records.operation) {
    case LoadOperation::kStartUp:
      // A wrongly typed value in the window section is as unusable as an unreadable file.
      records.view = ConvertView(root);
      if (!records.view) {
        errors.push_back(ConfigError::kMalformed);
        return;
      }
      ConvertPlant(root, records);
      records.baskets = ConvertBaskets(root);
      if (!records.baskets) errors.push_back(ConfigError::kMalformed);
      return;
    case LoadOperation::kReload:
      records.view = ConvertView(root);
      records.lines = ConvertLines(root);
      records.flow = ConvertFlow(root);
      records.baskets = ConvertBaskets(root);
      if (records.view && records.lines && records.flow && records.baskets) return;
      errors.push_back(ConfigError::kMalformed);
      records.view.reset();
      records.lines.reset();
      records.flow.reset();
      records.baskets.reset();
      return;
    case LoadOperation::kReset:
      records.baskets = ConvertBaskets(root);
      if (!records.baskets) errors.push_back(ConfigError::kMalformed);
      return;
    case LoadOperation::kAdd:
      if (const std::optional<std::optional<Basket>> first = ConvertFirstBasket(root)) {
        records.addedBasket = *first;
      } else {
        errors.push_back(ConfigError::kMalformed);
      }
      return;
  }
}

// The view's values before any file is read.
void SetViewDefaults(ViewSettings& view) {
  view.margin = {80, 150};
  view.position = {30, 80};
  view.area = {15.0, 8.0};
  view.scale = 0.01;
}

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

// Appends the candidate, numbered after the baskets before it, unless a basket takes its place.
void AddIfPlaceFree(Basket candidate, Scene& scene) {
  if (PlaceTaken(scene.baskets, candidate)) return;
  // The next id would not fit in 32 bits: no basket can be numbered, so none is added.
  if (scene.baskets.size() >= static_cast<size_t>(std::numeric_limits<int32_t>::max())) return;
  candidate.id = static_cast<int32_t>(scene.baskets.size()) + 1;
  ReserveOneMore(scene.baskets);
  ReserveOneMore(scene.lastDrawn);
  scene.baskets.push_back(candidate);
  scene.lastDrawn.push_back(candidate.position);
}

}  // namespace

bool PlaceTaken(const std::vector<Basket>& baskets, const Basket& candidate) {
  return FindPlaceTaker(baskets, candidate) >= 0;
}

int FindPlaceTaker(const std::vector<Basket>& baskets, const Basket& candidate) {
  for (std::size_t i = 0; i < baskets.size(); ++i) {
    if (TakesPlace(baskets[i], candidate)) return static_cast<int>(i);
  }
  return -1;
}

bool TakesPlaceOf(const Basket& basket, const Basket& candidate) { return TakesPlace(basket, candidate); }

LayoutRecords ReadLayoutRecords(LoadOperation operation, const std::filesystem::path& path,
                                const SceneWarningFinder& findSceneWarnings, const LayoutOverrides& overrides) {
  LayoutRecords records;
  records.operation = operation;
  const ConfigDocument document = ReadConfigDocument(path, overrides);
  LayoutCheck check = CheckLayout(document, findSceneWarnings);
  records.load.diagnostics = std::move(check.diagnostics);
  if (document.error != ConfigError::kNone) {
    records.load.errors.push_back(document.error);
  } else if (check.overrideUnread) {
    // An override that changes nothing would make a variant that is not one.
    records.load.errors.push_back(ConfigError::kMalformed);
  } else {
    ConvertRecords(document.root, records);
  }
  records.load.viewLoaded = records.view.has_value();
  return records;
}

std::optional<WindowSettings> ApplyLayoutRecords(LayoutRecords& records, Scene& scene) {
  if (records.operation == LoadOperation::kStartUp) SetViewDefaults(scene.view);
  if (records.lines) scene.lines.swap(*records.lines);
  if (records.flow) {
    scene.sources.swap(records.flow->sources);
    scene.sinks.swap(records.flow->sinks);
  }
  if (records.baskets) {
    scene.baskets.swap(records.baskets->baskets);
    scene.lastDrawn.swap(records.baskets->lastDrawn);
  }
  if (records.addedBasket) AddIfPlaceFree(*records.addedBasket, scene);
  if (!records.view) return std::nullopt;
  ApplyLoadedView(*records.view, scene.view);
  return WindowSettings{records.view->title, OuterWindowSize(scene.view)};
}

}  // namespace kelo
