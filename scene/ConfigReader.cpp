// Reading config.json: find it, read it as text lines, bring it to UTF-8, parse it.
#include "scene/ConfigReader.h"

#include <algorithm>
#include <cstddef>
#include <exception>
#include <memory>

#include <json/reader.h>

#include "platform/Platform.h"
#include "scene/AppliedOverrides.h"
#include "scene/Utf8.h"

namespace kelo {

// Parses with the reader's default settings; a nesting deeper than its limit throws.
bool ParseConfigText(const std::string& text, Json::Value& root, std::string& errors) {
  const Json::CharReaderBuilder builder;
  const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  return reader->parse(text.data(), text.data() + text.size(), &root, &errors);
}

std::string_view ConfigErrorMessage(ConfigError error) {
  switch (error) {
    case ConfigError::kNone:
      return {};
    case ConfigError::kMissing:
      return "缺少config.json文件。";
    case ConfigError::kMalformed:
      return "config.json文件错误";
  }
  return {};
}

namespace {

// The first byte that is not UTF-8, with its line up to it: what the check needs to place it.
NotUtf8 NotUtf8At(std::string_view joined, size_t bad) {
  const size_t lineStart = bad == 0 ? 0 : joined.rfind('\n', bad - 1) + 1;  // npos + 1 is 0
  const std::string_view before = joined.substr(0, bad);
  return {static_cast<size_t>(std::count(before.begin(), before.end(), '\n')),
          std::string(joined.substr(lineStart, bad - lineStart + 1))};
}

// The bytes made into the text the parser gets, noting what the way there did to them. The
// text is UTF-8: a valid UTF-8 file only has its ill-formed sequences replaced; anything else
// was saved in code page 936.
void MakeText(std::string& bytes, ConfigDocument& document) {
  document.cutAtNul = CutAtFirstNul(bytes);
  const std::string joined = JoinTextLines(bytes, document.droppedLeadingLines);
  bytes = std::string();  // the joined text replaces them
  if (const size_t bad = FirstInvalidUtf8Byte(joined); bad != std::string::npos) {
    document.notUtf8 = NotUtf8At(joined, bad);
    document.text = Cp936ToUtf8(joined);
  } else {
    document.text = ReplaceIllFormedUtf8(joined);
  }
}

}  // namespace

ConfigDocument ReadConfigDocument(const std::filesystem::path& configPath, const LayoutOverrides& overrides) {
  ConfigDocument document;
  document.path = configPath;
  document.overrides = overrides;
  try {
    std::string bytes;
    document.fileRead = ReadRegularFile(configPath, bytes);
    switch (document.fileRead) {
      case FileReadResult::kRead:
        break;
      case FileReadResult::kMissing:
        document.error = ConfigError::kMissing;
        return document;
      case FileReadResult::kUnreadable:
        document.error = ConfigError::kMalformed;
        return document;
    }
    MakeText(bytes, document);
    document.textMade = true;
    if (!ParseConfigText(document.text, document.root, document.parserErrors)) {
      document.error = ConfigError::kMalformed;
      document.root = Json::Value();
      return document;
    }
    document.refusedOverrides = ApplyLayoutOverrides(document.overrides, document.root);
    if (!document.refusedOverrides.empty()) document.error = ConfigError::kMalformed;
  } catch (const std::exception& failure) {
    // Too deep a nesting, or a file too large to hold: the file cannot be used as it is.
    document.error = ConfigError::kMalformed;
    document.root = Json::Value();
    document.thrown = failure.what();
  }
  return document;
}

bool CutAtFirstNul(std::string& bytes) {
  const size_t end = bytes.find('\0');
  if (end == std::string::npos) return false;
  bytes.resize(end);
  return true;
}

std::string JoinTextLines(std::string_view fileBytes) {
  size_t ignoredCount = 0;
  return JoinTextLines(fileBytes, ignoredCount);
}

std::string JoinTextLines(std::string_view fileBytes, size_t& droppedLeadingLines) {
  droppedLeadingLines = 0;
  std::string text;
  text.reserve(fileBytes.size());
  size_t start = 0;
  while (start < fileBytes.size()) {
    const size_t lineFeed = fileBytes.find('\n', start);
    const bool hasLineEnd = lineFeed != std::string_view::npos;
    const size_t end = hasLineEnd ? lineFeed : fileBytes.size();
    std::string_view line = fileBytes.substr(start, end - start);
    if (hasLineEnd && !line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (!text.empty()) {
      text += "\r\n";
    } else if (line.empty()) {
      ++droppedLeadingLines;
    }
    text += line;
    start = end + 1;
  }
  return text;
}

}  // namespace kelo
