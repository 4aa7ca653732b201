#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "scene/SceneLoading.h"

namespace kelo::test {

// Records what loading does to the main window, one entry per call ("caption <text>",
// "size <width>x<height>"). Given the scene's lock, it also notes whether a call came while
// that lock was held: the window is to be reached only after the scene has been changed.
class RecordingWindow final : public MainWindowOps {
 public:
  RecordingWindow() = default;
  explicit RecordingWindow(std::mutex& sceneLock) : sceneLock_(&sceneLock) {}

  void SetCaption(const std::string& text) override {
    calls.push_back("caption " + text);
    caption = text;
    NoteLock();
  }
  void SetOuterSize(int width, int height) override {
    calls.push_back("size " + std::to_string(width) + "x" + std::to_string(height));
    NoteLock();
  }

  std::vector<std::string> calls;
  std::string caption;          // the last caption set
  bool calledUnderLock = false;

 private:
  void NoteLock() {
    if (sceneLock_ == nullptr) return;
    if (!sceneLock_->try_lock()) {
      calledUnderLock = true;
      return;
    }
    sceneLock_->unlock();
  }

  std::mutex* sceneLock_ = nullptr;
};

}  // namespace kelo::test
