#pragma once

// Places in a layout file as an editor shows them: lines and columns counted from 1, a column
// being one character.

#include <cstddef>
#include <string>
#include <vector>

namespace kelo {

struct FilePosition {
  int line = 0;    // 1-based; 0: the whole file
  int column = 0;  // 1-based, in characters; 0: the whole line
};

// Line and column, each cut to the int range.
FilePosition ClampedPosition(size_t line, size_t column);

// Earlier in the file; the whole file (line 0) and a whole line (column 0) come first.
bool Before(FilePosition a, FilePosition b);

// Places in the decoded text (what the parser was given) as an editor shows them in the file.
// Decoding keeps every line break, and the lines were joined with "\r\n" after the empty lines
// at the start of the file were dropped, so line n of the text is line n + dropped of the
// file. Columns count the characters of the decoded line, so a character of code page 936 is
// one column like any other; a byte-order mark is not shown by editors and not counted.
//
// A place costs a search among the line starts and a count of at most one block of bytes: the
// characters before every block boundary are counted once, so that a file of one long line
// with thousands of diagnostics is not counted from the line's start for each of them.
class SourceMap {
 public:
  // text must outlive the map.
  SourceMap(const std::string& text, size_t droppedLeadingLines);

  // The place of the byte at offset; an offset past the end is the end.
  FilePosition At(size_t offset) const;

  const std::string& Text() const { return text_; }

 private:
  static constexpr size_t kBlock = 4096;  // bytes

  // Characters of the text before offset.
  size_t CharactersBefore(size_t offset) const;

  const std::string& text_;
  size_t dropped_ = 0;
  std::vector<size_t> lineStarts_;
  std::vector<size_t> charactersBeforeBlock_;  // entry k: characters of text_[0, k * kBlock)
  bool hasByteOrderMark_ = false;
};

}  // namespace kelo
