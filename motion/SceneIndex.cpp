#include "motion/SceneIndex.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstddef>
#include <cstring>

namespace kelo {

namespace {

// Beyond this magnitude a coordinate is not trusted to the grid: products of such numbers may
// overflow, and the bounds the grid relies on no longer hold.
constexpr double kFar = 1e100;
// Widening of every bound for the rounding of the arithmetic that measured it: far more than
// the few units in the last place the predicates can be off by, far less than a cell.
constexpr double kRelativeSlack = 1e-9;
// Squares of numbers below about 1e-154 underflow, so lengths that small are only good to
// about 1e-162; this covers them.
constexpr double kAbsoluteSlack = 1e-140;
// A line filed in more cells than this goes to the everywhere list instead.
constexpr long long kMinCellsPerLineLimit = 256;
// Side of a cell as a multiple of the side of a square that would hold one item.
constexpr double kCellScale = 0.5;

bool IsModerate(double value) { return std::fabs(value) <= kFar; }  // false for NaN too
bool IsModerate(const Point3& p) { return IsModerate(p.x) && IsModerate(p.y) && IsModerate(p.z); }
double Magnitude(const Point3& p) { return std::max({std::fabs(p.x), std::fabs(p.y), std::fabs(p.z)}); }

// reach widened for rounding, near coordinates of the given magnitude.
double Widen(double reach, double magnitude) {
  return reach * (1.0 + kRelativeSlack) + kRelativeSlack * magnitude + kAbsoluteSlack;
}

bool SameBits(const Point3& a, const Point3& b) { return std::memcmp(&a, &b, sizeof(Point3)) == 0; }

bool SamePoint(const Point3& a, const Point3& b) { return a.x == b.x && a.y == b.y && a.z == b.z; }

// IsWithinEpsilon, rejecting cheaply first: points 2 kEpsilon apart on x or y are farther
// apart than kEpsilon whatever the rounding of the distance (a NaN difference goes on to the
// exact test).
bool IsNear(const Point3& a, const Point3& b) {
  if (std::fabs(a.x - b.x) >= 2 * kEpsilon || std::fabs(a.y - b.y) >= 2 * kEpsilon) return false;
  return IsWithinEpsilon(a, b);
}

}  // namespace

double SceneIndex::Widen(double reach, double magnitude) { return kelo::Widen(reach, magnitude); }
double SceneIndex::Magnitude(const Point3& point) { return kelo::Magnitude(point); }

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
void SquaredLengthBounds(SceneIndex::LineData& line) {
  const double squared = line.length * line.length;
  if (std::isnormal(squared) && squared > 1e-290 && squared < 1e290) {
    line.lengthSquaredBelow = squared * (1.0 - 1e-15);
    line.lengthSquaredAbove = squared * (1.0 + 1e-15);
  } else {
    line.lengthSquaredBelow = -1.0;
    line.lengthSquaredAbove = INFINITY;
  }
}

}  // namespace

bool SceneIndex::GeometryChanged(const Scene& scene) const {
  if (scene.lines.size() != lineSources_.size()) return true;
  for (std::size_t i = 0; i < scene.lines.size(); ++i) {
    const ConveyorLine& line = scene.lines[i];
    const LineSource& source = lineSources_[i];
    if (!SameBits(line.position, source.position) || !SameBits(line.start, source.start) ||
        !SameBits(line.end, source.end)) {
      return true;
    }
  }
  return false;
}

bool SceneIndex::FieldsChanged(const Scene& scene) const {
  for (std::size_t i = 0; i < scene.lines.size(); ++i) {
    const ConveyorLine& line = scene.lines[i];
    const LineSource& source = lineSources_[i];
    if (line.active != source.active || line.onlyOne != source.onlyOne ||
        std::memcmp(&line.speed, &source.speed, sizeof(double)) != 0 ||
        std::memcmp(&line.pauseTime, &source.pauseTime, sizeof(double)) != 0 ||
        !SameBits(line.pausePosition, source.pausePosition)) {
      return true;
    }
  }
  return false;
}

// The fields a step reads besides the geometry, and the points derived from them.
void SceneIndex::CopyFields(const Scene& scene) {
  largestSpeed_ = 0.0;
  for (std::size_t i = 0; i < scene.lines.size(); ++i) {
    const ConveyorLine& line = scene.lines[i];
    LineSource& source = lineSources_[i];
    source.pausePosition = line.pausePosition;
    source.pauseTime = line.pauseTime;
    source.speed = line.speed;
    source.active = line.active;
    source.onlyOne = line.onlyOne;
    LineData& data = lines_[i];
    data.active = line.active;
    data.pause = PausePoint(line);
    data.speed = line.speed;
    data.pauseTime = line.pauseTime;
    data.onlyOne = line.onlyOne;
    if (std::isfinite(line.speed)) largestSpeed_ = std::max(largestSpeed_, std::fabs(line.speed));
  }
}

SceneIndex::LineSync SceneIndex::SyncLines(const Scene& scene) {
  const std::size_t baskets = scene.baskets.size();
  const bool resize = baskets > 2 * sizedForBaskets_ + 16 || 2 * baskets + 16 < sizedForBaskets_;
  if (!built_ || resize || GeometryChanged(scene)) {
    BuildLines(scene);
    CopyFields(scene);
    return LineSync::kRebuilt;
  }
  if (!FieldsChanged(scene)) return LineSync::kSame;
  CopyFields(scene);
  return LineSync::kFields;
}

void SceneIndex::BuildLines(const Scene& scene) {
  const std::size_t count = scene.lines.size();
  lineSources_.resize(count);
  lines_.resize(count);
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
    LineData& data = lines_[i];
    data.start = StartPoint(line);
    data.direction = Direction(line);
    data.length = Length(data.direction);
    SquaredLengthBounds(data);
    data.end = EndPoint(line);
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
  originX_ = minX;
  originY_ = minY;
  cellSize_ = cell;
  inverseCellSize_ = 1.0 / cell;
  columns_ = static_cast<int>(std::min(std::floor(width / cell) + 1.0, 65536.0));
  rows_ = static_cast<int>(std::min(std::floor(height / cell) + 1.0, 65536.0));
  everywhereCell_ = columns_ * rows_;
  halfSizeLimit_ = 4.0 * cell;
  sizedForBaskets_ = scene.baskets.size();
}

// Each cell's lines in ascending order, as two passes over the lines in list order.
void SceneIndex::FileLines(const std::vector<Box>& boxes, const std::vector<bool>& filed) {
  const std::size_t count = boxes.size();
  const long long cellLimit = std::max(kMinCellsPerLineLimit, static_cast<long long>(everywhereCell_) / 4);
  lineCells_.resize(count);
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
  cells_.assign(static_cast<std::size_t>(everywhereCell_) + 2, Cell{-1, 0});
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
}

// A line starts near a point only if the point's cell, widened by kEpsilon, is one the line is
// filed in: its start lies on it, so inside its box.
int SceneIndex::FirstLineStartingNear(const Point3& point) const {
  int first = INT_MAX;
  const auto consider = [&](int i) {
    if (i < first && IsWithinEpsilon(lines_[static_cast<std::size_t>(i)].start, point)) first = i;
  };
  if (!IsModerate(point)) {
    for (std::size_t i = 0; i < lines_.size() && first == INT_MAX; ++i) consider(static_cast<int>(i));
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
  for (std::size_t i = 0; i < scene.lines.size(); ++i) lines_[i].successor = FirstLineStartingNear(lines_[i].end);
}

// The first line, from index from on, that passes the test, of those that can hold the point:
// the lines filed in its cell merged in index order with the everywhere list, or every line
// when the point is too far out for the grid.
template <class Test>
int SceneIndex::FirstLineAt(const Point3& point, int from, const Test& test) const {
  const int count = static_cast<int>(lines_.size());
  if (!IsModerate(point)) {
    for (int i = from; i < count; ++i) {
      if (test(i)) return i;
    }
    return -1;
  }
  const auto cell = static_cast<std::size_t>(CellOf(point));
  const int* filed = cellLines_.data() + cells_[cell].lineBegin;
  const int* const filedEnd = cellLines_.data() + cells_[cell + 1].lineBegin;
  if (everywhereLines_.empty()) {  // the usual case: only the cell's own lines
    for (; filed != filedEnd; ++filed) {
      if (*filed >= from && test(*filed)) return *filed;
    }
    return -1;
  }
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

int SceneIndex::NextActiveLineHolding(const Point3& point, int from) const {
  return FirstLineAt(point, from, [&](int i) {
    const LineData& line = lines_[static_cast<std::size_t>(i)];
    return line.active != 0 && HoldsPoint(line, point);
  });
}

int SceneIndex::FirstLineHolding(const Point3& point) const {
  return FirstLineAt(point, 0, [&](int i) {
    const LineData& line = lines_[static_cast<std::size_t>(i)];
    return HoldsPoint(line, point);
  });
}

// The holding line is the first that holds the point without ending there; its successor was
// found when the lines were filed.
int SceneIndex::FindSuccessorLine(const Point3& point) const {
  const int holding = FirstLineAt(point, 0, [&](int i) {
    const LineData& line = lines_[static_cast<std::size_t>(i)];
    return HoldsPoint(line, point) && !IsNear(line.end, point);
  });
  return holding < 0 ? -1 : lines_[static_cast<std::size_t>(holding)].successor;
}

// ---- baskets ---------------------------------------------------------------------------------

bool SceneIndex::FitsGrid(const Basket& basket) const {
  return IsModerate(basket.position) && HalfSize(basket) <= halfSizeLimit_;
}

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
  filings_.assign(count, Filing{-1, -1, -1, 0});
  largestHalfSize_ = 0.0;
  for (std::size_t i = count; i-- > 0;) {  // so that each cell lists its baskets in ascending order
    const Basket& basket = scene.baskets[i];
    const int cell = BasketCell(basket);
    if (cell != everywhereCell_) largestHalfSize_ = std::max(largestHalfSize_, HalfSize(basket));
    Link(static_cast<int>(i), cell);
  }
}

// Also files a basket appended to the list. The largest half size only grows here; it is
// measured afresh when every basket is filed.
void SceneIndex::BasketMoved(const Scene& scene, int basket) {
  const auto b = static_cast<std::size_t>(basket);
  if (b >= filings_.size()) filings_.resize(b + 1, Filing{-1, -1, -1, 0});
  const Basket& record = scene.baskets[b];
  const int cell = BasketCell(record);
  if (cell != everywhereCell_) largestHalfSize_ = std::max(largestHalfSize_, HalfSize(record));
  const int filed = filings_[b].cell;
  if (cell == filed) return;
  if (filed >= 0) Unlink(basket);
  Link(basket, cell);
}

void SceneIndex::Update(const Scene& scene) {
  SyncLines(scene);
  FileAllBaskets(scene);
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
  const LineData& line = lines_[static_cast<std::size_t>(successor)];
  const auto& baskets = scene.baskets;

  // Every basket on the line has its centre inside the line's box, so in its cells.
  if (AnyBasketIn(filed, [&](int b) { return HoldsPoint(line, baskets[static_cast<std::size_t>(b)].position); })) {
    return kSuccessorOccupied;
  }
  // The first basket in list order covering either point decides; baskets reach at most the
  // largest half size.
  const Point3& start = line.start;
  const Point3& end = line.end;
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

int SceneIndex::FindBasketAt(const Scene& scene, const Point3& point) const {
  if (!IsModerate(point)) return kelo::FindBasketAt(scene, point);
  int found = -1;
  AnyBasketIn(CellsAround(point, Widen(kEpsilon, Magnitude(point))), [&](int b) {
    if (b > found && IsNear(scene.baskets[static_cast<std::size_t>(b)].position, point)) found = b;
    return false;
  });
  return found;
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

bool SceneIndex::IsBlocked(const Scene& scene, const Point3& current, const Point3& proposed) const {
  const int mover = FindBasketsAt(scene, current).mover;
  return mover >= 0 && FindBlocker(scene, mover, proposed) >= 0;
}

}  // namespace kelo
