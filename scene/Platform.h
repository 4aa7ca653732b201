#pragma once

#include <filesystem>
#include <string>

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

}  // namespace kelo
