#pragma once

#include <filesystem>

#include "app/MessageBox.h"
#include "core/SimulationCore.h"
#include "platform/Clock.h"

namespace kelo {

// The application: runs the main window over the simulation core, which holds the one scene of
// the program.
class CKeloApp {
 public:
  // Whether the window reads its layout again whenever the file is saved.
  enum class Reload { kNever, kOnSave };

  // core must outlive the application. The real program passes a core on SystemClock() and the
  // layout of its command line; tests pass their own.
  CKeloApp(SimulationCore& core, std::filesystem::path configPath, MessageSink showMessage = ShowWarningMessage,
           Reload reload = Reload::kNever);

  // The program's start-up: runs the main window modally and returns when it is closed,
  // however it is closed. The program has no work left then.
  void InitInstance();

 private:
  SimulationCore& core_;
  std::filesystem::path configPath_;
  MessageSink showMessage_;
  Reload reload_;
};

}  // namespace kelo
