#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include <json/value.h>

#include "scene/ConfigError.h"

namespace kelo {

struct ConfigDocument {
  ConfigError error = ConfigError::kNone;
  Json::Value root;  // the parsed document when error is kNone, else null
};

// Reads, decodes and parses the file at configPath afresh. Keeps no state; touches no scene.
// The caller shows ConfigErrorMessage(result.error) when it is not kNone.
ConfigDocument ReadConfigDocument(const std::filesystem::path& configPath);

// The file's bytes as text-mode reading gives them: lines end at a line feed, a carriage return
// directly before it goes with it, and the lines are joined with "\r\n" only once the text is
// not empty: leading empty lines leave no trace, and no line break follows the last line.
std::string JoinTextLines(std::string_view fileBytes);

// True when every lead byte is followed by as many continuation bytes as it announces.
bool IsValidUtf8(std::string_view text);

// Every well-formed sequence kept, every ill-formed one replaced by U+FFFD.
std::string Utf8ToLocal(std::string_view text);

// A text in code page 936 turned into UTF-8; every byte that starts no valid character
// becomes U+FFFD and decoding goes on at the next byte.
std::string Cp936ToUtf8(std::string_view text);

}  // namespace kelo
