// The index's queries against the literal predicates at points chosen on the edges of what
// the predicates accept: just inside and just outside the sideways allowance of a line, behind
// its start, at and beyond its end, and at a basket's reach. The grid's cells are far coarser
// than these allowances, so a box filed or queried too tightly shows up wherever a cell border
// falls between the two; many lines of lengths near the point where the sideways allowance
// matters make that happen often.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "motion/Geometry.h"
#include "motion/LiteralPredicates.h"
#include "motion/SceneIndex.h"
#include "tests/support/PointPrinting.h"

namespace kelo {
namespace {

int FirstActiveLineHolding(const Scene& scene, const Point3& point, int from) {
  for (int i = from; i < static_cast<int>(scene.lines.size()); ++i) {
    const ConveyorLine& line = scene.lines[static_cast<std::size_t>(i)];
    if (line.active != 0 && IsOnLine(line, point)) return i;
  }
  return -1;
}

// The index as the engine builds it for a scene: the lines, then every basket.
void Build(SceneIndex& index, const Scene& scene) {
  index.SyncLines(scene);
  index.FileAllBaskets(scene);
}

Point3 Add(const Point3& a, const Point3& b, double f) { return {a.x + b.x * f, a.y + b.y * f, a.z + b.z * f}; }

// Points around the line at distances that straddle each of its allowances.
std::vector<Point3> ProbesAround(const ConveyorLine& line) {
  const Point3 s = StartPoint(line);
  const Point3 d = Direction(line);
  const double length = Length(d);
  std::vector<Point3> probes{s, EndPoint(line)};
  if (length == 0.0) return probes;
  const Point3 across{-d.y / length, d.x / length, 0.0};  // unit, sideways in the plane
  const double sideways = kEpsilon / length;               // the allowance at the line's middle
  for (const double along : {-1e-3, 0.0, 0.25, 0.5, 1.0, 1.0 + 1e-12}) {
    for (const double factor : {0.0, 0.5, 0.99, 1.01, 1.5, -0.99, -1.01}) {
      probes.push_back(Add(Add(s, d, along), across, factor * sideways));
    }
  }
  for (const double behind : {0.5, 0.99, 1.01}) probes.push_back(Add(s, d, -behind * kEpsilon / (length * length)));
  return probes;
}

TEST(SceneIndexTest, MatchesLiteralPredicatesAtAllowanceEdges) {
  int onLineOutsideSegment = 0;  // probes accepted only thanks to an allowance
  for (uint32_t seed = 1; seed <= 3; ++seed) {
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    Scene scene;
    const double lengths[] = {1.5e-3, 2e-3, 3e-3, 0.05, 0.3, 0.0};
    for (int i = 0; i < 300; ++i) {
      ConveyorLine line;
      line.active = random() % 5 == 0 ? 0 : 1;
      line.position = {unit(random), unit(random), 0.0};
      const double angle = random() % 3 == 0 ? 0.0 : unit(random) * 6.283185307179586;
      const double length = lengths[random() % std::size(lengths)];
      line.start = {0.01 * unit(random), 0.0, 0.0};
      line.end = {line.start.x + length * std::cos(angle), length * std::sin(angle), 0.0};
      scene.lines.push_back(line);
    }
    // Baskets on the probe points of some lines, so the basket queries meet edges too.
    for (std::size_t i = 0; i < scene.lines.size(); i += 7) {
      for (const Point3& p : ProbesAround(scene.lines[i])) {
        if (random() % 4 != 0) continue;
        Basket basket;
        basket.position = p;
        basket.size = 0.002 * static_cast<double>(random() % 4);
        basket.id = static_cast<int32_t>(random() % 3);
        scene.baskets.push_back(basket);
      }
    }
    SceneIndex index;
    Build(index, scene);

    for (const ConveyorLine& line : scene.lines) {
      for (const Point3& p : ProbesAround(line)) {
        ASSERT_EQ(index.NextActiveLineHolding(p, 0), FirstActiveLineHolding(scene, p, 0)) << p;
        const int successor = index.FindSuccessorLine(p);
        ASSERT_EQ(successor, FindSuccessorLine(scene, p)) << p;
        if (successor >= 0) {
          ASSERT_EQ(index.ClassifySuccessor(scene, p, successor), ClassifySuccessor(scene, p)) << p;
        }
        ASSERT_EQ(index.FindBasketsAt(scene, p).found, FindBasketAt(scene, p)) << p;
        if (IsOnLine(line, p) && !(p.x >= std::min(StartPoint(line).x, EndPoint(line).x) &&
                                   p.x <= std::max(StartPoint(line).x, EndPoint(line).x) &&
                                   p.y >= std::min(StartPoint(line).y, EndPoint(line).y) &&
                                   p.y <= std::max(StartPoint(line).y, EndPoint(line).y))) {
          ++onLineOutsideSegment;
        }
      }
    }
    for (const Basket& basket : scene.baskets) {
      for (const Point3& step : {Point3{0.001, 0, 0}, Point3{0, -0.003, 0}, Point3{0.0021, 0.0019, 0}}) {
        const Point3 proposed = Add(basket.position, step, 1.0);
        // IsBlocked as a step asks it: the moving basket at the point, then what blocks it.
        const int mover = index.FindBasketsAt(scene, basket.position).mover;
        ASSERT_EQ(mover >= 0 && index.FindBlocker(scene, mover, proposed) >= 0, IsBlocked(scene, basket.position, proposed))
            << basket.position;
      }
    }
  }
  EXPECT_GT(onLineOutsideSegment, 250);
}

}  // namespace
}  // namespace kelo

namespace kelo {
namespace {

// The index decides "beyond the end" from the squared distance where that is safe and takes the
// square root only within a sliver around the line's squared length. Points a few units in the
// last place before, at and beyond the end must get IsOnLine's answer, for lines of many
// lengths and directions (and lengths whose squares leave the normal range).
TEST(SceneIndexTest, OnLineTestAgreesNearTheEndToTheLastBit) {
  std::mt19937 random(7);
  std::uniform_real_distribution<double> unit(-1.0, 1.0);
  Scene scene;
  const double scales[] = {1e-170, 1e-7, 0.3, 1.0, 7.77, 1e5, 1e140};
  for (const double scale : scales) {
    for (int i = 0; i < 40; ++i) {
      ConveyorLine line;
      line.active = 1;
      line.position = {unit(random) * scale, unit(random) * scale, 0.0};
      line.start = {unit(random) * scale, unit(random) * scale, unit(random) * scale * 0.1};
      line.end = {line.start.x + unit(random) * scale, line.start.y + unit(random) * scale, line.start.z};
      scene.lines.push_back(line);
    }
  }
  SceneIndex index;
  Build(index, scene);
  int onLine = 0;
  int offLine = 0;
  for (int i = 0; i < static_cast<int>(scene.lines.size()); ++i) {
    const ConveyorLine& line = scene.lines[static_cast<std::size_t>(i)];
    const Point3 s = StartPoint(line);
    const Point3 d = Direction(line);
    for (int k = -6; k <= 6; ++k) {
      const double t = 1.0 + k * 1.1102230246251565e-16;  // k half units in the last place of 1
      const Point3 p{s.x + d.x * t, s.y + d.y * t, s.z + d.z * t};
      const bool expected = IsOnLine(line, p);
      ASSERT_EQ(index.HoldsPoint(i, p), expected) << "line " << i << ", k " << k;
      ++(expected ? onLine : offLine);
    }
  }
  EXPECT_GT(onLine, 500);
  EXPECT_GT(offLine, 500);
}

}  // namespace
}  // namespace kelo
