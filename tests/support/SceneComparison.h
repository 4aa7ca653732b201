#pragma once

// Field-by-field comparison of scenes and their records for test assertions: a failure names
// the field that differs (and the line, basket or lastDrawn entry it belongs to), where
// comparing whole records with == would only say that they differ. Doubles compare by value,
// as Scene's own == does.

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "scene/Scene.h"

namespace kelo::test {

inline void ExpectSamePoint(const Point3& expected, const Point3& actual, std::string_view what) {
  SCOPED_TRACE(what);
  EXPECT_EQ(expected.x, actual.x);
  EXPECT_EQ(expected.y, actual.y);
  EXPECT_EQ(expected.z, actual.z);
}

inline void ExpectSameLine(const ConveyorLine& expected, const ConveyorLine& actual) {
  ExpectSamePoint(expected.position, actual.position, "position");
  ExpectSamePoint(expected.size, actual.size, "size");
  EXPECT_EQ(expected.active, actual.active);
  EXPECT_EQ(expected.running, actual.running);
  EXPECT_EQ(expected.frame, actual.frame);
  EXPECT_EQ(expected.onlyOne, actual.onlyOne);
  EXPECT_EQ(expected.name, actual.name);
  ExpectSamePoint(expected.start, actual.start, "start");
  ExpectSamePoint(expected.end, actual.end, "end");
  ExpectSamePoint(expected.pausePosition, actual.pausePosition, "pausePosition");
  EXPECT_EQ(expected.pauseTime, actual.pauseTime);
  EXPECT_EQ(expected.order, actual.order);
  EXPECT_EQ(expected.speed, actual.speed);
}

inline void ExpectSameBasket(const Basket& expected, const Basket& actual) {
  ExpectSamePoint(expected.position, actual.position, "position");
  EXPECT_EQ(expected.size, actual.size);
  EXPECT_EQ(expected.id, actual.id);
  EXPECT_EQ(expected.pauseStart, actual.pauseStart);
}

inline void ExpectSameView(const ViewSettings& expected, const ViewSettings& actual) {
  EXPECT_EQ(expected.title, actual.title);
  EXPECT_EQ(expected.margin.x, actual.margin.x);
  EXPECT_EQ(expected.margin.y, actual.margin.y);
  EXPECT_EQ(expected.position.x, actual.position.x);
  EXPECT_EQ(expected.position.y, actual.position.y);
  EXPECT_EQ(expected.area.x, actual.area.x);
  EXPECT_EQ(expected.area.y, actual.area.y);
  EXPECT_EQ(expected.showLine, actual.showLine);
  EXPECT_EQ(expected.scale, actual.scale);
}

inline void ExpectSameLines(const std::vector<ConveyorLine>& expected, const std::vector<ConveyorLine>& actual) {
  ASSERT_EQ(expected.size(), actual.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE("line " + std::to_string(i));
    ExpectSameLine(expected[i], actual[i]);
  }
}

inline void ExpectSameBaskets(const std::vector<Basket>& expected, const std::vector<Basket>& actual) {
  ASSERT_EQ(expected.size(), actual.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE("basket " + std::to_string(i));
    ExpectSameBasket(expected[i], actual[i]);
  }
}

inline void ExpectSamePoints(const std::vector<Point3>& expected, const std::vector<Point3>& actual) {
  ASSERT_EQ(expected.size(), actual.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    ExpectSamePoint(expected[i], actual[i], "lastDrawn " + std::to_string(i));
  }
}

// Every field of the scene: with a copy taken before an operation as expected, this shows
// that the operation left the scene as it was.
inline void ExpectSameScene(const Scene& expected, const Scene& actual) {
  ExpectSameLines(expected.lines, actual.lines);
  ExpectSameBaskets(expected.baskets, actual.baskets);
  ExpectSamePoints(expected.lastDrawn, actual.lastDrawn);
  ExpectSameView(expected.view, actual.view);
  EXPECT_EQ(expected.lastStepTick, actual.lastStepTick);
}

}  // namespace kelo::test
