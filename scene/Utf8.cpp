// UTF-8 as the layout reading needs it.
#include "scene/Utf8.h"

#include <algorithm>
#include <cstddef>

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

size_t CountUtf8Characters(std::string_view text) {
  return static_cast<size_t>(std::count_if(text.begin(), text.end(), [](char c) { return !IsUtf8Continuation(c); }));
}

size_t Utf8PrefixLength(std::string_view text, size_t characters) {
  size_t started = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (!IsUtf8Continuation(text[i]) && started++ == characters) return i;
  }
  return text.size();
}

bool IsValidUtf8(std::string_view text) { return FirstInvalidUtf8Byte(text) == std::string_view::npos; }

size_t FirstInvalidUtf8Byte(std::string_view text) {
  int expected = 0;  // continuation bytes still owed to the last lead byte
  size_t lead = 0;   // where that lead byte stands
  for (size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (expected > 0) {
      if (!IsUtf8Continuation(text[i])) return i;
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

void AppendUtf8(unsigned codePoint, std::string& out) {
  const auto byte = [&out](unsigned value) { out += static_cast<char>(value); };
  if (codePoint <= 0x7F) {
    byte(codePoint);
  } else if (codePoint <= 0x7FF) {
    byte(0xC0 | (codePoint >> 6));
    byte(0x80 | (codePoint & 0x3F));
  } else if (codePoint <= 0xFFFF) {
    byte(0xE0 | (codePoint >> 12));
    byte(0x80 | ((codePoint >> 6) & 0x3F));
    byte(0x80 | (codePoint & 0x3F));
  } else {
    byte(0xF0 | (codePoint >> 18));
    byte(0x80 | ((codePoint >> 12) & 0x3F));
    byte(0x80 | ((codePoint >> 6) & 0x3F));
    byte(0x80 | (codePoint & 0x3F));
  }
}

}  // namespace kelo
