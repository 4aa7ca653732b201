#pragma once

#include <cstdint>
#include <filesystem>

#include "app/MessageBox.h"
#include "scene/Clock.h"
#include "core/SimulationCore.h"
#include "scene/Scene.h"

namespace kelo {

// The application: owns the simulation core, with the one scene of the program, and runs the
// main window over it.
class CKeloApp {
 public:
  // Whether the window reads its layout again whenever the file is saved.
  enum class Reload { kNever, kOnSave };

  // The real program passes the layout of its command line and SystemClock(); tests pass their
  // own.
  CKeloApp(std::filesystem::path configPath, const Clock& clock, MessageSink showMessage = ShowWarningMessage,
           Reload reload = Reload::kNever);

  // The program's start-up: runs the main window modally and returns when it is closed,
  // however it is closed. The program has no work left then.
  void InitInstance();

  // The seed of the sources' random arrivals; before InitInstance.
  void SetSeed(uint64_t seed) { core_.SetSeed(seed); }

  // Only while no window runs, or under the core's lock.
  Scene& GetScene() { return core_.SceneUnlocked(); }

 private:
  SimulationCore core_;
  std::filesystem::path configPath_;
  MessageSink showMessage_;
  Reload reload_;
};

}  // namespace kelo
