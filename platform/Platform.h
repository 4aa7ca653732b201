#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "platform/Clock.h"

namespace kelo {

// The directory that holds the running executable (from /proc/self/exe), or an empty path
// when it cannot be found; config.json is then looked for in the current directory.
std::filesystem::path ExecutableDirectory();

// config.json beside the executable.
std::filesystem::path DefaultConfigPath();

enum class FileReadResult {
  kRead,        // contents holds every byte of the file
  kMissing,     // nothing exists at the path
  kUnreadable,  // something exists but is not a regular file that could be read to its end
};

// Reads a whole regular file. Never blocks on a FIFO or a device: those are kUnreadable.
FileReadResult ReadRegularFile(const std::filesystem::path& path, std::string& contents);

// A text in code page 936 turned into UTF-8; every byte that starts no valid character
// becomes U+FFFD and decoding goes on at the next byte.
std::string Cp936ToUtf8(std::string_view text);

// The clocks of the running program: a monotonic millisecond counter and the time since the
// process started.
const Clock& SystemClock();

}  // namespace kelo
