#include "tests/app/AppTestSupport.h"

#include <thread>

namespace kelo::test {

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
