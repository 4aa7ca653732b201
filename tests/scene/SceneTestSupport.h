#pragma once

// Helpers shared by the scene tests: a private directory for fixture files, a scene that is
// full of values no loading would produce, and a field-by-field comparison of two scenes.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include <unistd.h>

#include "scene/Scene.h"

namespace kelo::testing {

// A fresh directory under the system's temporary directory, removed with everything in it.
class TempDir {
 public:
  TempDir() {
    static std::atomic<int> counter{0};
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    const std::string name = "kelo-scene-" + std::to_string(::getpid()) + "-" +
                             std::to_string(counter++) + "-" + (test ? test->name() : "none");
    path_ = std::filesystem::temp_directory_path() / SafeName(name);
    std::filesystem::remove_all(path_);
    std::filesystem::create_directories(path_);
  }
  ~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& Path() const { return path_; }

  // Writes the bytes exactly as given (no newline translation) and returns the file's path.
  std::filesystem::path Write(const std::string& name, std::string_view bytes) const {
    const std::filesystem::path file = path_ / name;
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    EXPECT_TRUE(out.good()) << file;
    return file;
  }

 private:
  // Parameterised test names contain '/', which a file name cannot.
  static std::string SafeName(std::string name) {
    for (char& c : name) {
      if (c == '/') c = '_';
    }
    return name;
  }

  std::filesystem::path path_;
};

// The scene's fields that loading may touch, copied (Scene itself holds atomics).
struct SceneSnapshot {
  std::vector<ConveyorLine> lines;
  std::vector<Basket> baskets;
  std::vector<Point3> lastDrawn;
  ViewSettings view;
  uint32_t lastStepTick = 0;
};

inline SceneSnapshot Snapshot(const Scene& scene) {
  return {scene.lines, scene.baskets, scene.lastDrawn, scene.view, scene.lastStepTick};
}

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

inline void ExpectSameLines(const std::vector<ConveyorLine>& expected,
                            const std::vector<ConveyorLine>& actual) {
  ASSERT_EQ(expected.size(), actual.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE("line " + std::to_string(i));
    ExpectSameLine(expected[i], actual[i]);
  }
}

inline void ExpectSameBaskets(const std::vector<Basket>& expected,
                              const std::vector<Basket>& actual) {
  ASSERT_EQ(expected.size(), actual.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE("basket " + std::to_string(i));
    ExpectSameBasket(expected[i], actual[i]);
  }
}

inline void ExpectSamePoints(const std::vector<Point3>& expected,
                             const std::vector<Point3>& actual) {
  ASSERT_EQ(expected.size(), actual.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    ExpectSamePoint(expected[i], actual[i], "lastDrawn " + std::to_string(i));
  }
}

// Every field of the scene that a loading operation could change is as it was.
inline void ExpectSceneUnchanged(const SceneSnapshot& before, const Scene& scene) {
  ExpectSameLines(before.lines, scene.lines);
  ExpectSameBaskets(before.baskets, scene.baskets);
  ExpectSamePoints(before.lastDrawn, scene.lastDrawn);
  ExpectSameView(before.view, scene.view);
  EXPECT_EQ(before.lastStepTick, scene.lastStepTick);
}

// A scene in the middle of a run, with values no configuration below produces, so that a
// change of any field shows.
inline void FillBusyScene(Scene& scene) {
  ConveyorLine line;
  line.position = {9.5, 8.5, 7.5};
  line.size = {6.5, 5.5, 4.5};
  line.active = 1;
  line.running = 0;
  line.frame = 1;
  line.onlyOne = 1;
  line.name = "旧线";
  line.start = {0.25, 0.5, 0.75};
  line.end = {3.25, 3.5, 3.75};
  line.pausePosition = {1.25, 1.5, 1.75};
  line.pauseTime = 4.5;
  line.order = 77;
  line.speed = -0.75;
  scene.lines = {line, line};
  scene.lines[1].name = "second";
  scene.baskets = {Basket{{11.0, 12.0, 13.0}, 0.75, 41, 500},
                   Basket{{14.0, 15.0, 16.0}, 0.5, 42, 0},
                   Basket{{-1.0, -2.0, -3.0}, 0.25, 43, 999}};
  scene.lastDrawn = {{10.0, 12.0, 13.0}, {14.0, 15.0, 16.0}, {-1.5, -2.0, -3.0}};
  scene.view.title = "旧标题";
  scene.view.margin = {17, 19};
  scene.view.position = {23, 29};
  scene.view.area = {31.5, 37.25};
  scene.view.showLine = 41;
  scene.lastStepTick = 123456;
}

}  // namespace kelo::testing
