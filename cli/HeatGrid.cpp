#include "cli/HeatGrid.h"

#include <cmath>

namespace kelo {

HeatGrid HeatGrid::Over(int width, int height, double scale) {
  HeatGrid grid;
  if (width <= 0 || height <= 0 || !(scale > 0) || !std::isfinite(scale)) return grid;
  grid.columns = (width + kCellPixels - 1) / kCellPixels;
  grid.rows = (height + kCellPixels - 1) / kCellPixels;
  grid.scale = scale;
  grid.seconds.assign(static_cast<std::size_t>(grid.columns) * static_cast<std::size_t>(grid.rows), 0.0);
  return grid;
}

void HeatGrid::Add(const Point3& at, double heldSeconds) {
  if (Empty()) return;
  // Compared as doubles first: a point far off the picture (or NaN) is never cast to int.
  const double column = std::floor(at.x / scale / kCellPixels);
  const double row = std::floor(at.y / scale / kCellPixels);
  if (!(column >= 0 && column < columns && row >= 0 && row < rows)) return;
  seconds[static_cast<std::size_t>(row) * static_cast<std::size_t>(columns) + static_cast<std::size_t>(column)] +=
      heldSeconds;
}

}  // namespace kelo
