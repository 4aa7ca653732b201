#pragma once

#include <QFont>
#include <QFontMetrics>
#include <QString>
#include <QImage>
#include <QPoint>
#include <QSize>

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>

namespace kelo {

// A colour as 0x00BBGGRR: red in the lowest byte, blue in the third, the top byte unused.
using ColorRef = uint32_t;

inline constexpr ColorRef kWhite = 0x00FFFFFF;
inline constexpr ColorRef kBlack = 0x00000000;
inline constexpr ColorRef kGreen = 0x0000FF00;
inline constexpr ColorRef kRed = 0x000000FF;

// The 32-bit pixel value of a colour in a Format_RGB32 image.
QRgb ToRgb(ColorRef colour);
// The colour of a 32-bit pixel value; alpha is ignored.
ColorRef ToColorRef(QRgb pixel);

// How TextOut puts a text on the image. kStamped replays the pixels that Qt drew for the same
// text in the same font before: the cell box in the background colour, then the glyph pixels
// in the text colour (the font is drawn without smoothing, so every glyph pixel is exactly the
// text colour and nothing else depends on the colour or on what lies beneath). A stamp is
// made once per text, and kept for the process, for short texts only (basket numbers, line
// names); longer ones, and any text whose stamp cannot be exact, are drawn by Qt. kDirect asks
// Qt for every text. Both give the same pixels; the render tests compare them on real frames.
enum class TextDrawing { kStamped, kDirect };

// A box of frame pixels as Rectangle takes it: columns left .. right - 1 and rows top ..
// bottom - 1, either pair possibly reversed.
struct Box {
  int32_t left = 0;
  int32_t top = 0;
  int32_t right = 0;
  int32_t bottom = 0;
};

// Drawing context over a 32-bit image, with the pixel conventions of the Windows drawing
// functions that the picture was designed for:
//   - a box (left, top, right, bottom) covers columns left .. right - 1 and rows
//     top .. bottom - 1; Rectangle and Ellipse draw a 1-pixel outline in the pen's colour
//     on its outermost pixels and fill the inside white (the white brush);
//   - a line includes its first point and excludes its last;
//   - a text's top-left corner is the given point; its character cells (advance width by
//     font height) are filled with the background colour before the glyphs are drawn.
// Coordinates are the frame's pixels and may lie anywhere in the int32 range: everything is
// clipped to the frame and to the image and only the visible part is visited, so far-off or
// huge figures cost no more than visible ones. Shapes are drawn by our own pixel loops (no
// antialiasing); glyphs come from Qt's font rendering in the application's default font.
//
// The image may hold the whole frame or only a window onto it: then it holds the frame's
// pixels origin .. origin + image size, and gets exactly the pixels that drawing the whole
// frame would give there, at the cost of the window alone. Nothing outside the frame is drawn.
//
// The Canvas draws into the image it was given, which must outlive it. It converts an
// image of another format to Format_RGB32 first, and takes the image's pixels once: while
// the Canvas lives, the image may be read, but neither copied (a copy would share the pixels
// the Canvas goes on writing), resized nor drawn on otherwise. Text needs a QGuiApplication;
// without one, TextOut draws nothing.
class Canvas {
 public:
  // The image is the whole frame.
  explicit Canvas(QImage& image, TextDrawing textDrawing = TextDrawing::kStamped);
  // The image is the window at origin onto a frame of frameSize pixels.
  Canvas(QImage& image, QPoint origin, QSize frameSize, TextDrawing textDrawing = TextDrawing::kStamped);
  ~Canvas();
  Canvas(const Canvas&) = delete;
  Canvas& operator=(const Canvas&) = delete;

  // The whole frame's size, in pixels.
  int FrameWidth() const { return frameWidth_; }
  int FrameHeight() const { return frameHeight_; }

  // Fills the box with the colour, which becomes the background colour of later texts
  // (white until the first fill). An empty box (right <= left or bottom <= top) fills
  // nothing but still sets the background colour.
  void FillSolid(int32_t left, int32_t top, int32_t right, int32_t bottom, ColorRef colour);

  // Makes colour the pen of later outlines and lines; returns the previous pen (black at
  // first).
  ColorRef SelectPen(ColorRef colour);
  // Makes colour the colour of later glyphs; returns the previous one (black at first).
  ColorRef SetTextColor(ColorRef colour);

  // Box outline in the pen, inside white. Like Windows, the box is normalised first
  // (left/right and top/bottom swapped when reversed); a box with no width or no height
  // draws nothing.
  void Rectangle(int32_t left, int32_t top, int32_t right, int32_t bottom);
  // Rectangle of each box in turn, on a canvas that is white wherever the boxes lie: the
  // same pixels, but a box's inside is filled white only where an earlier box of the list
  // reaches into it, as everywhere else it is white already. (The line frames of a large
  // layout tile it: their insides would whiten most of the frame a second time.)
  void RectanglesOnWhite(std::span<const Box> boxes);
  // The ellipse inscribed in the box, outline in the pen, inside white; it touches the
  // box's outermost row and column on every side. Normalised like Rectangle; a box 2
  // pixels wide or high or less is drawn as a rectangle, as Windows does.
  void Ellipse(int32_t left, int32_t top, int32_t right, int32_t bottom);
  // Rectangle and then Ellipse of the same box, as one call with the same pixels: the figure
  // of a basket, drawn thousands of times a frame in a few sizes. Every pixel of such a box is
  // either the pen or white, and the picture depends only on the box's size, so a box of up to
  // 64 x 64 pixels is painted from a picture made once per size and kept by the Canvas.
  void EllipseInRectangle(int32_t left, int32_t top, int32_t right, int32_t bottom);

  // Moves the current position (0, 0 at first) without drawing.
  void MoveTo(int32_t x, int32_t y);
  // Draws from the current position to (x, y), that point excluded, and makes (x, y) the
  // current position.
  void LineTo(int32_t x, int32_t y);

  // Draws UTF-8 text with its top-left corner at (x, y), on opaque cells of the background
  // colour. Empty text draws nothing, not even cells.
  void TextOut(int32_t x, int32_t y, std::string_view utf8);

 private:
  struct Pixels;
  struct TwoColours;
  struct Caches;
  Pixels View() const;
  // The painter of bit rows in colour one where a bit is set and zero elsewhere.
  const TwoColours& Colours(QRgb zero, QRgb one);
  // Paints the w x h bit picture rows (row by row, bit x of a row for column x, w <= 64)
  // with its top-left corner at frame pixel (x, y), clipped.
  void PaintBits(int64_t x, int64_t y, int64_t w, int64_t h, const uint64_t* rows, const TwoColours& colours);
  // Fills columns x0 .. x1 - 1 of rows y0 .. y1 - 1 (frame pixels), clipped.
  void FillBox(int64_t x0, int64_t y0, int64_t x1, int64_t y1, QRgb pixel);
  void DrawLine(int64_t x0, int64_t y0, int64_t x1, int64_t y1);
  const uint64_t* EllipseInRectangleBits(int64_t w, int64_t h);
  bool CellsMeetFrame(int64_t left, int64_t top, int64_t right, int64_t bottom) const;
  bool TextMayShow(int64_t x, int64_t y) const;
  bool TextOutStamped(int32_t x, int32_t y, std::string_view utf8);
  void TextOutDirect(int32_t x, int32_t y, std::string_view utf8);

  QImage& image_;
  int64_t originX_ = 0;  // frame pixel of the image's left column
  int64_t originY_ = 0;  // frame pixel of the image's top row
  int32_t frameWidth_ = 0;
  int32_t frameHeight_ = 0;
  uchar* bits_ = nullptr;  // the image's pixels, taken once
  qsizetype stride_ = 0;   // bytes per image row
  // The frame pixels that are both in the frame and in the image: columns clipLeft_ ..
  // clipRight_ - 1, rows clipTop_ .. clipBottom_ - 1 (empty when right <= left or bottom <= top).
  int64_t clipLeft_ = 0;
  int64_t clipTop_ = 0;
  int64_t clipRight_ = 0;
  int64_t clipBottom_ = 0;
  ColorRef pen_ = kBlack;
  ColorRef textColor_ = kBlack;
  ColorRef background_ = kWhite;
  int32_t currentX_ = 0;
  int32_t currentY_ = 0;
  QFont font_;
  std::optional<QFontMetrics> metrics_;  // empty when there is no QGuiApplication
  int32_t textHeight_ = 0;                // the font's line height, pixels
  int32_t inkMargin_ = 0;                 // TextInkMargin(textHeight_)
  TextDrawing textDrawing_;
  QString fontKey_;  // names the font for the stamps
  uint64_t stampFontGeneration_ = 0;  // for TextStampLookup
  std::unique_ptr<Caches> caches_;  // made on first use
};

// Selects a pen for the scope and puts the previous one back at its end.
class PenScope {
 public:
  PenScope(Canvas& dc, ColorRef colour) : dc_(dc), previous_(dc.SelectPen(colour)) {}
  ~PenScope() { dc_.SelectPen(previous_); }
  PenScope(const PenScope&) = delete;
  PenScope& operator=(const PenScope&) = delete;

 private:
  Canvas& dc_;
  ColorRef previous_;
};

}  // namespace kelo
