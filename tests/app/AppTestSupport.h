#pragma once

// Helpers of the dialog tests: a configuration file of the test's own, a recorder of the
// messages the window shows, waiting with the event loop running, and frames made one at a
// time. The clock the tests set is the shared FakeClock.

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QString>

#include "app/MessageBox.h"
#include "tests/support/FakeClock.h"
#include "tests/support/TempDir.h"

namespace kelo {
class CKeloDlg;
class SceneView;
}  // namespace kelo

namespace kelo::test {

// A directory of the test's own with a config.json in it.
class TempConfig {
 public:
  void Write(const std::string& text) const { directory_.Write(kName, text); }
  void Remove() const { std::filesystem::remove(path_); }
  const std::filesystem::path& Path() const { return path_; }

 private:
  static constexpr const char* kName = "config.json";

  TempDir directory_;
  std::filesystem::path path_ = directory_.Path() / kName;
};

// Collects the messages instead of showing modal boxes. onMessage, when set, runs inside
// the call, as a user's action would while the box is open.
struct MessageRecorder {
  std::vector<QString> messages;
  std::vector<QString> details;  // of each message, in step with messages
  std::function<void()> onMessage;

  MessageSink Sink() {
    return [this](QWidget*, const QString& text, const QString& detail) {
      messages.push_back(text);
      details.push_back(detail);
      if (onMessage) onMessage();
    };
  }
};

// Runs the event loop until done() holds or timeout passes; returns done().
bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout = std::chrono::seconds(5));

// Runs the event loop for duration.
void RunEventsFor(std::chrono::milliseconds duration);

// Whether frames keep coming, with the event loop running, without anything asking for a
// repaint: at least three motion ticks within duration (the refresh makes one every 10 ms, a
// running stopwatch one every 50 ms, a repaint one).
bool FramesKeepComing(const FakeClock& clock, std::chrono::milliseconds duration = std::chrono::milliseconds(200));

// The window's view of the scene.
SceneView& ViewOf(const CKeloDlg& dialog);

// One frame through the window's own path with the event loop standing still: asked for by
// the view, composed on the composer's thread and handed over to the view. Only the hand-over
// is delivered, so no timer of the window (the refresh, the stopwatch) adds a frame meanwhile.
// False when no frame was composed (nothing of the drawing can be seen) within timeout.
bool RenderOneFrame(const CKeloDlg& dialog, std::chrono::milliseconds timeout = std::chrono::seconds(5));

// A configuration from its three parts: the "window" object, and the entries of "ssx" and "lk"
// (without their brackets).
std::string ConfigText(const std::string& windowSection, const std::string& lines, const std::string& baskets);

}  // namespace kelo::test
