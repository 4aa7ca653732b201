#pragma once

#include <string_view>

namespace kelo {

// Which of the two messages a failed reading of config.json calls for.
enum class ConfigError {
  kNone,       // read and parsed
  kMissing,    // "缺少config.json文件。"
  kMalformed,  // "config.json文件错误"
};

// The text the user is shown for a failure; empty for kNone.
std::string_view ConfigErrorMessage(ConfigError error);

}  // namespace kelo
