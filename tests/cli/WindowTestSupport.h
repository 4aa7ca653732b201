#pragma once

// Helpers of the tests that put the window beside the command line: waiting with the event
// loop running, a recorder of the window's messages, and standard error captured to a file.

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QString>

#include "app/MessageBox.h"
#include "tests/cli/CliTestSupport.h"

namespace kelo::test {

// Runs the event loop until done() holds or timeout passes; returns done().
inline bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  QElapsedTimer timer;
  timer.start();
  while (!done()) {
    if (timer.elapsed() > timeout.count()) return done();
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

inline void RunEventsFor(std::chrono::milliseconds duration) {
  WaitUntil([] { return false; }, duration);
}

// Collects the messages instead of showing modal boxes.
struct MessageRecorder {
  std::vector<QString> messages;

  MessageSink Sink() {
    return [this](QWidget*, const QString& text, const QString&) { messages.push_back(text); };
  }
};

// While it lives, everything written to standard error goes to a file, which Text() reads.
class StderrCapture {
 public:
  explicit StderrCapture(const std::filesystem::path& file) : file_(file) {
    std::fflush(stderr);
    saved_ = ::dup(STDERR_FILENO);
    const int descriptor = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(descriptor, STDERR_FILENO);
    ::close(descriptor);
  }
  ~StderrCapture() {
    std::fflush(stderr);
    ::dup2(saved_, STDERR_FILENO);
    ::close(saved_);
  }
  StderrCapture(const StderrCapture&) = delete;
  StderrCapture& operator=(const StderrCapture&) = delete;

  std::string Text() const {
    std::fflush(stderr);
    return ReadFile(file_);
  }

 private:
  std::filesystem::path file_;
  int saved_ = -1;
};

}  // namespace kelo::test
