#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "motion/Geometry.h"
#include "motion/LiteralPredicates.h"
#include "scene/Scene.h"

namespace kelo {

// A uniform grid over the plane (x, y) that files every line in the cells where it can hold a
// point, and every basket in the cell of its centre. The queries below give exactly the
// results of the literal predicates (LiteralPredicates.h), which scan both lists: a query
// looks only at the items filed in the cells its answer can come from, then applies the same
// exact test to each and picks by list order as the literal scan does.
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
  // What a line step reads of one line, in two parts, with its points made absolute exactly as
  // Geometry.h makes them (the same additions in the same order), so tests on these give the
  // same bits. The on-line test, made for every line filed where a basket stands, reads
  // LineShape only (one cache line); a step that goes on reads LineMotion too.
  struct alignas(64) LineShape {
    Point3 start;      // StartPoint
    Point3 direction;  // Direction
    // A squared distance from the start at most lengthSquaredBelow is surely not beyond the end
    // (see LineMotion for the rest of the test).
    double lengthSquaredBelow;
    int32_t active;
    int32_t successor;  // first line starting at the end, or -1
  };
  // How the line moves a basket it holds: its length, speed, end and pause point, its gating;
  // and the upper bound of the on-line test.
  struct LineMotion {
    // One above lengthSquaredAbove surely is beyond the end; between the two bounds only the
    // square root decides.
    double lengthSquaredAbove;
    double length;  // Length(direction)
    double speed;
    double pauseTime;
    Point3 end;    // EndPoint
    Point3 pause;  // PausePoint
    int32_t onlyOne;
  };

  enum class LineSync {
    kSame,     // nothing a step reads has changed
    kFields,   // running states, speeds, pause points or gating changed; the filing holds
    kRebuilt,  // geometry or the number of lines changed, or the grid was chosen afresh for a
               // much different number of baskets: the grid is new and no basket is filed
  };
  // Brings the lines' part up to date with the scene and says what changed.
  LineSync SyncLines(const Scene& scene);
  // Whether nothing a step reads of the lines has changed since the last SyncLines.
  bool LinesMatch(const Scene& scene) const { return built_ && CompareLines(scene) == 0; }
  // Files every basket anew.
  void FileAllBaskets(const Scene& scene);
  // Room for this many baskets without allocating.
  void ReserveBaskets(std::size_t count) { filings_.reserve(count); }
  // Baskets were taken out of the middle of the list: newIndexOf gives, for every basket the
  // index knew, its index in the shortened list, or -1 for one taken out; newCount baskets
  // remain. The others stay filed where they were.
  void BasketsRemoved(std::span<const int> newIndexOf, std::size_t newCount);
  // Basket i's position or size has just been stored (or it has just been appended).
  void BasketMoved(const Scene& scene, int basket) { BasketMoved(scene.baskets, basket); }
  void BasketMoved(const std::vector<Basket>& baskets, int basket);

  std::size_t LineCount() const { return shapes_.size(); }
  const LineShape& Shape(int line) const { return shapes_[static_cast<std::size_t>(line)]; }
  const LineMotion& Motion(int line) const { return motions_[static_cast<std::size_t>(line)]; }
  // IsOnLine(line, point), from the copy.
  bool HoldsPoint(int line, const Point3& point) const;
  // Filed in a cell of the grid (its centre and size are moderate): only such baskets are met
  // by the neighbourhood walks below; the others are met by every query.
  bool IsInGrid(int basket) const { return filings_[static_cast<std::size_t>(basket)].cell != everywhereCell_; }
  // Whether the basket would be filed in the grid if it stood as given: its centre and size
  // are moderate (no coordinate beyond 1e100, nor not a number), and it is at most a few
  // cells large.
  bool FitsGrid(const Basket& basket) const {
    return IsModerate(basket.position) && HalfSize(basket) <= halfSizeLimit_;
  }
  // IsWithinEpsilon (Distance(a, b) < kEpsilon, the same operations), rejecting cheaply first:
  // points 2 kEpsilon apart on x or y are farther apart than kEpsilon whatever the rounding of
  // the distance (a NaN difference goes on to the exact test).
  static bool IsNear(const Point3& a, const Point3& b) {
    const double dx = a.x - b.x;
    const double dy = a.y - b.y;
    if (std::fabs(dx) >= 2 * kEpsilon || std::fabs(dy) >= 2 * kEpsilon) return false;
    const double dz = a.z - b.z;
    return std::sqrt(dx * dx + dy * dy + dz * dz) < kEpsilon;
  }
  static bool IsModerate(double value) { return std::fabs(value) <= kFar; }  // false for NaN too
  static bool IsModerate(const Point3& p) { return IsModerate(p.x) && IsModerate(p.y) && IsModerate(p.z); }
  // Beyond this magnitude a coordinate is not trusted to the grid: products of such numbers
  // may overflow, and the bounds the grid relies on no longer hold.
  static constexpr double kFar = 1e100;
  // Largest half size of the baskets filed in the grid (an upper bound; 0 when none).
  double LargestHalfSize() const { return largestHalfSize_; }
  double CellSize() const { return cellSize_; }

  // The first line with index >= from that is active and holds the point, or -1: the lines of
  // a tick that can move a basket standing there.
  int NextActiveLineHolding(const Point3& point, int from) const;
  // The same for a point of the grid whose cell is known (CellOfBasket of a basket in the grid
  // standing at the point).
  int NextActiveLineHoldingAt(int cell, const Point3& point, int from) const {
    // The usual cell, of one line and none outside the grid, without the general merge.
    const auto c = static_cast<std::size_t>(cell);
    const int only = cells_[c].firstLine;
    if (only >= from && cells_[c + 1].lineBegin - cells_[c].lineBegin == 1 && everywhereLines_.empty()) {
      return shapes_[static_cast<std::size_t>(only)].active != 0 && HoldsPoint(only, point) ? only : -1;
    }
    return NextActiveLineHoldingInCell(cell, point, from);
  }
  // The first line in list order, in any running state, that holds the point, or -1.
  int FirstLineHolding(const Point3& point) const { return NextLineHolding(point, 0); }
  // The same among the lines with index >= from.
  int NextLineHolding(const Point3& point, int from) const;

  // Exactly the literal predicates, over the scene given to the last update.
  int FindSuccessorLine(const Point3& point) const;
  // successor is FindSuccessorLine(point), not -1.
  SuccessorState ClassifySuccessor(const Scene& scene, const Point3& point, int successor) const;

  // The two basket lookups of a step at once: FindBasketAt's answer (the last basket within
  // kEpsilon of the point) and IsBlocked's moving basket (the first standing exactly at it);
  // -1 for none.
  struct BasketsAt {
    int found;
    int mover;
  };
  BasketsAt FindBasketsAt(const Scene& scene, const Point3& point) const;
  // IsBlocked for a known moving basket: a basket that blocks its move to proposed, or -1.
  int FindBlocker(const Scene& scene, int mover, const Point3& proposed) const;

  // Neighbourhood walks, for a step's lookups and for finding whom a change may concern.
  // visit(i) for every basket of the grid whose centre may lie within reach of the box (x0,
  // y0)..(x1, y1) in the plane (more may be visited), and every line whose cells meet it;
  // lines and baskets outside the grid are not visited. The box's corners are moderate.
  template <class Visit>
  void ForEachGridBasketNear(double x0, double y0, double x1, double y1, double reach, const Visit& visit) const;
  template <class Visit>
  void ForEachFiledLineNear(double x0, double y0, double x1, double y1, double reach, const Visit& visit) const;
  const std::vector<int>& EverywhereLines() const { return everywhereLines_; }
  // visit(i) for every basket filed outside the grid's cells.
  template <class Visit>
  void ForEachBasketOutsideGrid(const Visit& visit) const {
    for (int b = cells_[static_cast<std::size_t>(everywhereCell_)].basketHead; b >= 0; b = filings_[static_cast<std::size_t>(b)].next) {
      visit(b);
    }
  }
  bool IsFiledInCells(int line) const { return lineCells_[static_cast<std::size_t>(line)].firstColumn >= 0; }

  // A basket in the grid whose position (only) has just been stored, somewhere in the grid: it
  // moves to the cell of its new position. False when that position is outside the grid; then
  // BasketMoved files it.
  bool MovedWithinGrid(const Basket& basket, int index) {
    if (!IsModerate(basket.position)) return false;
    MovedToModeratePosition(index, basket.position);
    return true;
  }
  // The same for a basket in the grid whose new position is known to be moderate.
  void MovedToModeratePosition(int index, const Point3& position) {
    const int cell = CellOf(position);
    Filing& filing = filings_[static_cast<std::size_t>(index)];
    if (cell == filing.cell) return;
    Unlink(index);
    Link(index, cell);
  }
  // The same for a basket in a cell of the grid that moved along x only (axis 0) or along y
  // only (axis 1), to `coordinate` there: only its column, or only its row, can have changed.
  // (A zero of the other coordinate may have lost its sign; the cells do not tell the zeros
  // apart.)
  void MovedAlongAxis(int index, double coordinate, int axis) {
    Filing& filing = filings_[static_cast<std::size_t>(index)];
    const auto a = static_cast<std::size_t>(axis);
    const int place = Place(coordinate, axis);
    const int was = filing.place[a];
    if (place == was) return;
    const int cell = filing.cell + (place - was) * stride_[a];
    Unlink(index);
    Link(index, cell);
  }
  // The cell a basket is filed in (the everywhere list's for a basket outside the grid).
  int CellOfBasket(int basket) const { return filings_[static_cast<std::size_t>(basket)].cell; }

  // A distance widened for the rounding of the arithmetic that measured it, near coordinates
  // of the given magnitude (the largest absolute coordinate of the point), as the grid's own
  // bounds are widened.
  static double Widen(double reach, double magnitude) {
    return reach * (1.0 + kRelativeSlack) + kRelativeSlack * magnitude + kAbsoluteSlack;
  }
  static double Magnitude(const Point3& p) { return std::max({std::fabs(p.x), std::fabs(p.y), std::fabs(p.z)}); }
  // Widening of every bound for the rounding of the arithmetic that measured it: far more than
  // the few units in the last place the predicates can be off by, far less than a cell.
  static constexpr double kRelativeSlack = 1e-9;
  // Squares of numbers below about 1e-154 underflow, so lengths that small are only good to
  // about 1e-162; this covers them.
  static constexpr double kAbsoluteSlack = 1e-140;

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

  int CompareLines(const Scene& scene) const;
  void CopyFields(const Scene& scene);
  void BuildLines(const Scene& scene);
  void ChooseGrid(const Scene& scene, const std::vector<Box>& boxes, const std::vector<bool>& filed);
  void FileLines(const std::vector<Box>& boxes, const std::vector<bool>& filed);
  void FindSuccessors(const Scene& scene);
  int BasketCell(const Basket& basket) const;
  void Link(int basket, int cell);
  void Unlink(int basket);

  // The column (axis 0, of x) or the row (axis 1, of y). Clamped and monotone in each
  // coordinate, so a box that contains a point covers the point's cell. Not a number gives 0.
  // (Written to compile without branches: the grid's cells are computed a dozen times for every
  // basket stepped.)
  int Place(double coordinate, int axis) const {
    const auto a = static_cast<std::size_t>(axis);
    const double t = (coordinate - origin_[a]) * inverseCellSize_;
    const double low = t > 0.0 ? t : 0.0;
    return static_cast<int>(low < lastBound_[a] ? low : lastBound_[a]);
  }
  int Column(double x) const { return Place(x, 0); }
  int Row(double y) const { return Place(y, 1); }
  CellRange Cells(const Box& box) const { return {Column(box.minX), Row(box.minY), Column(box.maxX), Row(box.maxY)}; }
  CellRange CellsAround(const Point3& point, double reach) const {
    return Cells({point.x - reach, point.y - reach, point.x + reach, point.y + reach});
  }
  int CellOf(const Point3& point) const { return Row(point.y) * columns_ + Column(point.x); }

  int NextActiveLineHoldingInCell(int cell, const Point3& point, int from) const;
  template <class Test>
  int FirstLineAt(const Point3& point, int from, const Test& test) const;
  template <class Test>
  int FirstLineInCell(int cell, int from, const Test& test) const;
  int FirstLineStartingNear(const Point3& point) const;
  template <class Visit>
  bool AnyBasketIn(const CellRange& cells, const Visit& visit) const;

  bool built_ = false;
  // Grid: columns_ x rows_ cells of cellSize_ from origin_ (x, y).
  double origin_[2] = {0.0, 0.0};
  double cellSize_ = 1.0;
  double inverseCellSize_ = 1.0;
  int columns_ = 1;
  int rows_ = 1;
  // columns_ - 0.5 and rows_ - 0.5: the largest t that truncates into the last column or row.
  double lastBound_[2] = {0.5, 0.5};
  int stride_[2] = {1, 1};  // from a cell to the next one in a row (1), and in a column
  int everywhereCell_ = 1;  // the extra list after the grid's cells: items filed nowhere in particular
  // Basket count the grid was sized for; far from it the grid is chosen afresh.
  std::size_t sizedForBaskets_ = 0;

  std::vector<LineSource> lineSources_;
  std::vector<LineShape> shapes_;
  std::vector<LineMotion> motions_;
  std::vector<int> everywhereLines_;  // ascending
  std::vector<CellRange> lineCells_;  // cells a line is filed in; firstColumn -1 when everywhere
  std::vector<Box> lineBoxes_;        // where a line filed in cells can hold a point

  // Per cell, what a query at a point reads first: the head of its baskets' list, and its
  // lines: the first of them, and where all of them begin in cellLines_ (they end where the
  // next cell's begin), so that a cell of one line needs nothing else. The cell after the
  // grid's is the everywhere list of baskets; one more entry ends the last cell's lines.
  struct Cell {
    int32_t basketHead;
    int32_t lineBegin;
    int32_t firstLine;  // -1: none
  };
  std::vector<Cell> cells_;
  std::vector<int> cellLines_;  // each cell's lines, ascending
  // Per basket: a doubly linked list per cell.
  struct Filing {
    int32_t next = -1;
    int32_t previous = -1;
    int32_t cell = -1;  // -1: not filed
    // The column and the row of a cell of the grid (65,536 at most each).
    uint16_t place[2] = {0, 0};
  };
  std::vector<Filing> filings_;
  double largestHalfSize_ = 0.0;  // of the baskets filed in grid cells; 0 when none
  double halfSizeLimit_ = 0.0;    // larger baskets go to the everywhere list
};

template <class Visit>
void SceneIndex::ForEachGridBasketNear(double x0, double y0, double x1, double y1, double reach,
                                       const Visit& visit) const {
  const CellRange cells = Cells({x0 - reach, y0 - reach, x1 + reach, y1 + reach});
  for (int row = cells.firstRow; row <= cells.lastRow; ++row) {
    for (int column = cells.firstColumn; column <= cells.lastColumn; ++column) {
      for (int b = cells_[static_cast<std::size_t>(row * columns_ + column)].basketHead; b >= 0;
           b = filings_[static_cast<std::size_t>(b)].next) {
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
      const auto cell = static_cast<std::size_t>(row * columns_ + column);
      for (int k = cells_[cell].lineBegin; k < cells_[cell + 1].lineBegin; ++k) visit(cellLines_[static_cast<std::size_t>(k)]);
    }
  }
}

}  // namespace kelo

namespace kelo {

// IsOnLine over a line's copy in the index: the same operations as Geometry.cpp's, in the same
// order (the line's length was computed by the same expression), so the answer is the same.
inline bool SceneIndex::HoldsPoint(int line, const Point3& point) const {
  const LineShape& shape = shapes_[static_cast<std::size_t>(line)];
  const Point3 v{point.x - shape.start.x, point.y - shape.start.y, point.z - shape.start.z};
  const Point3& d = shape.direction;
  if (std::fabs(d.x * v.y - d.y * v.x) > kEpsilon) return false;
  if (std::fabs(v.z * d.x - d.z * v.x) > kEpsilon) return false;
  if (std::fabs(v.z * d.y - d.z * v.y) > kEpsilon) return false;
  if (v.x * d.x + v.y * d.y + v.z * d.z < -kEpsilon) return false;
  const double squared = v.x * v.x + v.y * v.y + v.z * v.z;
  if (squared <= shape.lengthSquaredBelow) return true;  // the usual answer for a point on the line
  const LineMotion& motion = motions_[static_cast<std::size_t>(line)];
  if (squared > motion.lengthSquaredAbove) return false;
  return !(std::sqrt(squared) > motion.length);
}

}  // namespace kelo
