#pragma once

#include <filesystem>
#include <mutex>
#include <string>

#include <json/value.h>

#include "scene/ConfigReader.h"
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

// Each operation converts everything it needs from the document into new records first and
// only then changes the scene, in one piece, while holding sceneLock. A reading that fails,
// or a value that cannot be converted, returns its error and leaves the scene as it was;
// the caller shows ConfigErrorMessage of it.

// Applies the "window" section of an already read document to scene.view (scale excepted)
// and then, outside the lock, sets the window's caption and outer size.
ConfigError LoadViewSettings(Scene& scene, std::mutex& sceneLock, const Json::Value& document,
                             MainWindowOps& window);

// Rebuilds scene.lines from "ssx" of the file at configPath.
ConfigError LoadConveyorLines(Scene& scene, std::mutex& sceneLock, const std::filesystem::path& configPath);

// Rebuilds scene.baskets and scene.lastDrawn from "lk" of the file at configPath.
ConfigError ResetBaskets(Scene& scene, std::mutex& sceneLock, const std::filesystem::path& configPath);

// Appends a basket at the place of the first "lk" entry when no basket takes that place.
// An empty "lk" or a taken place is not an error: kNone, nothing added.
ConfigError AddBasket(Scene& scene, std::mutex& sceneLock, const std::filesystem::path& configPath);

}  // namespace kelo
