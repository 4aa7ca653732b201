#include "motion/SceneIndex.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstddef>
#include <cstring>

namespace kelo {

namespace {

// A line filed in more cells than this goes to the everywhere list instead.
constexpr long long kMinCellsPerLineLimit = 256;
// Side of a cell as a multiple of the side of a square that would hold one item.
constexpr double kCellScale = 0.5;

bool IsModerate(const Point3& p) { return SceneIndex::IsModerate(p); }
double Magnitude(const Point3& p) { return SceneIndex::Magnitude(p); }

// reach widened for rounding, near coordinates of the given magnitude.
double Widen(double reach, double magnitude) { return SceneIndex::Widen(reach, magnitude); }

bool SameBits(const Point3& a, const Point3& b) { return std::memcmp(&a, &b, sizeof(Point3)) == 0; }

bool SamePoint(const Point3& a, const Point3& b) { return a.x == b.x && a.y == b.y && a.z == b.z; }


}  // namespace


// ---- grid ------------------------------------------------------------------------------------

// ---- lines -----------------------------------------------------------------------------------

namespace {

// The box of the plane outside which IsOnLine(line, point) is false, or false when the line's
// numbers are too large to bound it. A point on the line is no farther from the start than
// the line's length (the end test has no tolerance), and no farther from the segment than the
// cross and dot product allowances permit: sqrt(3) kEpsilon / length sideways plus kEpsilon /
// length behind the start, together less than 4 kEpsilon / length.
bool HoldingBox(const ConveyorLine& line, double (&box)[4]) {
  const Point3 s = StartPoint(line);
  const Point3 e = EndPoint(line);
  const Point3 d = Direction(line);
  if (!IsModerate(line.position) || !IsModerate(line.start) || !IsModerate(line.end) || !IsModerate(s) ||
      !IsModerate(e) || !IsModerate(d)) {
    return false;
  }
  const double length = Length(d);
  const double magnitude =
      std::max({Magnitude(line.position), Magnitude(line.start), Magnitude(line.end), Magnitude(s), Magnitude(e)}) +
      length;
  const double ball = Widen(length, magnitude);
  box[0] = s.x - ball;
  box[1] = s.y - ball;
  box[2] = s.x + ball;
  box[3] = s.y + ball;
  if (length > 0.0) {
    const double side = Widen(4.0 * kEpsilon / length, magnitude);
    box[0] = std::max(box[0], std::min(s.x, e.x) - side);
    box[1] = std::max(box[1], std::min(s.y, e.y) - side);
    box[2] = std::min(box[2], std::max(s.x, e.x) + side);
    box[3] = std::min(box[3], std::max(s.y, e.y) + side);
  }
  return true;
}

// The square root is correctly rounded and monotone, so sqrt(s) > length exactly when s is
// beyond length's square by more than half a unit in the last place of length. Bounds a
// relative 1e-15 inside and outside the computed square (itself within 2^-53 of the exact
// one) decide all but a sliver; lengths whose squares leave the normal range are always
// decided by the square root.
void SquaredLengthBounds(SceneIndex::LineShape& shape, SceneIndex::LineMotion& motion) {
  const double squared = motion.length * motion.length;
  if (std::isnormal(squared) && squared > 1e-290 && squared < 1e290) {
    shape.lengthSquaredBelow = squared * (1.0 - 1e-15);
    motion.lengthSquaredAbove = squared * (1.0 + 1e-15);
  } else {
    shape.lengthSquaredBelow = -1.0;
    motion.lengthSquaredAbove = INFINITY;
  }
}

}  // namespace

// One pass over the scene's lines: 0 nothing changed, 1 only fields other than the geometry,
// 2 the geometry or the number of lines.
int SceneIndex::CompareLines(const Scene& scene) const {
  if (scene.lines.size() != lineSources_.size()) return 2;
  int changed = 0;
  for (std::size_t i = 0; i < scene.lines.size(); ++i) {
    const ConveyorLine& line = scene.lines[i];
    const LineSource& source = lineSources_[i];
    if (!SameBits(line.position, source.position) || !SameBits(line.start, source.start) ||
        !SameBits(line.end, source.end)) {
      return 2;
    }
    if (line.active != source.active || line.onlyOne != source.onlyOne ||
        std::memcmp(&line.speed, &source.speed, sizeof(double)) != 0 ||
        std::memcmp(&line.pauseTime, &source.pauseTime, sizeof(double)) != 0 ||
        !SameBits(line.pausePosition, source.pausePosition)) {
      changed = 1;
    }
  }
  return changed;
}

// The fields a step reads besides the geometry, and the points derived from them.
void SceneIndex::CopyFields(const Scene& scene) {
  for (std::size_t i = 0; i < scene.lines.size(); ++i) {
    const ConveyorLine& line = scene.lines[i];
    LineSource& source = lineSources_[i];
    source.pausePosition = line.pausePosition;
    source.pauseTime = line.pauseTime;
    source.speed = line.speed;
    source.active = line.active;
    source.onlyOne = line.onlyOne;
    shapes_[i].active = line.active;
    LineMotion& motion = motions_[i];
    motion.pause = PausePoint(line);
    motion.speed = line.speed;
    motion.pauseTime = line.pauseTime;
    motion.onlyOne = line.onlyOne;
  }
}

SceneIndex::LineSync SceneIndex::SyncLines(const Scene& scene) {
  const std::size_t baskets = scene.baskets.size();
  const bool resize = baskets > 2 * sizedForBaskets_ + 16 || 2 * baskets + 16 < sizedForBaskets_;
  const int changed = built_ && !resize ? CompareLines(scene) : 2;
  if (changed == 2) {
    BuildLines(scene);
    CopyFields(scene);
    return LineSync::kRebuilt;
  }
  if (changed == 0) return LineSync::kSame;
  CopyFields(scene);
  return LineSync::kFields;
}

void SceneIndex::BuildLines(const Scene& scene) {
  const std::size_t count = scene.lines.size();
  lineSources_.resize(count);
  shapes_.resize(count);
  motions_.resize(count);
  std::vector<Box> boxes(count);
  std::vector<bool> filed(count);
  for (std::size_t i = 0; i < count; ++i) {
    const ConveyorLine& line = scene.lines[i];
    lineSources_[i].position = line.position;
    lineSources_[i].start = line.start;
    lineSources_[i].end = line.end;
    double box[4] = {0.0, 0.0, 0.0, 0.0};
    filed[i] = HoldingBox(line, box);
    boxes[i] = {box[0], box[1], box[2], box[3]};
    LineShape& shape = shapes_[i];
    LineMotion& motion = motions_[i];
    shape.start = StartPoint(line);
    shape.direction = Direction(line);
    motion.length = Length(shape.direction);
    SquaredLengthBounds(shape, motion);
    motion.end = EndPoint(line);
  }
  ChooseGrid(scene, boxes, filed);
  FileLines(boxes, filed);
  FindSuccessors(scene);
  built_ = true;
  // The grid is new: every basket must be filed again.
  for (Filing& filing : filings_) filing.cell = -1;
}

// Cells of kCellScale times the side of a square that would hold one item (line or basket)
// each, over the extent of the lines' boxes: about one basket per cell where they stand close
// along the lines, which measured fastest. The grid has at most about 8 cells per item.
void SceneIndex::ChooseGrid(const Scene& scene, const std::vector<Box>& boxes, const std::vector<bool>& filed) {
  double minX = INFINITY, minY = INFINITY, maxX = -INFINITY, maxY = -INFINITY;
  const auto include = [&](double x0, double y0, double x1, double y1) {
    minX = std::min(minX, x0);
    minY = std::min(minY, y0);
    maxX = std::max(maxX, x1);
    maxY = std::max(maxY, y1);
  };
  std::size_t items = scene.baskets.size();
  for (std::size_t i = 0; i < boxes.size(); ++i) {
    if (!filed[i] || !IsModerate(boxes[i].minX) || !IsModerate(boxes[i].maxX) || !IsModerate(boxes[i].minY) ||
        !IsModerate(boxes[i].maxY)) {
      continue;
    }
    include(boxes[i].minX, boxes[i].minY, boxes[i].maxX, boxes[i].maxY);
    ++items;
  }
  if (!(minX <= maxX)) {  // no line to go by: the baskets, or a unit square
    for (const Basket& basket : scene.baskets) {
      if (IsModerate(basket.position)) include(basket.position.x, basket.position.y, basket.position.x, basket.position.y);
    }
  }
  if (!(minX <= maxX)) include(0.0, 0.0, 1.0, 1.0);

  const double width = maxX - minX;
  const double height = maxY - minY;
  const double n = static_cast<double>(std::max<std::size_t>(items, 1));
  double cell = std::max(kCellScale * std::sqrt(width * height / n), kCellScale * std::max(width, height) / n);
  cell = std::max({cell, 1e-7 * std::max(width, height), 1e-100});
  origin_[0] = minX;
  origin_[1] = minY;
  cellSize_ = cell;
  inverseCellSize_ = 1.0 / cell;
  columns_ = static_cast<int>(std::min(std::floor(width / cell) + 1.0, 65536.0));
  rows_ = static_cast<int>(std::min(std::floor(height / cell) + 1.0, 65536.0));
  lastBound_[0] = static_cast<double>(columns_) - 0.5;
  lastBound_[1] = static_cast<double>(rows_) - 0.5;
  stride_[1] = columns_;
  everywhereCell_ = columns_ * rows_;
  halfSizeLimit_ = 4.0 * cell;
  sizedForBaskets_ = scene.baskets.size();
}

// Each cell's lines in ascending order, as two passes over the lines in list order.
void SceneIndex::FileLines(const std::vector<Box>& boxes, const std::vector<bool>& filed) {
  const std::size_t count = boxes.size();
  const long long cellLimit = std::max(kMinCellsPerLineLimit, static_cast<long long>(everywhereCell_) / 4);
  lineCells_.resize(count);
  lineBoxes_.assign(boxes.begin(), boxes.end());
  everywhereLines_.clear();
  for (std::size_t i = 0; i < count; ++i) {
    const CellRange cells = Cells(boxes[i]);
    const long long spanned = static_cast<long long>(cells.lastColumn - cells.firstColumn + 1) *
                              static_cast<long long>(cells.lastRow - cells.firstRow + 1);
    if (filed[i] && spanned <= cellLimit) {
      lineCells_[i] = cells;
    } else {
      lineCells_[i] = {-1, -1, -1, -1};
      everywhereLines_.push_back(static_cast<int>(i));
    }
  }
  // Counts per cell, then each cell's start: lineBegin of cell c + 1 first counts cell c.
  cells_.assign(static_cast<std::size_t>(everywhereCell_) + 2, Cell{-1, 0, -1});
  const auto forEachCell = [&](const CellRange& cells, auto&& visit) {
    for (int row = cells.firstRow; row <= cells.lastRow; ++row) {
      for (int column = cells.firstColumn; column <= cells.lastColumn; ++column) {
        visit(static_cast<std::size_t>(row * columns_ + column));
      }
    }
  };
  for (std::size_t i = 0; i < count; ++i) {
    if (lineCells_[i].firstColumn >= 0) forEachCell(lineCells_[i], [&](std::size_t cell) { ++cells_[cell + 1].lineBegin; });
  }
  for (std::size_t cell = 0; cell <= static_cast<std::size_t>(everywhereCell_); ++cell) {
    cells_[cell + 1].lineBegin += cells_[cell].lineBegin;
  }
  cellLines_.resize(static_cast<std::size_t>(cells_[static_cast<std::size_t>(everywhereCell_)].lineBegin));
  std::vector<int> fill(cells_.size());
  for (std::size_t cell = 0; cell < cells_.size(); ++cell) fill[cell] = cells_[cell].lineBegin;
  for (std::size_t i = 0; i < count; ++i) {
    if (lineCells_[i].firstColumn >= 0) {
      forEachCell(lineCells_[i], [&](std::size_t cell) { cellLines_[static_cast<std::size_t>(fill[cell]++)] = static_cast<int>(i); });
    }
  }
  for (std::size_t cell = 0; cell + 1 < cells_.size(); ++cell) {
    if (cells_[cell].lineBegin < cells_[cell + 1].lineBegin) {
      cells_[cell].firstLine = cellLines_[static_cast<std::size_t>(cells_[cell].lineBegin)];
    }
  }
}

// A line starts near a point only if the point's cell, widened by kEpsilon, is one the line is
// filed in: its start lies on it, so inside its box.
int SceneIndex::FirstLineStartingNear(const Point3& point) const {
  int first = INT_MAX;
  const auto consider = [&](int i) {
    if (i < first && IsWithinEpsilon(shapes_[static_cast<std::size_t>(i)].start, point)) first = i;
  };
  if (!IsModerate(point)) {
    for (std::size_t i = 0; i < shapes_.size() && first == INT_MAX; ++i) consider(static_cast<int>(i));
  } else {
    const CellRange cells = CellsAround(point, Widen(kEpsilon, Magnitude(point)));
    for (int row = cells.firstRow; row <= cells.lastRow; ++row) {
      for (int column = cells.firstColumn; column <= cells.lastColumn; ++column) {
        const auto cell = static_cast<std::size_t>(row * columns_ + column);
        for (int k = cells_[cell].lineBegin; k < cells_[cell + 1].lineBegin; ++k) consider(cellLines_[static_cast<std::size_t>(k)]);
      }
    }
    for (const int i : everywhereLines_) consider(i);
  }
  return first == INT_MAX ? -1 : first;
}

void SceneIndex::FindSuccessors(const Scene& scene) {
  for (std::size_t i = 0; i < scene.lines.size(); ++i) shapes_[i].successor = FirstLineStartingNear(motions_[i].end);
}

// The first line, from index from on, that passes the test, of those that can hold the point:
// the lines filed in its cell merged in index order with the everywhere list, or every line
// when the point is too far out for the grid.
template <class Test>
int SceneIndex::FirstLineAt(const Point3& point, int from, const Test& test) const {
  if (IsModerate(point)) return FirstLineInCell(CellOf(point), from, test);
  const int count = static_cast<int>(shapes_.size());
  for (int i = from; i < count; ++i) {
    if (test(i)) return i;
  }
  return -1;
}

template <class Test>
int SceneIndex::FirstLineInCell(int cellIndex, int from, const Test& test) const {
  const auto cell = static_cast<std::size_t>(cellIndex);
  const Cell& here = cells_[cell];
  if (everywhereLines_.empty()) {  // the usual case: only the cell's own lines
    const int first = here.firstLine;
    if (first < 0) return -1;
    if (first >= from && test(first)) return first;
    const int* filed = cellLines_.data() + here.lineBegin + 1;
    const int* const filedEnd = cellLines_.data() + cells_[cell + 1].lineBegin;
    for (; filed != filedEnd; ++filed) {
      if (*filed >= from && test(*filed)) return *filed;
    }
    return -1;
  }
  const int* filed = cellLines_.data() + here.lineBegin;
  const int* const filedEnd = cellLines_.data() + cells_[cell + 1].lineBegin;
  const int* everywhere = everywhereLines_.data();
  const int* const everywhereEnd = everywhere + everywhereLines_.size();
  while (filed != filedEnd && *filed < from) ++filed;
  while (everywhere != everywhereEnd && *everywhere < from) ++everywhere;
  while (filed != filedEnd || everywhere != everywhereEnd) {
    int i;
    if (everywhere == everywhereEnd || (filed != filedEnd && *filed < *everywhere)) {
      i = *filed++;
    } else {
      i = *everywhere++;
    }
    if (test(i)) return i;
  }
  return -1;
}

int SceneIndex::NextActiveLineHoldingInCell(int cell, const Point3& point, int from) const {
  return FirstLineInCell(cell, from, [&](int i) {
    return shapes_[static_cast<std::size_t>(i)].active != 0 && HoldsPoint(i, point);
  });
}

int SceneIndex::NextActiveLineHolding(const Point3& point, int from) const {
  return FirstLineAt(point, from, [&](int i) {
    return shapes_[static_cast<std::size_t>(i)].active != 0 && HoldsPoint(i, point);
  });
}

int SceneIndex::NextLineHolding(const Point3& point, int from) const {
  return FirstLineAt(point, from, [&](int i) { return HoldsPoint(i, point); });
}

// The line a point rides on is the first that holds it without ending there; its successor
// was found when the lines were filed.
int SceneIndex::FindSuccessorLine(const Point3& point) const {
  const int riding = FirstLineAt(point, 0, [&](int i) {
    return HoldsPoint(i, point) && !IsNear(motions_[static_cast<std::size_t>(i)].end, point);
  });
  return riding < 0 ? -1 : shapes_[static_cast<std::size_t>(riding)].successor;
}

// ---- baskets ---------------------------------------------------------------------------------

int SceneIndex::BasketCell(const Basket& basket) const {
  if (!FitsGrid(basket)) return everywhereCell_;
  return CellOf(basket.position);
}

void SceneIndex::Link(int basket, int cell) {
  Filing& filing = filings_[static_cast<std::size_t>(basket)];
  int& head = cells_[static_cast<std::size_t>(cell)].basketHead;
  filing.next = head;
  filing.previous = -1;
  if (head >= 0) filings_[static_cast<std::size_t>(head)].previous = basket;
  head = basket;
  filing.cell = cell;
  if (cell < everywhereCell_) {
    filing.place[0] = static_cast<uint16_t>(cell % columns_);
    filing.place[1] = static_cast<uint16_t>(cell / columns_);
  }
}

void SceneIndex::Unlink(int basket) {
  Filing& filing = filings_[static_cast<std::size_t>(basket)];
  if (filing.previous >= 0) {
    filings_[static_cast<std::size_t>(filing.previous)].next = filing.next;
  } else {
    cells_[static_cast<std::size_t>(filing.cell)].basketHead = filing.next;
  }
  if (filing.next >= 0) filings_[static_cast<std::size_t>(filing.next)].previous = filing.previous;
  filing.cell = -1;
}

void SceneIndex::FileAllBaskets(const Scene& scene) {
  const std::size_t count = scene.baskets.size();
  for (Cell& cell : cells_) cell.basketHead = -1;
  filings_.assign(count, Filing{});
  largestHalfSize_ = 0.0;
  for (std::size_t i = count; i-- > 0;) {  // so that each cell lists its baskets in ascending order
    const Basket& basket = scene.baskets[i];
    const int cell = BasketCell(basket);
    if (cell != everywhereCell_) largestHalfSize_ = std::max(largestHalfSize_, HalfSize(basket));
    Link(static_cast<int>(i), cell);
  }
}

// The lists are linked by basket index: the removed baskets leave their cells' lists, and then
// every link and every head is renumbered as the list was.
void SceneIndex::BasketsRemoved(std::span<const int> newIndexOf, std::size_t newCount) {
  const std::size_t known = std::min(newIndexOf.size(), filings_.size());
  for (std::size_t i = 0; i < known; ++i) {
    if (newIndexOf[i] < 0 && filings_[i].cell >= 0) Unlink(static_cast<int>(i));
  }
  const auto renumber = [&](int32_t b) { return b < 0 ? b : static_cast<int32_t>(newIndexOf[static_cast<std::size_t>(b)]); };
  // Every list that is not empty now starts with a basket that stays: the cells' heads are
  // renumbered from their first baskets, not by a pass over every cell (a large grid has far
  // more cells than baskets, and the flow stage takes baskets out in most ticks).
  for (std::size_t i = 0; i < known; ++i) {
    if (newIndexOf[i] < 0) continue;
    Filing filing = filings_[i];
    filing.next = renumber(filing.next);
    filing.previous = renumber(filing.previous);
    if (filing.previous < 0 && filing.cell >= 0) cells_[static_cast<std::size_t>(filing.cell)].basketHead = newIndexOf[i];
    filings_[static_cast<std::size_t>(newIndexOf[i])] = filing;
  }
  filings_.resize(newCount, Filing{});
}

// Also files a basket appended to the list. The largest half size only grows here; it is
// measured afresh when every basket is filed.
void SceneIndex::BasketMoved(const std::vector<Basket>& baskets, int basket) {
  const auto b = static_cast<std::size_t>(basket);
  if (b >= filings_.size()) filings_.resize(b + 1, Filing{});
  const Basket& record = baskets[b];
  const int cell = BasketCell(record);
  if (cell != everywhereCell_) largestHalfSize_ = std::max(largestHalfSize_, HalfSize(record));
  const int filed = filings_[b].cell;
  if (cell == filed) return;
  if (filed >= 0) Unlink(basket);
  Link(basket, cell);
}

// Visits the baskets filed in the cells, then the everywhere list, until visit returns true.
template <class Visit>
bool SceneIndex::AnyBasketIn(const CellRange& cells, const Visit& visit) const {
  for (int row = cells.firstRow; row <= cells.lastRow; ++row) {
    for (int column = cells.firstColumn; column <= cells.lastColumn; ++column) {
      for (int b = cells_[static_cast<std::size_t>(row * columns_ + column)].basketHead; b >= 0;
           b = filings_[static_cast<std::size_t>(b)].next) {
        if (visit(b)) return true;
      }
    }
  }
  for (int b = cells_[static_cast<std::size_t>(everywhereCell_)].basketHead; b >= 0;
       b = filings_[static_cast<std::size_t>(b)].next) {
    if (visit(b)) return true;
  }
  return false;
}

SuccessorState SceneIndex::ClassifySuccessor(const Scene& scene, const Point3& point, int successor) const {
  const CellRange& filed = lineCells_[static_cast<std::size_t>(successor)];
  if (filed.firstColumn < 0) return kelo::ClassifySuccessor(scene, point);
  const auto& baskets = scene.baskets;

  // Every basket on the line has its centre inside the line's box, so in its cells.
  if (AnyBasketIn(filed, [&](int b) { return HoldsPoint(successor, baskets[static_cast<std::size_t>(b)].position); })) {
    return kSuccessorOccupied;
  }
  // The first basket in list order covering either point decides; baskets reach at most the
  // largest half size.
  const Point3& start = shapes_[static_cast<std::size_t>(successor)].start;
  const Point3& end = motions_[static_cast<std::size_t>(successor)].end;
  int first = INT_MAX;
  const auto consider = [&](int b) {
    const Basket& basket = baskets[static_cast<std::size_t>(b)];
    if (b < first && !IsNear(basket.position, point) && (Covers(basket, start) || Covers(basket, end))) {
      first = b;
    }
    return false;
  };
  const double reach = Widen(largestHalfSize_, std::max(Magnitude(start), Magnitude(end)));
  AnyBasketIn(CellsAround(start, reach), consider);
  AnyBasketIn(CellsAround(end, reach), consider);
  if (first == INT_MAX) return kSuccessorFree;
  return Covers(baskets[static_cast<std::size_t>(first)], start) ? kSuccessorStartCovered : kSuccessorEndCovered;
}

SceneIndex::BasketsAt SceneIndex::FindBasketsAt(const Scene& scene, const Point3& point) const {
  const auto& baskets = scene.baskets;
  if (!IsModerate(point)) {
    int mover = -1;
    for (std::size_t i = 0; i < baskets.size() && mover < 0; ++i) {
      if (SamePoint(baskets[i].position, point)) mover = static_cast<int>(i);
    }
    return {kelo::FindBasketAt(scene, point), mover};
  }
  // A basket exactly at the point is within kEpsilon of it, so among those visited.
  int found = -1;
  int mover = INT_MAX;
  AnyBasketIn(CellsAround(point, Widen(kEpsilon, Magnitude(point))), [&](int b) {
    const Point3& position = baskets[static_cast<std::size_t>(b)].position;
    if (b > found && IsNear(position, point)) found = b;
    if (b < mover && SamePoint(position, point)) mover = b;
    return false;
  });
  return {found, mover == INT_MAX ? -1 : mover};
}

// Obstacles are compared as squares in the plane, as IsBlocked compares them.
int SceneIndex::FindBlocker(const Scene& scene, int moving, const Point3& proposed) const {
  const auto& baskets = scene.baskets;
  const Basket& mover = baskets[static_cast<std::size_t>(moving)];
  const double moverHalf = HalfSize(mover);
  const auto blocks = [&](const Basket& other) {
    if (other.id == mover.id) return false;
    const double reach = HalfSize(other) + moverHalf;
    return reach > std::fabs(other.position.x - proposed.x) && reach > std::fabs(other.position.y - proposed.y);
  };
  if (!IsModerate(proposed) || !IsModerate(moverHalf)) {
    for (std::size_t i = 0; i < baskets.size(); ++i) {
      if (blocks(baskets[i])) return static_cast<int>(i);
    }
    return -1;
  }
  // An obstacle's centre lies within the sum of the two half sizes of proposed, on x and on y.
  const double reach = Widen(std::max(0.0, largestHalfSize_ + moverHalf), Magnitude(proposed));
  int blocker = -1;
  AnyBasketIn(CellsAround(proposed, reach), [&](int b) {
    if (!blocks(baskets[static_cast<std::size_t>(b)])) return false;
    blocker = b;
    return true;
  });
  return blocker;
}

}  // namespace kelo
