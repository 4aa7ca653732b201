#pragma once

#include <condition_variable>
#include <mutex>
#include <optional>
#include <stop_token>
#include <thread>

#include <QImage>
#include <QObject>
#include <QPoint>
#include <QRect>

#include "core/SimulationCore.h"

namespace kelo {

// Composes the window's frames on a thread of its own, after Qt's threaded Mandelbrot example:
// the user-interface thread asks for a frame, this thread runs the motion tick and draws the
// part of the picture the window shows, and hands the finished image back by a queued signal.
// Only this thread composes frames, one at a time; requests that come while it is busy make one
// more frame, not a queue of them, so the window never falls behind its input.
class FrameComposer : public QObject {
  Q_OBJECT

 public:
  // core must outlive the composer. The thread starts at once.
  explicit FrameComposer(SimulationCore& core, QObject* parent = nullptr);
  ~FrameComposer() override;

  FrameComposer(const FrameComposer&) = delete;
  FrameComposer& operator=(const FrameComposer&) = delete;

  // Asks for a frame of what viewport shows (in the window's unscrolled client coordinates).
  // Returns at once; the frame arrives by FrameComposed. Nothing after Stop.
  void Request(const QRect& viewport);

  // Ends the thread once the frame it is composing, if any, is done, and waits for it. No
  // frame is composed, and no motion tick runs, after this returns.
  void Stop();

 signals:
  // A finished frame: image goes at origin, in the window's unscrolled client coordinates.
  // Emitted on the composer's thread.
  void FrameComposed(const QImage& image, QPoint origin);

 private:
  void Run(std::stop_token stop);
  void Compose(const QRect& viewport);

  SimulationCore& core_;
  std::mutex requestLock_;
  std::condition_variable_any requested_;
  std::optional<QRect> request_;  // the newest viewport asked for, guarded by requestLock_
  bool stopped_ = false;          // user-interface thread only
  std::jthread thread_;           // last: starts once everything it uses exists
};

}  // namespace kelo
