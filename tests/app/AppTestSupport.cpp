#include "tests/app/AppTestSupport.h"

#include <random>

namespace kelo::test {

TempConfig::TempConfig() {
  std::random_device random;
  directory_ = std::filesystem::temp_directory_path() /
               ("kelo_app_test_" + std::to_string(random()) + "_" + std::to_string(random()));
  std::filesystem::create_directories(directory_);
  path_ = directory_ / "config.json";
}

TempConfig::~TempConfig() {
  std::error_code ignored;
  std::filesystem::remove_all(directory_, ignored);
}

void TempConfig::Write(const std::string& text) const {
  std::ofstream out(path_, std::ios::binary | std::ios::trunc);
  out << text;
}

void TempConfig::Remove() const { std::filesystem::remove(path_); }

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

std::string ConfigText(const std::string& windowSection, const std::string& lines, const std::string& baskets) {
  return "{ \"window\": " + windowSection + ", \"ssx\": [" + lines + "], \"lk\": [" + baskets + "] }";
}

}  // namespace kelo::test
