#pragma once

// Loading the scene from a layout file. Each loading operation reads the file once and turns
// what it needs into new records; the simulation core then puts them into the scene, in one
// piece, while holding the scene's lock. A reading that fails, or a value that cannot be
// converted, gives its error and no records, so the scene stays as it was.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "scene/ConfigError.h"
#include "scene/LayoutCheck.h"
#include "scene/LayoutOverrides.h"
#include "scene/Scene.h"

namespace kelo {

// The two things the view settings do to the main window. The window implements them; tests
// record the calls.
class MainWindowOps {
 public:
  virtual ~MainWindowOps() = default;
  virtual void SetCaption(const std::string& caption) = 0;
  // Outer size in pixels, decorations included; the window does not move.
  virtual void SetOuterSize(int width, int height) = 0;
};

// A window that does nothing: for loading without one.
class NoWindow final : public MainWindowOps {
 public:
  void SetCaption(const std::string&) override {}
  void SetOuterSize(int, int) override {}
};

enum class LoadOperation {
  kStartUp,  // the view's defaults, then the window section; lines and baskets when it converts
  kReload,   // the whole layout again after a save: view, lines and baskets, all or none
  kReset,    // the baskets from "lk"
  kAdd,      // one basket at the place of the first "lk" entry, when no basket takes it
};

// What a loading operation did, as its caller shows it.
struct LayoutLoad {
  // The view came from the file. At start-up, false when the file or its window section could
  // not be used: loading stopped there, and lines and baskets were not read.
  bool viewLoaded = false;
  std::vector<ConfigError> errors;      // every failure, in the order it happened; empty: success
  std::vector<Diagnostic> diagnostics;  // what the check says of the file as it was read
};

// The view fields the file sets; scale is not among them.
struct LoadedView {
  std::string title;     // UTF-8 window caption
  IntPair margin;        // pixels added to the drawing's size for the window's size
  IntPair position;      // top-left of the drawing in the client area, pixels
  DoublePair area;       // extent of the drawn scene, scene units
  int32_t showLine = 0;  // baskets listed in the coordinate list; never negative
};

// The baskets of "lk", each with its place as last drawn.
struct LoadedBaskets {
  std::vector<Basket> baskets;
  std::vector<Point3> lastDrawn;
};

// The sources and sinks of a layout, read together, as they are loaded together with the lines.
struct LoadedFlow {
  std::vector<Source> sources;
  std::vector<Sink> sinks;
};

// What one operation read from the file: its outcome and the records it puts into the scene.
// A record that is absent leaves its part of the scene as it is.
struct LayoutRecords {
  LoadOperation operation = LoadOperation::kStartUp;
  LayoutLoad load;
  std::optional<LoadedView> view;
  std::optional<std::vector<ConveyorLine>> lines;
  std::optional<LoadedFlow> flow;  // with the lines: sources and sinks belong to the plant
  std::optional<LoadedBaskets> baskets;
  std::optional<Basket> addedBasket;  // kAdd: the first "lk" entry; its id is given when it is added
};

// Reads, checks and converts the file at path for operation: one reading of the file gives the
// records and the check's diagnostics (findSceneWarnings as for CheckLayout). Touches no scene.
// The overrides are applied to the file's document before anything is read from it.
LayoutRecords ReadLayoutRecords(LoadOperation operation, const std::filesystem::path& path,
                                const SceneWarningFinder& findSceneWarnings, const LayoutOverrides& overrides = {});

// What loading the view does to the main window.
struct WindowSettings {
  std::string caption;
  IntPair outerSize;  // pixels, decorations included
};

// Puts the records into the scene; the caller holds the scene's lock. At start-up the view's
// defaults come first. The scene's old lines and baskets are left in records, to be released
// after the lock. Returns what the window is to show when the view was loaded; the caller
// reaches the window only after releasing the lock.
std::optional<WindowSettings> ApplyLayoutRecords(LayoutRecords& records, Scene& scene);

// Whether a basket already in the list takes candidate's place: their squares (cubes, with z)
// reach into each other along every axis. The test 添加 makes, and a source before it lets a
// basket in.
bool PlaceTaken(const std::vector<Basket>& baskets, const Basket& candidate);
// The first basket of the list that takes candidate's place, or -1; and whether basket does.
int FindPlaceTaker(const std::vector<Basket>& baskets, const Basket& candidate);
bool TakesPlaceOf(const Basket& basket, const Basket& candidate);

}  // namespace kelo
