#pragma once

// Helpers of the dialog tests: a clock the test sets, a configuration file of the test's own,
// a recorder of the messages the window shows, and waiting with the event loop running.

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QString>

#include "app/MessageBox.h"
#include "scene/Clock.h"

namespace kelo::test {

// Both clocks stand still until the test moves them. Every reading of the tick counter is
// counted: each motion tick reads it, so the count tells whether frames are being made.
class FakeClock final : public Clock {
 public:
  uint32_t TickCount() const override {
    ++tickReadings;
    if (tickDelay.count() > 0) std::this_thread::sleep_for(tickDelay);
    return tick;
  }
  int32_t ProcessClock() const override { return process; }

  std::atomic<uint32_t> tick{1000};
  std::atomic<int32_t> process{5000};
  mutable std::atomic<int> tickReadings{0};
  std::chrono::milliseconds tickDelay{0};  // makes every frame slow; set before any thread runs
};

// A directory of the test's own with a config.json in it.
class TempConfig {
 public:
  TempConfig();
  ~TempConfig();
  TempConfig(const TempConfig&) = delete;
  TempConfig& operator=(const TempConfig&) = delete;

  void Write(const std::string& text) const;
  void Remove() const;
  const std::filesystem::path& Path() const { return path_; }

 private:
  std::filesystem::path directory_;
  std::filesystem::path path_;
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

// The example configuration of the tests: two lines and two baskets in a 6 x 4 area.
std::string ConfigText(const std::string& windowSection, const std::string& lines, const std::string& baskets);

}  // namespace kelo::test
