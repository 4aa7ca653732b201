#pragma once

#include <cstdint>
#include <vector>

#include "motion/Geometry.h"
#include "scene/Scene.h"

namespace kelo {

// A uniform grid over the plane (x, y) that files every line in the cells where it can hold a
// point, and every basket in the cell of its centre. The queries below give exactly the
// results of the literal predicates of Geometry.h, which scan both lists: a query looks only
// at the items filed in the cells its answer can come from, then applies the same exact test
// to each and picks by list order as the literal scan does.
//
// Why looking at fewer items is exact: a point on a line is never farther from the line's
// start than the line is long (that test has no tolerance), nor farther from its segment than
// 4 kEpsilon / length; a basket covers or blocks only within its half size; two points are the
// same only within kEpsilon. Each filed box and each query box is widened beyond these bounds
// for rounding, and cells come from a clamped, monotone function of the coordinate, so a query
// box always reaches every cell an answer can lie in. Items whose numbers could break these
// bounds (not finite, beyond 1e100, a basket larger than a few cells) are kept in an
// "everywhere" list that every query also scans; a query about such a point scans the lists
// literally.
//
// The lines' part is rebuilt when the geometry of a line changes (or lines are added or
// removed); the baskets are filed anew at every Update and moved between cells by BasketMoved
// whenever a position is stored. Nothing is allocated once the containers have grown to the
// scene's size.
class SceneIndex {
 public:
  // Brings the index up to date with the scene as it is now; call before each tick.
  void Update(const Scene& scene);
  // Basket i's position has just been stored.
  void BasketMoved(const Scene& scene, int basket);

  // The first line with index >= from that is active and holds the point, or -1: the lines of
  // a tick that can move a basket standing there.
  int NextActiveLineHolding(const Scene& scene, const Point3& point, int from) const;

  // Exactly the literal predicates of Geometry.h, over the scene given to Update.
  int FindSuccessorLine(const Scene& scene, const Point3& point) const;
  // successor is FindSuccessorLine(scene, point), not -1.
  SuccessorState ClassifySuccessor(const Scene& scene, const Point3& point, int successor) const;
  int FindBasketAt(const Scene& scene, const Point3& point) const;
  bool IsBlocked(const Scene& scene, const Point3& current, const Point3& proposed) const;

 private:
  struct Box {
    double minX, minY, maxX, maxY;
  };
  struct CellRange {
    int firstColumn, firstRow, lastColumn, lastRow;
  };
  // What the lines' part was built from, compared bit for bit at every Update.
  struct LineGeometry {
    Point3 position, start, end;
  };

  bool LinesChanged(const Scene& scene) const;
  void BuildLines(const Scene& scene);
  void ChooseGrid(const Scene& scene, const std::vector<Box>& boxes, const std::vector<bool>& filed);
  void FileLines(const std::vector<Box>& boxes, const std::vector<bool>& filed);
  void FindSuccessors(const Scene& scene);
  void FileBaskets(const Scene& scene);
  int BasketCell(const Basket& basket) const;
  void Link(int basket, int cell);
  void Unlink(int basket);

  int Column(double x) const;
  int Row(double y) const;
  CellRange Cells(const Box& box) const;
  CellRange CellsAround(const Point3& point, double reach) const;
  int CellOf(const Point3& point) const { return Row(point.y) * columns_ + Column(point.x); }

  bool MayHold(int line, const Point3& point) const;
  template <class Test>
  int FirstLineAt(const Scene& scene, const Point3& point, int from, const Test& test) const;
  int FirstLineStartingNear(const Scene& scene, const Point3& point) const;
  template <class Visit>
  bool AnyBasketIn(const CellRange& cells, const Visit& visit) const;

  bool built_ = false;
  // Grid: columns_ x rows_ cells of cellSize_ from (originX_, originY_).
  double originX_ = 0.0;
  double originY_ = 0.0;
  double cellSize_ = 1.0;
  double inverseCellSize_ = 1.0;
  int columns_ = 1;
  int rows_ = 1;
  int everywhereCell_ = 1;  // the extra list after the grid's cells: items filed nowhere in particular
  // Basket count the grid was sized for; far from it the grid is chosen afresh.
  std::size_t sizedForBaskets_ = 0;

  std::vector<LineGeometry> lineGeometry_;
  // Lines filed per cell, ascending: cellLines_[cellLineBegin_[c] .. cellLineBegin_[c + 1]).
  std::vector<int> cellLineBegin_;
  std::vector<int> cellLines_;
  std::vector<int> everywhereLines_;  // ascending
  std::vector<CellRange> lineCells_;  // cells a line is filed in; firstColumn -1 when everywhere
  std::vector<Box> lineBoxes_;        // where a line filed in cells can hold a point
  std::vector<int> successor_;        // first line starting at the line's end, or -1

  // Baskets: a doubly linked list per cell (the last list is the everywhere list).
  std::vector<int> basketHead_;
  std::vector<int> basketNext_;
  std::vector<int> basketPrevious_;
  std::vector<int> basketCell_;
  double largestHalfSize_ = 0.0;  // of the baskets filed in grid cells; 0 when none
  double halfSizeLimit_ = 0.0;    // larger baskets go to the everywhere list
};

}  // namespace kelo
