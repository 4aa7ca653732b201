#pragma once

#include <cstddef>
#include <vector>

#include "scene/Scene.h"

namespace kelo {

// Where baskets were held over a run: basket-seconds of holding per square cell of the
// picture of the view, cells of kCellPixels a side from its top-left corner. A held basket
// counts in every cell its square covers as the picture draws it, so that the shading shows
// where the queue stood, not a dot at each basket's centre. Adding costs the cells of one
// square, so a run may add at every change of a basket's outcome.
struct HeatGrid {
  static constexpr int kCellPixels = 8;

  int columns = 0;             // cells across the picture, the last one possibly cut short
  int rows = 0;                // cells down the picture
  double scale = 0.01;         // scene units per pixel, as the view has it
  std::vector<double> seconds;  // row by row: held basket-seconds in each cell

  // The empty grid over a picture of width x height pixels of a view of the given scale; no
  // cells for a picture of no pixels.
  static HeatGrid Over(int width, int height, double scale);

  bool Empty() const { return seconds.empty(); }
  // Adds held basket-seconds to the cells under the square of the given size centred at a point
  // of the scene; the part of the square off the picture adds nothing. A size that is not a
  // positive number counts as a point.
  void Add(const Point3& centre, double size, double heldSeconds);
  double At(int column, int row) const {
    return seconds[static_cast<std::size_t>(row) * static_cast<std::size_t>(columns) + static_cast<std::size_t>(column)];
  }
};

}  // namespace kelo
