#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <json/value.h>

#include "platform/Platform.h"
#include "scene/ConfigError.h"
#include "scene/LayoutOverrides.h"

namespace kelo {

// Where the text stopped being UTF-8: the file was then read as code page 936.
struct NotUtf8 {
  size_t line = 0;             // 0-based line of the joined text that holds the byte
  std::string lineUpToByte;    // that line's bytes from its start to the byte, inclusive, undecoded
};

// One reading of a layout file: the document, and how the text it was parsed from came to be,
// so that the layout check explains a failure from the same reading as the loading.
struct ConfigDocument {
  ConfigError error = ConfigError::kNone;
  // The parsed document with the overrides applied when error is kNone; else null, but for a
  // refused override, which leaves the document for the check to go on with.
  Json::Value root;

  std::filesystem::path path;                          // the file read
  FileReadResult fileRead = FileReadResult::kMissing;  // what reading its bytes gave
  bool textMade = false;              // the text was made from the bytes, and the parser tried
  bool cutAtNul = false;              // a NUL byte in the file ended the text
  size_t droppedLeadingLines = 0;     // empty lines at the start of the file that left no trace
  std::optional<NotUtf8> notUtf8;     // set when the text was decoded from code page 936
  std::string text;                   // the text as the parser got it: lines joined, decoded
  std::string parserErrors;           // the parser's own messages, when it refused the text
  std::optional<std::string> thrown;  // what was thrown on the way: too deep a nesting, no memory

  LayoutOverrides overrides;                    // applied to the parsed document, in order
  std::vector<RefusedOverride> refusedOverrides;  // those that could not be; any makes it malformed
};

// Reads, decodes and parses the file at configPath afresh, then applies the overrides to what
// was parsed. Keeps no state; touches no scene. The caller shows ConfigErrorMessage(result.error)
// when it is not kNone. Never throws.
ConfigDocument ReadConfigDocument(const std::filesystem::path& configPath, const LayoutOverrides& overrides = {});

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

// Parses the decoded text with the reader's default settings. False when it is not JSON under
// them; errors then holds the parser's own messages, each with its line and column in text.
// Throws when the nesting is deeper than the reader's limit.
bool ParseConfigText(const std::string& text, Json::Value& root, std::string& errors);

}  // namespace kelo
