// Reading config.json: find it, read it as text lines, bring it to UTF-8, parse it.
#include "scene/ConfigReader.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cerrno>
#include <cstdint>
#include <exception>
#include <memory>

#include <json/reader.h>

#include "platform/Platform.h"

namespace kelo {

namespace {

constexpr std::string_view kReplacementCharacter = "\xEF\xBF\xBD";  // U+FFFD in UTF-8

// How many continuation bytes a lead byte announces; -1 for a byte that cannot lead. This
// loose test only decides between UTF-8 and code page 936, so 0xFE and 0xFF announce four
// as the old five-byte forms do; ReplaceIllFormedUtf8 still replaces what they lead.
int ContinuationBytesAnnounced(unsigned char lead) {
  if (lead < 0x80) return 0;
  if (lead < 0xC0) return -1;
  if (lead < 0xE0) return 1;
  if (lead < 0xF0) return 2;
  if (lead < 0xF8) return 3;
  if (lead < 0xFC) return 4;
  if (lead < 0xFE) return 5;
  return 4;
}

bool IsContinuationByte(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// The bytes that may follow a lead byte in well-formed UTF-8: the second byte of a sequence
// has a narrower range after some leads (no overlongs, no surrogates, nothing past U+10FFFF).
struct LeadRule {
  int continuations = 0;  // 0: the byte leads no well-formed sequence
  unsigned char secondLow = 0x80;
  unsigned char secondHigh = 0xBF;
};

LeadRule WellFormedLeadRule(unsigned char lead) {
  if (lead >= 0xC2 && lead <= 0xDF) return {1};
  if (lead == 0xE0) return {2, 0xA0, 0xBF};
  if (lead == 0xED) return {2, 0x80, 0x9F};
  if (lead >= 0xE1 && lead <= 0xEF) return {2};
  if (lead == 0xF0) return {3, 0x90, 0xBF};
  if (lead >= 0xF1 && lead <= 0xF3) return {3};
  if (lead == 0xF4) return {3, 0x80, 0x8F};
  return {};
}

// Length of the bytes from `start` that form a well-formed character or, when they do not,
// of the maximal subpart that one U+FFFD replaces (at least 1). Sets wellFormed accordingly.
size_t NextSequence(std::string_view text, size_t start, bool& wellFormed) {
  const LeadRule rule = WellFormedLeadRule(static_cast<unsigned char>(text[start]));
  size_t end = start + 1;
  unsigned char low = rule.secondLow;
  unsigned char high = rule.secondHigh;
  int matched = 0;
  while (matched < rule.continuations && end < text.size()) {
    const auto byte = static_cast<unsigned char>(text[end]);
    if (byte < low || byte > high) break;
    low = 0x80;
    high = 0xBF;
    ++end;
    ++matched;
  }
  wellFormed = rule.continuations > 0 && matched == rule.continuations;
  return end - start;
}


// The first offset from start that holds a byte of 0x80 or above, or the text's size.
size_t EndOfAscii(std::string_view text, size_t start) {
  const auto found = std::find_if(text.begin() + static_cast<std::ptrdiff_t>(start), text.end(),
                                  [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
  return static_cast<size_t>(found - text.begin());
}

}  // namespace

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

// The bytes to the text the parser gets, noting what the way there did to them.
// UTF-8 inside the program: a valid UTF-8 file only has its ill-formed sequences replaced;
// anything else was saved in code page 936.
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

ConfigDocument ReadConfigDocument(const std::filesystem::path& configPath) {
  ConfigDocument document;
  document.path = configPath;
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
    }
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

bool IsValidUtf8(std::string_view text) { return FirstInvalidUtf8Byte(text) == std::string_view::npos; }

size_t FirstInvalidUtf8Byte(std::string_view text) {
  int expected = 0;  // continuation bytes still owed to the last lead byte
  size_t lead = 0;   // where that lead byte stands
  for (size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (expected > 0) {
      if (!IsContinuationByte(byte)) return i;
      --expected;
      continue;
    }
    expected = ContinuationBytesAnnounced(byte);
    if (expected < 0) return i;
    lead = i;
  }
  return expected == 0 ? std::string_view::npos : lead;
}

std::string ReplaceIllFormedUtf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  size_t position = 0;
  while (position < text.size()) {
    // A layout is mostly ASCII: copy each run of it at once.
    const size_t asciiEnd = EndOfAscii(text, position);
    out.append(text.substr(position, asciiEnd - position));
    position = asciiEnd;
    if (position == text.size()) break;
    bool wellFormed = false;
    const size_t length = NextSequence(text, position, wellFormed);
    if (wellFormed) {
      out += text.substr(position, length);
    } else {
      out += kReplacementCharacter;
    }
    position += length;
  }
  return out;
}


}  // namespace kelo
