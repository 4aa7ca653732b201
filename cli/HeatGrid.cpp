/*
 * Builds a grid of square cells over the view's picture and spreads the time a basket was held
 * across the cells its square touches. A grid made from unusable dimensions or scale keeps no
 * cells, and adding to it then does nothing, so callers need no check.
 */
#include "cli/HeatGrid.h"

#include <algorithm>
#include <cmath>

namespace kelo {

HeatGrid HeatGrid::Over(int width, int height, double scale) {
  HeatGrid grid;
  // Written as !(scale > 0) so that a NaN scale is refused too.
  if (width <= 0 || height <= 0 || !(scale > 0) || !std::isfinite(scale)) return grid;
  // Rounds up, so a cut-off edge still gets a cell: 801 pixels give 808 / 8 = 101 columns.
  grid.columns = (width + kCellPixels - 1) / kCellPixels;
  grid.rows = (height + kCellPixels - 1) / kCellPixels;
  grid.scale = scale;
  grid.seconds.assign(static_cast<std::size_t>(grid.columns) * static_cast<std::size_t>(grid.rows), 0.0);
  return grid;
}

void HeatGrid::Add(const Point3& centre, double size, double heldSeconds) {
  if (Empty()) return;
  const double half = size > 0 && std::isfinite(size) ? size * 0.5 : 0.0;
  // Scene units to pixels to cells: at scale 0.01, coordinate 1.0 is pixel 100, and 100 / 8 = 12.5
  // gives cell 12.
  const auto cell = [&](double coordinate) { return std::floor(coordinate / scale / kCellPixels); };
  const double left = cell(centre.x - half);
  const double right = cell(centre.x + half);
  const double top = cell(centre.y - half);
  const double bottom = cell(centre.y + half);
  // Compared and clamped as doubles: a square far off the picture (or NaN) is never cast to int.
  if (!(right >= 0 && left < columns && bottom >= 0 && top < rows)) return;
  const int firstColumn = static_cast<int>(std::max(left, 0.0));
  const int lastColumn = static_cast<int>(std::min(right, columns - 1.0));
  const int firstRow = static_cast<int>(std::max(top, 0.0));
  const int lastRow = static_cast<int>(std::min(bottom, rows - 1.0));
  for (int row = firstRow; row <= lastRow; ++row) {
    for (int column = firstColumn; column <= lastColumn; ++column) {
      seconds[static_cast<std::size_t>(row) * static_cast<std::size_t>(columns) + static_cast<std::size_t>(column)] +=
          heldSeconds;
    }
  }
}

}  // namespace kelo
