// The one place in the core that knows about Linux: where the executable lives, and the
// clocks of the running program.
#include "scene/Platform.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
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

// Closes the descriptor on every way out of ReadRegularFile.
class FileDescriptor {
 public:
  explicit FileDescriptor(int descriptor) : descriptor_(descriptor) {}
  ~FileDescriptor() {
    if (descriptor_ >= 0) ::close(descriptor_);
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  int Get() const { return descriptor_; }

 private:
  int descriptor_;
};

// Appends everything up to the end of the file; false on a read error.
bool AppendToEnd(int descriptor, std::string& contents) {
  std::array<char, 64 * 1024> chunk{};
  for (;;) {
    const ssize_t count = ::read(descriptor, chunk.data(), chunk.size());
    if (count == 0) return true;
    if (count < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    contents.append(chunk.data(), static_cast<size_t>(count));
  }
}

}  // namespace

FileReadResult ReadRegularFile(const std::filesystem::path& path, std::string& contents) {
  contents.clear();
  struct stat info {};
  // Anything the system can give attributes for counts as present.
  if (::stat(path.c_str(), &info) != 0) return FileReadResult::kMissing;
  // Non-blocking, so that a FIFO put in the file's place cannot hang the program on open.
  const FileDescriptor file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  if (file.Get() < 0) return FileReadResult::kUnreadable;
  // The type is checked on the opened file, not the path, so nothing can swap it in between.
  if (::fstat(file.Get(), &info) != 0 || !S_ISREG(info.st_mode)) return FileReadResult::kUnreadable;
  if (!AppendToEnd(file.Get(), contents)) {
    contents.clear();
    return FileReadResult::kUnreadable;
  }
  return FileReadResult::kRead;
}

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
