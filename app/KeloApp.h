#pragma once

#include <filesystem>

#include "app/MessageBox.h"
#include "scene/Clock.h"
#include "scene/Scene.h"

namespace kelo {

// The application: owns the one scene of the program and runs the main window over it.
class CKeloApp {
 public:
  // The real program passes DefaultConfigPath() and SystemClock(); tests pass their own.
  CKeloApp(std::filesystem::path configPath, const Clock& clock,
           MessageSink showMessage = ShowWarningMessage);

  // Runs the main window modally until it is closed, however it is closed. Always false:
  // the program has no work left once its window is gone.
  bool InitInstance();

  Scene& GetScene() { return scene_; }

 private:
  Scene scene_;
  std::filesystem::path configPath_;
  const Clock& clock_;
  MessageSink showMessage_;
};

}  // namespace kelo
