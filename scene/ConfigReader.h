#pragma once

#include <cstddef>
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

// The text of a file ends at its first zero byte, as a C string does: nothing after it is read.
// True when there was one.
bool CutAtFirstNul(std::string& bytes);

// The file's bytes as text-mode reading gives them: lines end at a line feed, a carriage return
// directly before it goes with it, and the lines are joined with "\r\n" only once the text is
// not empty: leading empty lines leave no trace, and no line break follows the last line.
std::string JoinTextLines(std::string_view fileBytes);

// The same, also counting the empty lines at the start of the file that left no trace: line n
// of the text is line n + droppedLeadingLines of the file.
std::string JoinTextLines(std::string_view fileBytes, size_t& droppedLeadingLines);

// True when every lead byte is followed by as many continuation bytes as it announces.
bool IsValidUtf8(std::string_view text);

// Where IsValidUtf8 finds the text wrong: the offset of the first byte that cannot continue the
// text (a lead byte cut off by the end counts as that byte), or npos for a valid text.
size_t FirstInvalidUtf8Byte(std::string_view text);

// Every well-formed sequence kept, every ill-formed one replaced by U+FFFD.
std::string ReplaceIllFormedUtf8(std::string_view text);


// The joined text as the parser gets it: UTF-8 when the whole text passes IsValidUtf8 (its
// ill-formed sequences replaced), else decoded from code page 936.
std::string DecodeConfigText(std::string_view joinedText);

// Parses the decoded text with the reader's default settings. False when it is not JSON under
// them; errors then holds the parser's own messages, each with its line and column in text.
// Throws when the nesting is deeper than the reader's limit.
bool ParseConfigText(const std::string& text, Json::Value& root, std::string& errors);

}  // namespace kelo
