// The core's side of loading: it puts what a reading gave into the scene under the scene's
// lock, in one piece, and reaches the window only after releasing it.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/SimulationCore.h"
#include "tests/support/FakeClock.h"
#include "tests/support/RecordingWindow.h"
#include "tests/support/TempDir.h"

namespace kelo {
namespace {

class CoreLoadingTest : public ::testing::Test {
 protected:
  test::TempDir dir_;
  test::FakeClock clock_;
  SimulationCore core_{clock_};
};

// A frame on another thread, taking the lock as a frame does, never sees a basket without its
// lastDrawn entry or a list of lines half rebuilt. Run under the thread sanitizer, this also
// shows that every change to the scene is made under the lock.
TEST_F(CoreLoadingTest, AFrameNeverSeesAHalfChangedScene) {
  const std::filesystem::path path =
      dir_.Write("config.json", R"({"ssx": [{"name": "a"}, {"name": "b"}], "lk": [{"size": 0}, {"size": 0}]})");
  std::atomic<bool> done{false};
  std::atomic<int> mismatches{0};
  std::thread frame([&] {
    while (!done) {
      const std::lock_guard<std::mutex> guard(core_.SceneLock());
      const Scene& scene = core_.SceneUnlocked();
      if (scene.baskets.size() != scene.lastDrawn.size()) ++mismatches;
      if (!scene.lines.empty() && scene.lines.size() != 2) ++mismatches;
    }
  });
  NoWindow window;
  for (int i = 0; i < 50; ++i) {
    ASSERT_TRUE(core_.LoadLayout(path, window).errors.empty());
    ASSERT_TRUE(core_.ResetBaskets(path).errors.empty());
    ASSERT_TRUE(core_.AddBasket(path).errors.empty());
    ASSERT_TRUE(core_.ReloadLayout(path, window).errors.empty());
  }
  done = true;
  frame.join();
  EXPECT_EQ(mismatches, 0);
  EXPECT_EQ(core_.Snapshot().baskets.size(), 2u);
}

TEST_F(CoreLoadingTest, TheWindowShowsTheLoadedViewAfterTheLockIsReleased) {
  const std::filesystem::path path =
      dir_.Write("config.json", R"({"window": {"name": "输送线", "area": {"x": 4.35, "y": 8}, "margin": {"x": 80, "y": 150}}})");
  test::RecordingWindow window(core_.SceneLock());
  ASSERT_TRUE(core_.LoadLayout(path, window).errors.empty());
  ASSERT_TRUE(core_.ReloadLayout(path, window).errors.empty());
  EXPECT_EQ(window.calls, (std::vector<std::string>{"caption 输送线", "size 515x950", "caption 输送线", "size 515x950"}));
  EXPECT_FALSE(window.calledUnderLock);
}

TEST_F(CoreLoadingTest, AFailedReloadLeavesSceneAndWindowAlone) {
  NoWindow none;
  ASSERT_TRUE(core_.LoadLayout(dir_.Write("config.json", R"({"window": {"name": "a"}, "lk": [{}]})"), none).errors.empty());
  const Scene before = core_.Snapshot();
  test::RecordingWindow window(core_.SceneLock());
  const LayoutLoad reload = core_.ReloadLayout(dir_.Write("config.json", R"({"window": {"name": "b"}, "lk": [{"id": {}}]})"), window);
  EXPECT_EQ(reload.errors, std::vector<ConfigError>{ConfigError::kMalformed});
  ASSERT_EQ(reload.diagnostics.size(), 1u);
  EXPECT_EQ(reload.diagnostics[0].text, "lk[0].id: expected an integer, found an object");
  EXPECT_TRUE(window.calls.empty());
  const Scene after = core_.Snapshot();
  EXPECT_EQ(after.view.title, before.view.title);
  EXPECT_EQ(after.baskets.size(), before.baskets.size());
}

// The warnings of the motion rules come with the loading, from the same reading.
TEST_F(CoreLoadingTest, LoadingGivesTheMotionRulesWarnings) {
  NoWindow window;
  const LayoutLoad load = core_.LoadLayout(
      dir_.Write("config.json", R"({"window": {"area": {"x": 10, "y": 8}}, "lk": [{"position": {"x": 4, "y": 3}, "size": 0.4, "id": 1}]})"),
      window);
  EXPECT_TRUE(load.errors.empty());
  ASSERT_EQ(load.diagnostics.size(), 1u);
  EXPECT_EQ(load.diagnostics[0].text, "lk[0].position: the basket at (4, 3, 0) lies on no line: it can never move");
}

}  // namespace
}  // namespace kelo
