#pragma once

// UTF-8 as the program reads layout files: the test that decides between UTF-8 and code page
// 936, the repair of ill-formed sequences, and counting characters as an editor shows them.

#include <cstddef>
#include <string>
#include <string_view>

namespace kelo {

// Editors write it at the start of some UTF-8 files, and do not show it.
inline constexpr std::string_view kUtf8ByteOrderMark = "\xEF\xBB\xBF";

// A byte that continues a character rather than starting one.
constexpr bool IsUtf8Continuation(char byte) { return (static_cast<unsigned char>(byte) & 0xC0) == 0x80; }

// Characters of a well-formed UTF-8 text: every byte that is not a continuation byte.
size_t CountUtf8Characters(std::string_view text);

// How many bytes the first `characters` characters of a well-formed text take; the whole text
// when it has no more.
size_t Utf8PrefixLength(std::string_view text, size_t characters);

// True when every lead byte is followed by as many continuation bytes as it announces.
bool IsValidUtf8(std::string_view text);

// Where IsValidUtf8 finds the text wrong: the offset of the first byte that cannot continue the
// text (a lead byte cut off by the end counts as that byte), or npos for a valid text.
size_t FirstInvalidUtf8Byte(std::string_view text);

// Every well-formed sequence kept, every ill-formed one replaced by U+FFFD.
std::string ReplaceIllFormedUtf8(std::string_view text);

// A code point written as UTF-8, as the parser writes the code point of a \u escape (a lone
// surrogate included).
void AppendUtf8(unsigned codePoint, std::string& out);

}  // namespace kelo
