#pragma once

#include <QFont>
#include <QFontMetrics>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string_view>
#include <vector>

namespace kelo {

// What Qt draws for one text with its cell's top-left corner at (0, 0), font smoothing off:
// the cell (advance width by font height), which the caller fills with the background colour,
// and the glyph pixels, each exactly the text colour, as runs along rows relative to the
// cell's corner (a glyph may reach outside its cell).
struct TextStamp {
  // Four bytes, as a large frame replays some 600,000 of them.
  struct Run {
    int16_t dx;      // first pixel, right of the corner
    int8_t dy;       // row, below the corner
    uint8_t length;  // pixels
  };
  int32_t cellWidth = 0;
  int32_t cellHeight = 0;
  std::vector<Run> glyphRuns;  // row by row, top to bottom
  // Box of every pixel the text touches, cell and glyphs, relative to the cell's corner:
  // columns left .. right - 1, rows top .. bottom - 1.
  int32_t left = 0;
  int32_t top = 0;
  int32_t right = 0;
  int32_t bottom = 0;
  // The same glyphs as a picture of the cells, one row of bits per row of cells, bit x set
  // where column x is a glyph pixel: for a text whose glyphs all lie in its cells, at most
  // kMaxCellBitsWidth pixels wide (every basket number and most names); empty otherwise. It
  // paints each pixel of the cells once, in the background or the text colour, eight pixels
  // at a time.
  std::vector<uint64_t> cellBits;
};

inline constexpr int32_t kMaxCellBitsWidth = 64;

// How far beyond its cell, in pixels, a text's glyphs are drawn: a stamp holds no glyph
// pixel farther out, and Qt's own drawing of a text is cut there too.
inline int TextInkMargin(int cellHeight) { return cellHeight > 8 ? cellHeight : 8; }

// Texts longer than this get no stamp: they are the coordinate list's entries, which change at
// every frame.
inline constexpr std::size_t kMaxStampedTextBytes = 24;

// The stamp of a text in a font, made on first use and kept for the process in a cache that
// every thread shares; the lookup holds the cache's lock while it lives, so keep it short.
// Stamp() is null for a text that gets no stamp: too long, or drawn by Qt in anything other
// than plain pixels of the text colour (the caller then lets Qt draw it). The cache is emptied
// when the font changes and when it holds too many stamps.
//
// A caller that looks up many texts in one font may keep fontGeneration between its lookups
// (0 before the first): the font's key is then compared with the cache's only when the cache
// has changed font since, not for every text.
class TextStampLookup {
 public:
  TextStampLookup(const QFont& font, const QString& fontKey, const QFontMetrics& metrics, std::string_view utf8,
                  uint64_t* fontGeneration = nullptr);
  TextStampLookup(const TextStampLookup&) = delete;
  TextStampLookup& operator=(const TextStampLookup&) = delete;

  const TextStamp* Stamp() const { return stamp_; }

 private:
  std::unique_lock<std::mutex> lock_;
  const TextStamp* stamp_ = nullptr;
};

}  // namespace kelo
