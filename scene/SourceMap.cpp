/*
 * Turns byte offsets in the decoded text into editor lines and columns. The constructor scans the
 * text once to build two tables, line starts and character counts at block boundaries; At searches
 * the first and subtracts two counts taken through the second.
 */
#include "scene/SourceMap.h"

#include <algorithm>
#include <climits>
#include <string_view>
#include <utility>

#include "scene/Utf8.h"

namespace kelo {

namespace {

int ToInt(size_t value) { return value > static_cast<size_t>(INT_MAX) ? INT_MAX : static_cast<int>(value); }

}  // namespace

FilePosition ClampedPosition(size_t line, size_t column) { return {ToInt(line), ToInt(column)}; }

bool Before(FilePosition a, FilePosition b) { return std::pair(a.line, a.column) < std::pair(b.line, b.column); }

SourceMap::SourceMap(const std::string& text, size_t droppedLeadingLines)
    : text_(text), dropped_(droppedLeadingLines), hasByteOrderMark_(text.starts_with(kUtf8ByteOrderMark)) {
  lineStarts_.push_back(0);
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\n') lineStarts_.push_back(i + 1);
  }
  charactersBeforeBlock_.reserve(text.size() / kBlock + 1);
  size_t characters = 0;
  // The bound includes text.size() so that the end offset has an entry too: 4096 bytes give
  // entries 0 and 1, and offset 4096 looks up entry 1.
  for (size_t start = 0; start <= text.size(); start += kBlock) {
    charactersBeforeBlock_.push_back(characters);
    characters += CountUtf8Characters(std::string_view(text).substr(start, kBlock));
  }
}

FilePosition SourceMap::At(size_t offset) const {
  offset = std::min(offset, text_.size());
  // The first line start past offset; since entry 0 is 0, a line start at or before offset exists
  // and the subtraction below cannot wrap.
  const auto next = std::upper_bound(lineStarts_.begin(), lineStarts_.end(), offset);
  const size_t index = static_cast<size_t>(next - lineStarts_.begin()) - 1;
  size_t column = 1 + CharactersBefore(offset) - CharactersBefore(lineStarts_[index]);
  // The mark's three bytes count as one character, so offset 3 gives 1 + 1 - 0 = 2, reduced to
  // column 1.
  if (index == 0 && hasByteOrderMark_ && offset >= kUtf8ByteOrderMark.size()) --column;
  return ClampedPosition(index + 1 + dropped_, column);
}

size_t SourceMap::CharactersBefore(size_t offset) const {
  const size_t block = offset / kBlock;
  const size_t start = block * kBlock;
  return charactersBeforeBlock_[block] + CountUtf8Characters(std::string_view(text_).substr(start, offset - start));
}

}  // namespace kelo
