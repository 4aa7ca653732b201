// The one place in the core that knows about Linux: where the executable lives, and the
// clocks of the running program.
#include "scene/Platform.h"

#include <chrono>
#include <system_error>

#include "scene/Clock.h"

namespace kelo {

std::filesystem::path ExecutableDirectory() {
  std::error_code error;
  const std::filesystem::path executable = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return {};
  return executable.parent_path();
}

std::filesystem::path DefaultConfigPath() { return ExecutableDirectory() / "config.json"; }

namespace {

using SteadyClock = std::chrono::steady_clock;

// Taken during static initialisation, which is as close to the start of the process as
// portable code gets.
const SteadyClock::time_point kProcessStart = SteadyClock::now();

class RealClock final : public Clock {
 public:
  uint32_t TickCount() const override {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
        SteadyClock::now().time_since_epoch());
    // Keeps the low 32 bits: the counter wraps like a 32-bit millisecond tick count.
    return static_cast<uint32_t>(static_cast<uint64_t>(ms.count()));
  }

  int32_t ProcessClock() const override {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(SteadyClock::now() - kProcessStart);
    // Modular narrowing (well defined since C++20): after about 24.8 days the clock wraps.
    return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(ms.count())));
  }
};

}  // namespace

const Clock& SystemClock() {
  static const RealClock clock;
  return clock;
}

}  // namespace kelo
