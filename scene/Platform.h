#pragma once

#include <filesystem>

namespace kelo {

// The directory that holds the running executable (from /proc/self/exe), or an empty path
// when it cannot be found; config.json is then looked for in the current directory.
std::filesystem::path ExecutableDirectory();

// config.json beside the executable.
std::filesystem::path DefaultConfigPath();

}  // namespace kelo
