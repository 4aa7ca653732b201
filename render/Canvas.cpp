#include "render/Canvas.h"

#include <QGuiApplication>
#include <QPainter>
#include <QString>

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <unordered_map>
#include <utility>
#include <vector>

#include "render/TextStamp.h"

namespace kelo {

namespace {

// A figure's box with its corners in order (left, top, right, bottom), whichever way round
// they were given, as the figures take them.
struct Ordered {
  int64_t l, t, r, b;
};
Ordered OrderedBox(int32_t left, int32_t top, int32_t right, int32_t bottom) {
  return {std::min(left, right), std::min(top, bottom), std::max(left, right), std::max(top, bottom)};
}

// Products of two int32 distances, doubled, need more than 64 bits.
__extension__ typedef __int128 Int128;

Int128 FloorDiv(Int128 numerator, int64_t denominator) {
  Int128 quotient = numerator / denominator;
  if (numerator % denominator < 0) --quotient;
  return quotient;
}

// Walks a line along its major axis: pixel j (0 <= j < |dMajor|) is at major0 + j * step on
// the major axis and at minor0 + offset(j) on the minor one, offset(j) being
// j * dMinor / |dMajor| rounded to the nearest integer, an exact half going to the smaller
// coordinate. That is the Windows rule (its Bresenham variant breaks ties upwards for
// mostly horizontal lines and to the left for mostly vertical ones, whichever way the line
// runs). Only the steps whose major coordinate lies in [0, majorLimit) are visited, at most
// majorLimit of them however long the line; plot gets the pixels whose minor coordinate
// lies in [0, minorLimit) as (major, minor).
template <typename Plot>
void WalkLine(int64_t major0, int64_t minor0, int64_t dMajor, int64_t dMinor, int64_t majorLimit,
              int64_t minorLimit, Plot plot) {
  const int64_t n = std::abs(dMajor);
  const int64_t step = dMajor > 0 ? 1 : -1;
  const int64_t jFirst = std::max<int64_t>(0, step > 0 ? -major0 : major0 - (majorLimit - 1));
  const int64_t jLast = std::min<int64_t>(n - 1, step > 0 ? majorLimit - 1 - major0 : major0);
  if (jFirst > jLast) return;

  // offset(j) = floor((2 j dMinor + n - 1) / 2n), kept as quotient and remainder.
  const int64_t twoN = 2 * n;
  const Int128 numerator = Int128(2) * jFirst * dMinor + (n - 1);
  const Int128 quotient = FloorDiv(numerator, twoN);
  int64_t remainder = static_cast<int64_t>(numerator - quotient * twoN);
  int64_t minor = minor0 + static_cast<int64_t>(quotient);
  const int64_t twoDMinor = 2 * dMinor;
  for (int64_t j = jFirst; j <= jLast; ++j) {
    if (minor >= 0 && minor < minorLimit) plot(major0 + j * step, minor);
    remainder += twoDMinor;
    if (remainder >= twoN) {
      remainder -= twoN;
      ++minor;
    } else if (remainder < 0) {
      remainder += twoN;
      --minor;
    }
  }
}

// Row j (0 <= j < h) of the ellipse inscribed in a w x h box covers the box's columns
// inset .. w - 1 - inset. A row holds the pixels whose centres lie inside the ellipse, with
// two guarantees so that the outline reaches the box on every side: the middle row (two
// for an even h) spans the whole width, and every row keeps at least the middle pixel (two
// for an even w).
int64_t EllipseRowInset(int64_t w, int64_t h, int64_t j) {
  const int64_t twiceOffset = std::abs(2 * j - (h - 1));  // twice the row's distance from the centre
  if (twiceOffset <= 1) return 0;
  const double v = static_cast<double>(twiceOffset) / static_cast<double>(h);  // in (0, 1)
  const double semiAxis = static_cast<double>(w) * 0.5;
  const double halfWidth = semiAxis * std::sqrt(1.0 - v * v);
  // A pixel centre at x + 0.5 is inside when semiAxis - (x + 0.5) <= halfWidth; a hair of
  // tolerance keeps centres exactly on the ellipse inside.
  const double inset = std::ceil(semiAxis - halfWidth - 0.5 - 1e-9);
  const int64_t maxInset = (w - 1) / 2;
  if (!(inset > 0.0)) return 0;
  if (inset >= static_cast<double>(maxInset)) return maxInset;
  return static_cast<int64_t>(inset);
}

// The largest box side that EllipseInRectangle paints from a picture of bits: a row of the
// picture is one 64-bit word.
constexpr int64_t kMaxBitsSide = 64;

// Bits from .. to - 1 set; none when to <= from. 0 <= from, to <= 64.
uint64_t BitSpan(int64_t from, int64_t to) {
  if (to <= from) return 0;
  const uint64_t ones = to - from == 64 ? ~uint64_t{0} : (uint64_t{1} << (to - from)) - 1;
  return ones << from;
}

// What Rectangle and then Ellipse draw on a w x h box (1 <= w, h <= kMaxBitsSide), row by
// row, bit x set where the pen lies and clear where the inside is white. Rectangle paints
// the outermost pixels in the pen and the rest white; Ellipse then paints row j's columns
// inset .. w - 1 - inset in the pen and the middle of them, from inner on, white again (see
// Ellipse); a box 2 pixels wide or high or less is pen throughout.
std::vector<uint64_t> EllipseInRectangleRows(int64_t w, int64_t h) {
  std::vector<uint64_t> rows(static_cast<size_t>(h), BitSpan(0, w));
  if (w <= 2 || h <= 2) return rows;
  for (int64_t j = 1; j < h - 1; ++j) {
    const int64_t inset = EllipseRowInset(w, h, j);
    const int64_t inner = std::max({inset + 1, EllipseRowInset(w, h, j - 1), EllipseRowInset(w, h, j + 1)});
    const uint64_t rectangle = BitSpan(0, 1) | BitSpan(w - 1, w);
    const uint64_t ellipse = BitSpan(inset, w - inset) & ~BitSpan(inner, w - inner);
    rows[static_cast<size_t>(j)] = (rectangle & ~BitSpan(inset, w - inset)) | ellipse;
  }
  return rows;
}

}  // namespace

// The part of the frame a verb may write, and where it lies in the image. Coordinates are
// frame pixels.
struct Canvas::Pixels {
  // The image's pixel at frame pixel (x, y), which lies in the clip box (or just right of it).
  QRgb* At(int64_t x, int64_t y) const { return reinterpret_cast<QRgb*>(bits + (y - originY) * stride) + (x - originX); }

  // Fills columns x0 .. x1 - 1 of rows y0 .. y1 - 1, clipped.
  void Fill(int64_t x0, int64_t y0, int64_t x1, int64_t y1, QRgb pixel) const {
    x0 = std::max(x0, left);
    y0 = std::max(y0, top);
    x1 = std::min(x1, right);
    y1 = std::min(y1, bottom);
    if (x0 >= x1 || y0 >= y1) return;
    for (int64_t y = y0; y < y1; ++y) {
      QRgb* const first = At(x0, y);
      std::fill(first, first + (x1 - x0), pixel);
    }
  }

  uchar* bits;
  qsizetype stride;
  int64_t originX;  // frame pixel of the image's left column
  int64_t originY;  // frame pixel of the image's top row
  // The clip box: the frame pixels that are both in the frame and in the image, columns
  // left .. right - 1 and rows top .. bottom - 1 (empty when right <= left or bottom <= top).
  int64_t left;
  int64_t top;
  int64_t right;
  int64_t bottom;
};

// Rows of pixels in two colours from rows of bits: bit x of a row gives pixel x the colour
// one when set and zero when clear. Eight pixels are copied at a time from a table of the 256
// patterns of a byte, so a row costs an eighth of its pixels in steps, whatever the colours.
struct Canvas::TwoColours {
  void Make(QRgb zeroColour, QRgb oneColour) {
    zero = zeroColour;
    one = oneColour;
    for (unsigned n = 0; n < 256; ++n) {
      for (unsigned k = 0; k < 8; ++k) eights[n][k] = (n >> k & 1) != 0 ? one : zero;
    }
  }

  // Pixels row .. row + n - 1 (n <= 64) from bits 0 .. n - 1. The last group of eight (or
  // four) ends at the row's end and may overlap the one before: it writes the same values
  // there, and nothing beyond the row is touched.
  void PaintRow(QRgb* row, uint64_t bits, int64_t n) const {
    if (n >= 8) {
      for (int64_t x = 0; x + 8 <= n; x += 8) std::memcpy(row + x, eights[bits >> x & 255], 8 * sizeof(QRgb));
      std::memcpy(row + n - 8, eights[bits >> (n - 8) & 255], 8 * sizeof(QRgb));
    } else if (n >= 4) {
      std::memcpy(row, eights[bits & 15], 4 * sizeof(QRgb));
      std::memcpy(row + n - 4, eights[bits >> (n - 4) & 15], 4 * sizeof(QRgb));
    } else {
      for (int64_t x = 0; x < n; ++x) row[x] = (bits >> x & 1) != 0 ? one : zero;
    }
  }

  QRgb zero = 0;
  QRgb one = 0;
  QRgb eights[256][8] = {};  // pixel k of pattern n: one where bit k of n is set
};

// What a Canvas keeps to draw figures that repeat: the colour tables of the last few colour
// pairs (a frame uses three: white with the pen, with red and with green).
struct Canvas::Caches {
  static constexpr int kColourPairs = 4;
  TwoColours colours[kColourPairs];
  int coloursMade = 0;   // slots in use
  int nextToRemake = 0;  // the slot to remake when all are in use
  // EllipseInRectangleRows by w * 65 + h, made on first use: at most 64 x 64 of them; and the
  // last one used, as consecutive boxes mostly have the same size.
  std::unordered_map<int64_t, std::vector<uint64_t>> ellipseInRectangle;
  int64_t lastKey = -1;
  const uint64_t* lastRows = nullptr;
};

QRgb ToRgb(ColorRef colour) {
  return qRgb(static_cast<int>(colour & 0xFF), static_cast<int>((colour >> 8) & 0xFF),
              static_cast<int>((colour >> 16) & 0xFF));
}

ColorRef ToColorRef(QRgb pixel) {
  return static_cast<ColorRef>(qRed(pixel)) | (static_cast<ColorRef>(qGreen(pixel)) << 8) |
         (static_cast<ColorRef>(qBlue(pixel)) << 16);
}

Canvas::Canvas(QImage& image, TextDrawing textDrawing)
    : Canvas(image, QPoint(0, 0), image.size(), textDrawing) {}

Canvas::Canvas(QImage& image, QPoint origin, QSize frameSize, TextDrawing textDrawing)
    : image_(image),
      originX_(origin.x()),
      originY_(origin.y()),
      frameWidth_(std::max(frameSize.width(), 0)),
      frameHeight_(std::max(frameSize.height(), 0)),
      textDrawing_(textDrawing) {
  if (image_.format() != QImage::Format_RGB32) {
    image_ = image_.convertToFormat(QImage::Format_RGB32);
  }
  // Each of QImage's accessors is a call into Qt, and bits() checks for sharing every time:
  // taken once here, not for each of the tens of thousands of figures of a large frame.
  bits_ = image_.bits();
  stride_ = image_.bytesPerLine();
  clipLeft_ = std::max<int64_t>(originX_, 0);
  clipTop_ = std::max<int64_t>(originY_, 0);
  clipRight_ = std::min<int64_t>(originX_ + image_.width(), frameWidth_);
  clipBottom_ = std::min<int64_t>(originY_ + image_.height(), frameHeight_);
  if (QGuiApplication::instance() != nullptr) {
    // The application's default font, drawn without smoothing like the bitmap system font
    // of the original design: every glyph pixel is exactly the text colour.
    font_ = QGuiApplication::font();
    font_.setStyleStrategy(QFont::NoAntialias);
    metrics_.emplace(font_, &image_);
    fontKey_ = font_.key();
    textHeight_ = metrics_->height();
    inkMargin_ = TextInkMargin(textHeight_);
  }
}

Canvas::~Canvas() = default;

Canvas::Pixels Canvas::View() const {
  // The image is still the one whose pixels were taken: not shared, not reallocated.
  assert(image_.isDetached() && image_.constBits() == bits_);
  return Pixels{bits_, stride_, originX_, originY_, clipLeft_, clipTop_, clipRight_, clipBottom_};
}

const Canvas::TwoColours& Canvas::Colours(QRgb zero, QRgb one) {
  if (!caches_) caches_ = std::make_unique<Caches>();
  Caches& caches = *caches_;
  for (int i = 0; i < caches.coloursMade; ++i) {
    if (caches.colours[i].zero == zero && caches.colours[i].one == one) return caches.colours[i];
  }
  const int slot = caches.coloursMade < Caches::kColourPairs ? caches.coloursMade++
                                                            : caches.nextToRemake++ % Caches::kColourPairs;
  caches.colours[slot].Make(zero, one);
  return caches.colours[slot];
}

void Canvas::PaintBits(int64_t x, int64_t y, int64_t w, int64_t h, const uint64_t* rows, const TwoColours& colours) {
  const Pixels pixels = View();
  const int64_t x0 = std::max(x, pixels.left);
  const int64_t y0 = std::max(y, pixels.top);
  const int64_t x1 = std::min(x + w, pixels.right);
  const int64_t y1 = std::min(y + h, pixels.bottom);
  if (x0 >= x1 || y0 >= y1) return;
  const int64_t skipped = x0 - x;  // columns cut off on the left: less than w <= 64
  for (int64_t row = y0; row < y1; ++row) colours.PaintRow(pixels.At(x0, row), rows[row - y] >> skipped, x1 - x0);
}

void Canvas::FillBox(int64_t x0, int64_t y0, int64_t x1, int64_t y1, QRgb pixel) {
  View().Fill(x0, y0, x1, y1, pixel);
}

void Canvas::FillSolid(int32_t left, int32_t top, int32_t right, int32_t bottom, ColorRef colour) {
  background_ = colour;
  FillBox(left, top, right, bottom, ToRgb(colour));
}

ColorRef Canvas::SelectPen(ColorRef colour) { return std::exchange(pen_, colour); }

ColorRef Canvas::SetTextColor(ColorRef colour) { return std::exchange(textColor_, colour); }

void Canvas::Rectangle(int32_t left, int32_t top, int32_t right, int32_t bottom) {
  const auto [l, t, r, b] = OrderedBox(left, top, right, bottom);
  if (l == r || t == b) return;
  const QRgb pen = ToRgb(pen_);
  const Pixels pixels = View();
  pixels.Fill(l + 1, t + 1, r - 1, b - 1, ToRgb(kWhite));
  pixels.Fill(l, t, r, t + 1, pen);
  pixels.Fill(l, b - 1, r, b, pen);
  pixels.Fill(l, t, l + 1, b, pen);
  pixels.Fill(r - 1, t, r, b, pen);
}

void Canvas::RectanglesOnWhite(std::span<const Box> boxes) {
  // The visible parts of the boxes drawn so far, normalised. The insides are compared with
  // each of them; beyond kMaxTracked, with many small frames in view, every further box is
  // drawn by Rectangle, which is always right.
  constexpr size_t kMaxTracked = 512;
  std::vector<Box> drawn;
  const QRgb pen = ToRgb(pen_);
  const QRgb white = ToRgb(kWhite);
  const Pixels pixels = View();
  for (const Box& box : boxes) {
    if (drawn.size() >= kMaxTracked) {
      Rectangle(box.left, box.top, box.right, box.bottom);
      continue;
    }
    const auto [l, t, r, b] = OrderedBox(box.left, box.top, box.right, box.bottom);
    if (l == r || t == b) continue;
    for (const Box& earlier : drawn) {
      pixels.Fill(std::max<int64_t>(l + 1, earlier.left), std::max<int64_t>(t + 1, earlier.top),
                  std::min<int64_t>(r - 1, earlier.right), std::min<int64_t>(b - 1, earlier.bottom), white);
    }
    pixels.Fill(l, t, r, t + 1, pen);
    pixels.Fill(l, b - 1, r, b, pen);
    pixels.Fill(l, t, l + 1, b, pen);
    pixels.Fill(r - 1, t, r, b, pen);
    const int64_t visibleLeft = std::max(l, pixels.left);
    const int64_t visibleTop = std::max(t, pixels.top);
    const int64_t visibleRight = std::min(r, pixels.right);
    const int64_t visibleBottom = std::min(b, pixels.bottom);
    if (visibleLeft < visibleRight && visibleTop < visibleBottom) {
      // Within the frame: int32 values.
      drawn.push_back({static_cast<int32_t>(visibleLeft), static_cast<int32_t>(visibleTop),
                       static_cast<int32_t>(visibleRight), static_cast<int32_t>(visibleBottom)});
    }
  }
}

void Canvas::Ellipse(int32_t left, int32_t top, int32_t right, int32_t bottom) {
  const auto [l, t, r, b] = OrderedBox(left, top, right, bottom);
  if (l == r || t == b) return;
  const int64_t w = r - l;
  const int64_t h = b - t;
  if (w <= 2 || h <= 2) {
    Rectangle(left, top, right, bottom);
    return;
  }
  const QRgb pen = ToRgb(pen_);
  const QRgb white = ToRgb(kWhite);
  const Pixels pixels = View();
  const int64_t yFirst = std::max(t, pixels.top);
  const int64_t yEnd = std::min(b, pixels.bottom);
  for (int64_t y = yFirst; y < yEnd; ++y) {
    const int64_t j = y - t;
    const int64_t inset = EllipseRowInset(w, h, j);
    pixels.Fill(l + inset, y, r - inset, y + 1, pen);
    if (j == 0 || j == h - 1) continue;
    // Inside: neither an end of the row nor beside a pixel outside the rows above and below.
    const int64_t inner = std::max({inset + 1, EllipseRowInset(w, h, j - 1), EllipseRowInset(w, h, j + 1)});
    pixels.Fill(l + inner, y, r - inner, y + 1, white);
  }
}

void Canvas::EllipseInRectangle(int32_t left, int32_t top, int32_t right, int32_t bottom) {
  const auto [l, t, r, b] = OrderedBox(left, top, right, bottom);
  if (l == r || t == b) return;
  const int64_t w = r - l;
  const int64_t h = b - t;
  if (w > kMaxBitsSide || h > kMaxBitsSide) {
    Rectangle(left, top, right, bottom);
    Ellipse(left, top, right, bottom);
    return;
  }
  if (r <= clipLeft_ || l >= clipRight_ || b <= clipTop_ || t >= clipBottom_) return;
  PaintBits(l, t, w, h, EllipseInRectangleBits(w, h), Colours(ToRgb(kWhite), ToRgb(pen_)));
}

const uint64_t* Canvas::EllipseInRectangleBits(int64_t w, int64_t h) {
  if (!caches_) caches_ = std::make_unique<Caches>();
  Caches& caches = *caches_;
  const int64_t key = w * (kMaxBitsSide + 1) + h;
  if (key != caches.lastKey) {
    auto found = caches.ellipseInRectangle.find(key);
    if (found == caches.ellipseInRectangle.end()) {
      found = caches.ellipseInRectangle.emplace(key, EllipseInRectangleRows(w, h)).first;
    }
    caches.lastKey = key;
    caches.lastRows = found->second.data();
  }
  return caches.lastRows;
}

void Canvas::MoveTo(int32_t x, int32_t y) {
  currentX_ = x;
  currentY_ = y;
}

void Canvas::LineTo(int32_t x, int32_t y) {
  DrawLine(currentX_, currentY_, x, y);
  MoveTo(x, y);
}

void Canvas::DrawLine(int64_t x0, int64_t y0, int64_t x1, int64_t y1) {
  const int64_t dx = x1 - x0;
  const int64_t dy = y1 - y0;
  if (dx == 0 && dy == 0) return;
  const QRgb pen = ToRgb(pen_);
  const Pixels pixels = View();
  if (pixels.left >= pixels.right || pixels.top >= pixels.bottom) return;
  // The walk works from the clip box's corner: the pixels of a line depend only on where it
  // starts and where it ends, so the walk gives the same ones wherever the box lies.
  const int64_t w = pixels.right - pixels.left;
  const int64_t h = pixels.bottom - pixels.top;
  const auto plot = [&](int64_t x, int64_t y) { *pixels.At(x + pixels.left, y + pixels.top) = pen; };
  if (std::abs(dx) >= std::abs(dy)) {
    WalkLine(x0 - pixels.left, y0 - pixels.top, dx, dy, w, h, plot);
  } else {
    WalkLine(y0 - pixels.top, x0 - pixels.left, dy, dx, h, w, [&](int64_t y, int64_t x) { plot(x, y); });
  }
}

void Canvas::TextOut(int32_t x, int32_t y, std::string_view utf8) {
  if (utf8.empty() || !metrics_ || !TextMayShow(x, y)) return;
  if (textDrawing_ == TextDrawing::kStamped && TextOutStamped(x, y, utf8)) return;
  TextOutDirect(x, y, utf8);
}

// The cells of a text whose cells miss the frame are not drawn, and neither are its glyphs:
// they stay near their cells. The rule is the frame's, not the image's, so a window onto the
// frame draws the same texts as the whole frame; it also keeps far-off coordinates away from
// the painter.
bool Canvas::CellsMeetFrame(int64_t left, int64_t top, int64_t right, int64_t bottom) const {
  return right > 0 && bottom > 0 && left < frameWidth_ && top < frameHeight_;
}

// Whether a text at (x, y) might touch a pixel of the image: everything it draws lies within
// inkMargin_ of its cells, which are textHeight_ rows high and start at column x. A text that
// cannot is done with before its stamp is looked up or its width measured, which is most of
// the texts of a large frame when the image is a window onto it.
bool Canvas::TextMayShow(int64_t x, int64_t y) const {
  return y + textHeight_ + inkMargin_ > clipTop_ && y - inkMargin_ < clipBottom_ && x - inkMargin_ < clipRight_;
}

bool Canvas::TextOutStamped(int32_t x, int32_t y, std::string_view utf8) {
  const TextStampLookup lookup(font_, fontKey_, *metrics_, utf8, &stampFontGeneration_);
  const TextStamp* const stamp = lookup.Stamp();
  if (stamp == nullptr) return false;
  const int64_t cellRight = int64_t{x} + stamp->cellWidth;
  const int64_t cellBottom = int64_t{y} + stamp->cellHeight;
  if (!CellsMeetFrame(x, y, cellRight, cellBottom)) return true;
  const QRgb paper = ToRgb(background_);
  const QRgb ink = ToRgb(textColor_);
  if (!stamp->cellBits.empty()) {
    // Every pixel the text touches is in its cells: one row of bits per row of cells.
    PaintBits(x, y, stamp->cellWidth, stamp->cellHeight, stamp->cellBits.data(), Colours(paper, ink));
    return true;
  }
  const Pixels pixels = View();
  const bool inside = int64_t{x} + stamp->left >= pixels.left && int64_t{y} + stamp->top >= pixels.top &&
                      int64_t{x} + stamp->right <= pixels.right && int64_t{y} + stamp->bottom <= pixels.bottom;
  if (!inside) {
    pixels.Fill(x, y, cellRight, cellBottom, paper);
    for (const TextStamp::Run& run : stamp->glyphRuns) {
      const int64_t left = int64_t{x} + run.dx;
      const int64_t top = int64_t{y} + run.dy;
      pixels.Fill(left, top, left + run.length, top + 1, ink);
    }
    return true;
  }
  // Wholly inside the clip box, as nearly every text is: no clipping.
  uchar* const corner = reinterpret_cast<uchar*>(pixels.At(x, y));
  for (int32_t row = 0; row < stamp->cellHeight; ++row) {
    QRgb* const line = reinterpret_cast<QRgb*>(corner + row * pixels.stride);
    std::fill(line, line + stamp->cellWidth, paper);
  }
  for (const TextStamp::Run& run : stamp->glyphRuns) {
    QRgb* const first = reinterpret_cast<QRgb*>(corner + run.dy * pixels.stride) + run.dx;
    std::fill(first, first + run.length, ink);
  }
  return true;
}

void Canvas::TextOutDirect(int32_t x, int32_t y, std::string_view utf8) {
  const QString text = QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
  const int64_t cellRight = int64_t{x} + metrics_->horizontalAdvance(text);
  const int64_t cellBottom = int64_t{y} + metrics_->height();
  if (!CellsMeetFrame(x, y, cellRight, cellBottom)) return;
  FillBox(x, y, cellRight, cellBottom, ToRgb(background_));

  // Qt's glyphs are cut where a stamp's would end, TextInkMargin beyond the cells, so that
  // which of them show does not depend on where the image's edges lie.
  const Pixels pixels = View();
  const int64_t margin = TextInkMargin(metrics_->height());
  const int64_t left = std::max(int64_t{x} - margin, pixels.left);
  const int64_t top = std::max(int64_t{y} - margin, pixels.top);
  const int64_t right = std::min(cellRight + margin, pixels.right);
  const int64_t bottom = std::min(cellBottom + margin, pixels.bottom);
  if (left >= right || top >= bottom) return;  // no glyph could show

  // In the image's pixels, all within a text's reach of the image: int range.
  const auto imageX = [this](int64_t frameX) { return static_cast<int>(frameX - originX_); };
  const auto imageY = [this](int64_t frameY) { return static_cast<int>(frameY - originY_); };
  QPainter painter(&image_);
  painter.setRenderHint(QPainter::Antialiasing, false);
  painter.setRenderHint(QPainter::TextAntialiasing, false);
  painter.setClipRect(QRect(imageX(left), imageY(top), static_cast<int>(right - left), static_cast<int>(bottom - top)));
  painter.setFont(font_);
  painter.setPen(QColor::fromRgb(ToRgb(textColor_)));
  painter.drawText(QPoint(imageX(x), imageY(y) + metrics_->ascent()), text);
}

}  // namespace kelo
