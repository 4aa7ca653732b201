#pragma once

// Pixel checks for the tests of the drawing and of the frames the core composes: colours read
// back from an image, images of one colour, a region as text, where a text lies and whether
// its glyphs are all there.

#include <QImage>
#include <QRect>

#include <cstdint>
#include <string>
#include <string_view>

#include "render/Canvas.h"

namespace kelo::test {

// A colour none of the drawing verbs writes, to tell untouched pixels from white ones.
inline constexpr ColorRef kGrey = 0x00808080;

inline ColorRef PixelAt(const QImage& image, int x, int y) { return ToColorRef(image.pixel(x, y)); }

// A w x h image filled with one colour.
inline QImage MakeImage(int w, int h, ColorRef colour) {
  QImage image(w, h, QImage::Format_RGB32);
  image.fill(ToRgb(colour));
  return image;
}

// The rows of a region as text: 'X' black, '.' white, ' ' grey, 'g' green, 'r' red,
// '?' anything else; rows end with '\n'.
inline std::string Picture(const QImage& image, const QRect& region) {
  std::string out;
  for (int y = region.top(); y <= region.bottom(); ++y) {
    for (int x = region.left(); x <= region.right(); ++x) {
      switch (PixelAt(image, x, y)) {
        case kBlack: out += 'X'; break;
        case kWhite: out += '.'; break;
        case kGrey: out += ' '; break;
        case kGreen: out += 'g'; break;
        case kRed: out += 'r'; break;
        default: out += '?'; break;
      }
    }
    out += '\n';
  }
  return out;
}

// The box a text drawn at (x, y) covers on a w x h image, found by drawing it on grey.
inline QRect TextCell(int w, int h, int x, int y, std::string_view text) {
  QImage image = MakeImage(w, h, kGrey);
  Canvas dc(image);
  dc.TextOut(x, y, text);
  QRect box;
  for (int py = 0; py < h; ++py) {
    for (int px = 0; px < w; ++px) {
      if (PixelAt(image, px, py) != kGrey) box = box.united(QRect(px, py, 1, 1));
    }
  }
  return box;
}

// Counts the glyph pixels (pixels of the text colour) of the text drawn alone at (x, y) on
// a white image of the frame's size, and checks that the frame has the text colour at each
// of them. Returns -1 when one is missing, else how many there were; so a text drawn one
// pixel off, or in another colour, or not at all, gives -1 or 0.
inline int MatchingGlyphPixels(const QImage& frame, int x, int y, std::string_view text, ColorRef colour) {
  QImage reference = MakeImage(frame.width(), frame.height(), kWhite);
  Canvas dc(reference);
  dc.SetTextColor(colour);
  dc.TextOut(x, y, text);
  int count = 0;
  for (int ry = 0; ry < reference.height(); ++ry) {
    for (int rx = 0; rx < reference.width(); ++rx) {
      if (PixelAt(reference, rx, ry) != colour) continue;
      if (PixelAt(frame, rx, ry) != colour) return -1;
      ++count;
    }
  }
  return count;
}

// Whether every pixel of the colour inside region lies inside one of the boxes.
template <typename Boxes>
bool ColourOnlyInside(const QImage& image, const QRect& region, ColorRef colour, const Boxes& boxes) {
  for (int y = region.top(); y <= region.bottom(); ++y) {
    for (int x = region.left(); x <= region.right(); ++x) {
      if (PixelAt(image, x, y) != colour) continue;
      bool inside = false;
      for (const QRect& box : boxes) inside = inside || box.contains(x, y);
      if (!inside) return false;
    }
  }
  return true;
}

}  // namespace kelo::test
