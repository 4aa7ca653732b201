// The one place that knows about Linux: where the executable lives, how a file is read without
// blocking, the code page conversion, and the clocks of the running program.
#include "platform/Platform.h"

#include <fcntl.h>
#include <iconv.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <system_error>

#include "platform/Clock.h"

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

namespace {

constexpr std::string_view kReplacementCharacter = "\xEF\xBF\xBD";  // U+FFFD in UTF-8

// Closes the conversion descriptor on every way out.
class IconvHandle {
 public:
  explicit IconvHandle(iconv_t descriptor) : descriptor_(descriptor) {}
  ~IconvHandle() { iconv_close(descriptor_); }
  IconvHandle(const IconvHandle&) = delete;
  IconvHandle& operator=(const IconvHandle&) = delete;
  iconv_t Get() const { return descriptor_; }

 private:
  iconv_t descriptor_;
};

// Runs iconv over `text`, replacing every byte it refuses by U+FFFD. False when the
// conversion cannot even start.
bool ConvertWithIconv(iconv_t descriptor, std::string_view text, std::string& out) {
  std::string input(text);  // iconv wants a mutable pointer to its input
  char* in = input.data();
  size_t inLeft = input.size();
  std::array<char, 4096> buffer{};
  while (inLeft > 0) {
    char* outPtr = buffer.data();
    size_t outLeft = buffer.size();
    const size_t result = iconv(descriptor, &in, &inLeft, &outPtr, &outLeft);
    out.append(buffer.data(), buffer.size() - outLeft);
    if (result != static_cast<size_t>(-1)) continue;
    if (errno == E2BIG) continue;
    if (errno != EILSEQ && errno != EINVAL) return false;
    // Not a character of the code page, or cut off by the end: replace one byte, go on.
    out += kReplacementCharacter;
    ++in;
    --inLeft;
  }
  return true;
}

// The fallback when the system offers no CP936 converter: ASCII survives, the rest is
// marked as unreadable rather than silently dropped.
std::string AsciiOnly(std::string_view text) {
  std::string out;
  for (const char c : text) {
    if (static_cast<unsigned char>(c) < 0x80) {
      out += c;
    } else {
      out += kReplacementCharacter;
    }
  }
  return out;
}

}  // namespace

std::string Cp936ToUtf8(std::string_view text) {
  const iconv_t opened = iconv_open("UTF-8", "CP936");
  if (opened == reinterpret_cast<iconv_t>(static_cast<intptr_t>(-1))) return AsciiOnly(text);
  const IconvHandle descriptor(opened);
  std::string out;
  out.reserve(text.size() * 3 / 2);
  if (!ConvertWithIconv(descriptor.Get(), text, out)) return AsciiOnly(text);
  return out;
}

}  // namespace kelo
