#pragma once

// Where two pictures differ, for assertions that must say more than that they differ.

#include <QImage>

#include <string>

namespace kelo::test {

// Where the two images differ first (their sizes, or the first pixel in reading order), or ""
// when they are the same pixel for pixel. Pixels compare as RGB32, the format every picture of
// the program has: alpha does not count.
inline std::string FirstDifference(const QImage& expected, const QImage& actual) {
  if (expected.size() != actual.size()) {
    return "sizes differ: " + std::to_string(expected.width()) + " x " + std::to_string(expected.height()) +
           " and " + std::to_string(actual.width()) + " x " + std::to_string(actual.height());
  }
  const QImage e = expected.convertToFormat(QImage::Format_RGB32);
  const QImage a = actual.convertToFormat(QImage::Format_RGB32);
  for (int y = 0; y < e.height(); ++y) {
    const auto* expectedRow = reinterpret_cast<const QRgb*>(e.constScanLine(y));
    const auto* actualRow = reinterpret_cast<const QRgb*>(a.constScanLine(y));
    for (int x = 0; x < e.width(); ++x) {
      if (expectedRow[x] != actualRow[x]) return "pixel (" + std::to_string(x) + ", " + std::to_string(y) + ")";
    }
  }
  return "";
}

}  // namespace kelo::test
