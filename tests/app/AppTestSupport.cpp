/*
 * Drives a dialog under test either by pumping the Qt event loop, for a time or until a condition
 * holds, or by making one frame while the loop stands still. Pumping lets timers fire, and
 * progress shows in the fake clock's readings. The single frame waits on the composer's signal
 * instead, then delivers the view's queued calls by hand.
 */
#include "tests/app/AppTestSupport.h"

#include <atomic>
#include <memory>
#include <thread>

#include "app/FrameComposer.h"
#include "app/KeloDlg.h"
#include "app/SceneView.h"

namespace kelo::test {

// The condition is tested before any event runs and once more after the timeout, so a last-moment
// success still counts.
bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  QElapsedTimer timer;
  timer.start();
  while (!done()) {
    if (timer.elapsed() > timeout.count()) return done();
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

void RunEventsFor(std::chrono::milliseconds duration) {
  QElapsedTimer timer;
  timer.start();
  while (timer.elapsed() < duration.count()) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

bool FramesKeepComing(const FakeClock& clock, std::chrono::milliseconds duration) {
  const int before = clock.tickReadings;
  RunEventsFor(duration);
  // From 10 readings, 13 passes and 12 fails.
  return clock.tickReadings - before >= 3;
}

SceneView& ViewOf(const CKeloDlg& dialog) { return *dialog.findChild<SceneView*>(); }

bool RenderOneFrame(const CKeloDlg& dialog, std::chrono::milliseconds timeout) {
  SceneView& view = ViewOf(dialog);
  auto* composer = view.findChild<FrameComposer*>();
  // Shared: the composer's thread may still be in the call when the disconnect returns.
  const auto composed = std::make_shared<std::atomic<bool>>(false);
  // Direct, so the flag is set in the emitting thread; a queued call would need the event loop,
  // which the wait below never runs.
  const QMetaObject::Connection connection = QObject::connect(
      composer, &FrameComposer::FrameComposed, composer, [composed] { *composed = true; }, Qt::DirectConnection);
  view.RenderScene();
  QElapsedTimer timer;
  timer.start();
  while (!*composed && timer.elapsed() < timeout.count()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  QObject::disconnect(connection);
  // The hand-over was queued before this connection's call, which came after the view's.
  QCoreApplication::sendPostedEvents(&view, QEvent::MetaCall);
  return *composed;
}

std::string ConfigText(const std::string& windowSection, const std::string& lines, const std::string& baskets) {
  // The parts go in unchecked; empty baskets give "lk": [].
  return "{ \"window\": " + windowSection + ", \"ssx\": [" + lines + "], \"lk\": [" + baskets + "] }";
}

}  // namespace kelo::test
