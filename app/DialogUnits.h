#pragma once

#include <QFont>
#include <QFontMetrics>
#include <QRect>

namespace kelo {

// The dialog templates lay out their controls in dialog units, which the dialog font turns
// into pixels: a horizontal unit is a quarter of the font's average letter advance, a
// vertical unit an eighth of its height. So the controls grow with the font the system gives
// the dialog.

// a * b / c rounded to the nearest integer, a half away from zero; -1 when that leaves the
// int range. c must not be 0.
int MulDiv(int a, int b, int c);

// The pixel sizes of a font's base units.
struct DialogBaseUnits {
  int x = 0;  // pixels: the average advance of the 52 letters A-Z and a-z, rounded
  int y = 0;  // pixels: the font's height

  static DialogBaseUnits Of(const QFontMetrics& metrics);

  // A template rectangle (dialog units) in pixels: x and width times x / 4, y and height
  // times y / 8, each rounded like MulDiv.
  QRect ToPixels(int left, int top, int width, int height) const;
};

// The templates' font: the application's default font at 9 points.
QFont DialogFont();

// A template rectangle (dialog units) in pixels, with the base units of DialogFont().
QRect DialogRect(int x, int y, int width, int height);

}  // namespace kelo
