#pragma once

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <QImage>
#include <QPoint>
#include <QRect>

#include "core/Flow.h"
#include "motion/MotionEngine.h"
#include "platform/Clock.h"
#include "render/Canvas.h"
#include "scene/ConfigError.h"
#include "scene/LayoutCheck.h"
#include "scene/LayoutOverrides.h"
#include "scene/Scene.h"
#include "scene/SceneLoading.h"

namespace kelo {

// The layout file checked as the program loads it, overrides applied, with the warnings the
// motion rules give.
LayoutCheck CheckLayoutFile(const std::filesystem::path& layout, const LayoutOverrides& overrides = {});

// Every diagnostic, one per line, in the form compilers use and editors read.
std::string DiagnosticLines(const std::filesystem::path& layout, const std::vector<Diagnostic>& diagnostics);

// Prints the diagnostics of the layout file on standard error, where a terminal or an editor
// shows them, and returns what it printed (a message box shows it too).
std::string PrintDiagnostics(const std::filesystem::path& layout, const std::vector<Diagnostic>& diagnostics);

// The simulation both front ends drive: the one scene of the program, the motion engine that
// moves it and the clock that times it, with every command a user can give. The window calls
// it from its threads, the command line from a loop with a stepped clock; neither applies a
// rule of its own.
//
// Every call takes the scene's lock for what it does to the scene and releases it before it
// returns, so the core can be shared between threads. Loading reads and converts the file
// before it takes the lock, and a frame's image is made before it: the lock covers only the
// change of the scene, or the tick with its drawing.
class SimulationCore {
 public:
  // clock must outlive the core.
  explicit SimulationCore(const Clock& clock) : clock_(clock) {}
  SimulationCore(const SimulationCore&) = delete;
  SimulationCore& operator=(const SimulationCore&) = delete;

  // Values of the layout replaced in every loading that follows (--set): the basket commands
  // and a reload on save read the file with them too. Set before the first loading, from the
  // thread that loads.
  void SetLayoutOverrides(LayoutOverrides overrides) { overrides_ = std::move(overrides); }
  const LayoutOverrides& GetLayoutOverrides() const { return overrides_; }

  // The loading operations. Each reads the layout file once and returns what it did: its
  // failures and the check's diagnostics of the file as read; none is shown.
  //
  // The whole start-up loading of the layout file: view, lines, baskets. The window's caption
  // and outer size go to window.
  LayoutLoad LoadLayout(const std::filesystem::path& layout, MainWindowOps& window);
  // The whole layout again, after the file was saved: all of it or, on a failure, nothing.
  LayoutLoad ReloadLayout(const std::filesystem::path& layout, MainWindowOps& window);
  // The basket commands.
  LayoutLoad ResetBaskets(const std::filesystem::path& layout);
  LayoutLoad AddBasket(const std::filesystem::path& layout);

  // Switches every line on or off. Like every change of a running state, it is made
  // effective by the next tick and moves baskets from the tick after.
  void AllOn() { SetAllRunning(1); }
  void AllOff() { SetAllRunning(0); }
  // A click at (x, y), in pixels of the window's client area: switches every line whose frame
  // rectangle holds it, edges included, drawn or not. False when the point lies outside the
  // window's bounds (left of or above the drawing, or beyond the window's outer size).
  bool ToggleLinesAt(int64_t x, int64_t y);

  // One motion tick at the clock's present reading. kTicksOnly: nothing has changed the scene
  // since the previous tick but that tick (see MotionEngine::StepScene).
  void Tick(MotionEngine::SceneChanges changes = MotionEngine::SceneChanges::kAny);
  // One frame for a window: a tick, then the part of the picture that the viewport shows (in
  // the window's client coordinates, where the picture's top-left pixel lies at
  // ViewSettings.position), and the drawn places remembered. The tick runs whether or not
  // anything can be seen. The image is made and whitened before the lock is taken; the lock
  // covers the tick and the drawing only.
  struct Frame {
    QImage image;          // the visible part; null when nothing was drawn
    QPoint clientOrigin;   // where the image's top-left pixel goes, in the viewport's coordinates
  };
  Frame ComposeFrame(const QRect& viewport, TextDrawing textDrawing = TextDrawing::kStamped);
  // The same for the whole picture, as a window large enough to show all of it would draw it.
  Frame ComposeWholeFrame(TextDrawing textDrawing = TextDrawing::kStamped);
  // The picture of the scene as it stands, with no tick; null when the view gives no drawable
  // frame.
  QImage DrawPicture(TextDrawing textDrawing = TextDrawing::kStamped) const;
  // Takes the baskets' present places as drawn, as a frame does after its drawing: numbers
  // are green in the next frame only for baskets that move after this.
  void MarkDrawn();

  // Runs read over the scene under the lock and returns its result.
  template <typename Read>
  auto Inspect(Read&& read) const {
    const std::lock_guard<std::mutex> guard(sceneLock_);
    return std::forward<Read>(read)(std::as_const(scene_));
  }
  // The seed of the sources' random arrivals, from the next load or reset on (default 1).
  void SetSeed(uint64_t seed);
  // Whether the engine keeps each basket's odometer (MotionEngine::Travelled), from 0 now.
  void KeepOdometers(MotionEngine::Odometers odometers);
  // The sources' schedules from time 0 and every basket entered now, for a scene set directly
  // (SceneUnlocked) rather than loaded.
  void RestartFlow();
  // Runs read over the scene, the engine and the flow stage (what the last tick did, and what
  // its sources and sinks did after it) under the lock.
  template <typename Read>
  auto InspectFlow(Read&& read) const {
    const std::lock_guard<std::mutex> guard(sceneLock_);
    return std::forward<Read>(read)(std::as_const(scene_), std::as_const(engine_), std::as_const(flow_));
  }
  // Runs read over the scene and the engine (what the last tick did) under the lock.
  template <typename Read>
  auto InspectMotion(Read&& read) const {
    const std::lock_guard<std::mutex> guard(sceneLock_);
    return std::forward<Read>(read)(std::as_const(scene_), std::as_const(engine_));
  }
  // A copy of the scene as it stands.
  Scene Snapshot() const {
    return Inspect([](const Scene& scene) { return scene; });
  }

  // For tests and tools that read or set the scene directly: hold SceneLock() meanwhile.
  std::mutex& SceneLock() const { return sceneLock_; }
  Scene& SceneUnlocked() { return scene_; }
  const Clock& GetClock() const { return clock_; }

 private:
  void SetAllRunning(int32_t running);
  // A frame of the part that viewport shows, or of the whole picture without one.
  Frame Compose(const std::optional<QRect>& viewport, TextDrawing textDrawing);
  // Reads the file for operation and puts what it read into the scene; window, when given,
  // then shows the loaded view.
  LayoutLoad Load(LoadOperation operation, const std::filesystem::path& layout, MainWindowOps* window);
  // The motion tick, then the sources and sinks, with the lock held: the one tick the window
  // and the command line share.
  void StepLocked(MotionEngine::SceneChanges changes);
  void TellEngineOfFlow(const FlowEvents& events);

  const Clock& clock_;
  LayoutOverrides overrides_;
  mutable std::mutex sceneLock_;  // every access to scene_ and engine_
  Scene scene_;
  MotionEngine engine_;
  FlowStage flow_;
  uint64_t seed_ = 1;
  // The indices of the baskets the flow stage took out in the last tick, for the engine.
  std::vector<int> leftBaskets_;
};

}  // namespace kelo
