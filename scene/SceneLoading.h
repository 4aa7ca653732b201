#pragma once

#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "scene/ConfigError.h"
#include "scene/LayoutCheck.h"
#include "scene/Scene.h"

namespace Json {
class Value;
}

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

// Each operation converts everything it needs from the document into new records first and
// only then changes the scene, in one piece, while holding sceneLock. A reading that fails,
// or a value that cannot be converted, returns its error and leaves the scene as it was;
// the caller shows ConfigErrorMessage of it.

// What loading a whole layout did.
struct LayoutLoad {
  // False when the file or its window section could not be used: loading stopped there, and
  // lines and baskets were not read.
  bool viewLoaded = false;
  std::vector<ConfigError> errors;  // every failure, in the order it happened
  std::vector<Diagnostic> diagnostics;  // what is wrong with the file, or may be: errors and warnings
};

// The whole start-up loading: the view's defaults, then the file's window section (caption
// and outer size go to window), its lines and its baskets. A failed step leaves its part of
// the scene as it was; lines and baskets are each tried when the view could be loaded.
LayoutLoad LoadLayout(Scene& scene, std::mutex& sceneLock, const std::filesystem::path& configPath,
                      MainWindowOps& window);

// Reads the whole layout again, as after a save: view, lines and baskets from one reading of
// the file, changed together or not at all. The tick time stays, so motion goes on smoothly.
ConfigError ReloadLayout(Scene& scene, std::mutex& sceneLock, const std::filesystem::path& configPath,
                         MainWindowOps& window);

// Applies the "window" section of an already read document to scene.view (scale excepted)
// and then, outside the lock, sets the window's caption and outer size.
ConfigError LoadViewSettings(Scene& scene, std::mutex& sceneLock, const Json::Value& document,
                             MainWindowOps& window);

// Rebuilds scene.lines from "ssx" of the file at configPath.
ConfigError LoadConveyorLines(Scene& scene, std::mutex& sceneLock, const std::filesystem::path& configPath);

// Rebuilds scene.baskets and scene.lastDrawn from "lk" of the file at configPath.
ConfigError ResetBaskets(Scene& scene, std::mutex& sceneLock, const std::filesystem::path& configPath);

// Whether a basket already in the list takes candidate's place: their squares (cubes, with z)
// reach into each other along every axis. The test 添加 makes, and a source before it lets a
// basket in.
bool PlaceTaken(const std::vector<Basket>& baskets, const Basket& candidate);

// Appends a basket at the place of the first "lk" entry when no basket takes that place.
// An empty "lk" or a taken place is not an error: kNone, nothing added.
ConfigError AddBasket(Scene& scene, std::mutex& sceneLock, const std::filesystem::path& configPath);

}  // namespace kelo
