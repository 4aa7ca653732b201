#pragma once

#include <cmath>
#include <cstddef>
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
// The index keeps a copy of what it read of every line: the geometry it filed the line by,
// and the derived points and fields a line step reads, so that the hot loops never touch the
// scene's larger line records. SyncLines compares that copy with the scene. Baskets are filed
// when the index is built and then kept up to date one at a time (BasketMoved) by whoever
// changes them. Nothing is allocated once the containers have grown to the scene's size.
class SceneIndex {
 public:
  // What a line step reads of one line, with its points made absolute exactly as Geometry.h
  // makes them (the same additions in the same order), so tests on these give the same bits.
  struct LineData {
    // Read by the on-line test of every query.
    double minX, minY, maxX, maxY;  // outside this box the line holds no point; see filed
    Point3 start;                   // StartPoint
    Point3 direction;               // Direction
    double length;                  // Length(direction)
    int32_t active;
    int32_t filed;  // 1: filed in the grid's cells and bounded by the box; 0: everywhere
    // Read by a step that goes on.
    Point3 end;    // EndPoint
    Point3 pause;  // PausePoint
    double speed;
    double pauseTime;
    int32_t onlyOne;
    int32_t successor;  // first line starting at the end, or -1
  };

  enum class LineSync {
    kSame,     // nothing a step reads has changed
    kFields,   // running states, speeds, pause points or gating changed; the filing holds
    kRebuilt,  // geometry or the number of lines changed, or the grid was chosen afresh for a
               // much different number of baskets: the grid is new and no basket is filed
  };
  // Brings the lines' part up to date with the scene and says what changed.
  LineSync SyncLines(const Scene& scene);
  // SyncLines, then FileAllBaskets: the whole index as of the scene now.
  void Update(const Scene& scene);
  // Files every basket anew.
  void FileAllBaskets(const Scene& scene);
  // Basket i's position or size has just been stored (or it has just been appended).
  void BasketMoved(const Scene& scene, int basket);

  const LineData& Line(int line) const { return lines_[static_cast<std::size_t>(line)]; }
  // Filed in a cell of the grid (its centre and size are moderate): only such baskets are met
  // by the neighbourhood walks below; the others are met by every query.
  bool IsInGrid(int basket) const { return basketCell_[static_cast<std::size_t>(basket)] != everywhereCell_; }
  // Whether the basket would be filed in the grid if it stood as given.
  bool FitsGrid(const Basket& basket) const;
  // Largest half size of the baskets filed in the grid (an upper bound; 0 when none).
  double LargestHalfSize() const { return largestHalfSize_; }
  double CellSize() const { return cellSize_; }
  // Largest absolute finite speed of any line.
  double LargestSpeed() const { return largestSpeed_; }

  // The first line with index >= from that is active and holds the point, or -1: the lines of
  // a tick that can move a basket standing there.
  int NextActiveLineHolding(const Point3& point, int from) const;
  // The first line in list order, in any running state, that holds the point, or -1.
  int FirstLineHolding(const Point3& point) const;

  // Exactly the literal predicates of Geometry.h, over the scene given to the last update.
  int FindSuccessorLine(const Point3& point) const;
  // successor is FindSuccessorLine(point), not -1.
  SuccessorState ClassifySuccessor(const Scene& scene, const Point3& point, int successor) const;
  int FindBasketAt(const Scene& scene, const Point3& point) const;
  // moverInGrid, when given, is set to whether the moving basket (the first standing exactly at
  // current, if any) is filed in the grid.
  bool IsBlocked(const Scene& scene, const Point3& current, const Point3& proposed, bool* moverInGrid = nullptr) const;

  // Neighbourhood walks, for finding whom a change may concern. visit(i) for every basket of
  // the grid whose centre may lie within reach of the box (x0, y0)..(x1, y1) in the plane
  // (more may be visited), and every line whose cells meet it; lines and baskets outside the
  // grid are not visited. The box's corners are moderate.
  template <class Visit>
  void ForEachGridBasketNear(double x0, double y0, double x1, double y1, double reach, const Visit& visit) const;
  template <class Visit>
  void ForEachFiledLineNear(double x0, double y0, double x1, double y1, double reach, const Visit& visit) const;
  const std::vector<int>& EverywhereLines() const { return everywhereLines_; }

  // A distance widened for the rounding of the arithmetic that measured it, near coordinates
  // of the given magnitude (the largest absolute coordinate of the point), as the grid's own
  // bounds are widened.
  static double Widen(double reach, double magnitude);
  static double Magnitude(const Point3& point);

 private:
  struct Box {
    double minX, minY, maxX, maxY;
  };
  struct CellRange {
    int firstColumn, firstRow, lastColumn, lastRow;
  };
  // What a line was filed by and what its steps read, compared bit for bit at every sync.
  struct LineSource {
    Point3 position, start, end, pausePosition;
    double pauseTime, speed;
    int32_t active, onlyOne;
  };

  bool GeometryChanged(const Scene& scene) const;
  bool FieldsChanged(const Scene& scene) const;
  void CopyFields(const Scene& scene);
  void BuildLines(const Scene& scene);
  void ChooseGrid(const Scene& scene, const std::vector<Box>& boxes, const std::vector<bool>& filed);
  void FileLines(const std::vector<Box>& boxes, const std::vector<bool>& filed);
  void FindSuccessors(const Scene& scene);
  int BasketCell(const Basket& basket) const;
  void Link(int basket, int cell);
  void Unlink(int basket);

  int Column(double x) const;
  int Row(double y) const;
  CellRange Cells(const Box& box) const;
  CellRange CellsAround(const Point3& point, double reach) const;
  int CellOf(const Point3& point) const { return Row(point.y) * columns_ + Column(point.x); }

  bool MayHold(const LineData& line, const Point3& point) const;
  template <class Test>
  int FirstLineAt(const Point3& point, int from, const Test& test) const;
  int FirstLineStartingNear(const Point3& point) const;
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

  std::vector<LineSource> lineSources_;
  std::vector<LineData> lines_;
  double largestSpeed_ = 0.0;
  // Lines filed per cell, ascending: cellLines_[cellLineBegin_[c] .. cellLineBegin_[c + 1]).
  std::vector<int> cellLineBegin_;
  std::vector<int> cellLines_;
  std::vector<int> everywhereLines_;  // ascending
  std::vector<CellRange> lineCells_;  // cells a line is filed in; firstColumn -1 when everywhere

  // Baskets: a doubly linked list per cell (the last list is the everywhere list).
  std::vector<int> basketHead_;
  std::vector<int> basketNext_;
  std::vector<int> basketPrevious_;
  std::vector<int> basketCell_;
  double largestHalfSize_ = 0.0;  // of the baskets filed in grid cells; 0 when none
  double halfSizeLimit_ = 0.0;    // larger baskets go to the everywhere list
};

template <class Visit>
void SceneIndex::ForEachGridBasketNear(double x0, double y0, double x1, double y1, double reach,
                                       const Visit& visit) const {
  const CellRange cells = Cells({x0 - reach, y0 - reach, x1 + reach, y1 + reach});
  for (int row = cells.firstRow; row <= cells.lastRow; ++row) {
    for (int column = cells.firstColumn; column <= cells.lastColumn; ++column) {
      for (int b = basketHead_[static_cast<std::size_t>(row * columns_ + column)]; b >= 0;
           b = basketNext_[static_cast<std::size_t>(b)]) {
        visit(b);
      }
    }
  }
}

template <class Visit>
void SceneIndex::ForEachFiledLineNear(double x0, double y0, double x1, double y1, double reach,
                                      const Visit& visit) const {
  const CellRange cells = Cells({x0 - reach, y0 - reach, x1 + reach, y1 + reach});
  for (int row = cells.firstRow; row <= cells.lastRow; ++row) {
    for (int column = cells.firstColumn; column <= cells.lastColumn; ++column) {
      const int cell = row * columns_ + column;
      for (int k = cellLineBegin_[static_cast<std::size_t>(cell)]; k < cellLineBegin_[static_cast<std::size_t>(cell) + 1];
           ++k) {
        visit(cellLines_[static_cast<std::size_t>(k)]);
      }
    }
  }
}

}  // namespace kelo

namespace kelo {

// IsOnLine over a line's copy in the index: the same operations as Geometry.cpp's, in the same
// order (the line's length was computed by the same expression), so the answer is the same.
inline bool HoldsPoint(const SceneIndex::LineData& line, const Point3& point) {
  const Point3 v{point.x - line.start.x, point.y - line.start.y, point.z - line.start.z};
  const Point3& d = line.direction;
  if (std::fabs(d.x * v.y - d.y * v.x) > kEpsilon) return false;
  if (std::fabs(v.z * d.x - d.z * v.x) > kEpsilon) return false;
  if (std::fabs(v.z * d.y - d.z * v.y) > kEpsilon) return false;
  if (v.x * d.x + v.y * d.y + v.z * d.z < -kEpsilon) return false;
  return !(std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z) > line.length);
}

}  // namespace kelo
