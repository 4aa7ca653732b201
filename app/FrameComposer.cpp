#include "app/FrameComposer.h"

#include <system_error>
#include <utility>

namespace kelo {

FrameComposer::FrameComposer(SimulationCore& core, QObject* parent) : QObject(parent), core_(core) {
  try {
    thread_ = std::jthread([this](std::stop_token stop) { Run(stop); });
  } catch (const std::system_error&) {
    // No thread: Request composes on the caller's thread instead.
  }
}

FrameComposer::~FrameComposer() { Stop(); }

void FrameComposer::Request(const QRect& viewport) {
  if (stopped_) return;
  if (!thread_.joinable()) {
    Compose(viewport);
    return;
  }
  {
    const std::lock_guard guard(requestLock_);
    request_ = viewport;
  }
  requested_.notify_one();
}

void FrameComposer::Stop() {
  stopped_ = true;
  thread_ = std::jthread();  // requests the stop, wakes the thread and joins it
}

void FrameComposer::Run(std::stop_token stop) {
  while (true) {
    QRect viewport;
    {
      std::unique_lock lock(requestLock_);
      requested_.wait(lock, stop, [this] { return request_.has_value(); });
      if (stop.stop_requested()) return;
      viewport = *std::exchange(request_, std::nullopt);
    }
    Compose(viewport);
  }
}

void FrameComposer::Compose(const QRect& viewport) {
  SimulationCore::Frame frame = core_.ComposeFrame(viewport);
  // Nothing to see: the window keeps the picture it has.
  if (!frame.image.isNull()) emit FrameComposed(frame.image, frame.clientOrigin);
}

}  // namespace kelo
