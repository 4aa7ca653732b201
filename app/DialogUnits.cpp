#include "app/DialogUnits.h"

#include <QApplication>
#include <QString>

#include <cstdint>
#include <string_view>

namespace kelo {

namespace {

constexpr int kDialogFontPointSize = 9;
constexpr char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
constexpr int kLetterCount = 52;

}  // namespace

int MulDiv(int a, int b, int c) {
  // In 64 bits the product of two ints cannot overflow.
  int64_t product = int64_t{a} * b;
  int64_t divisor = c;
  if (divisor < 0) {
    product = -product;
    divisor = -divisor;
  }
  // Division truncates toward zero, so adding half the divisor away from zero rounds a half
  // away from zero.
  const int64_t quotient = (product >= 0 ? product + divisor / 2 : product - divisor / 2) / divisor;
  if (quotient < INT32_MIN || quotient > INT32_MAX) return -1;  // as the original does on overflow
  return static_cast<int>(quotient);
}

DialogBaseUnits DialogBaseUnits::Of(const QFontMetrics& metrics) {
  // Each letter's own advance, so kerning between neighbours does not enter the average.
  int total = 0;
  for (const char letter : std::string_view(kLetters, kLetterCount)) {
    total += metrics.horizontalAdvance(QChar(letter));
  }
  return {(total + kLetterCount / 2) / kLetterCount, metrics.height()};
}

QRect DialogBaseUnits::ToPixels(int left, int top, int width, int height) const {
  return QRect(MulDiv(left, x, 4), MulDiv(top, y, 8), MulDiv(width, x, 4), MulDiv(height, y, 8));
}

QFont DialogFont() {
  QFont font = QApplication::font();
  font.setPointSize(kDialogFontPointSize);
  return font;
}

QRect DialogRect(int x, int y, int width, int height) {
  return DialogBaseUnits::Of(QFontMetrics(DialogFont())).ToPixels(x, y, width, height);
}

}  // namespace kelo
