// The simulation core's contract with the two front ends: the commands change what they say and
// no more, a tick moves the scene by the core's clock, reading the scene gives a copy, every
// call takes the scene's lock and gives it back before it returns, and a basket command whose
// file is missing or broken leaves the scene, and the motion that follows, as they were.
#include <gtest/gtest.h>

#include <QRect>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <future>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "core/SimulationCore.h"
#include "tests/support/CaseName.h"
#include "tests/support/FakeClock.h"
#include "tests/support/SceneComparison.h"
#include "tests/support/SimulationDriver.h"
#include "tests/support/TempDir.h"

namespace kelo::test {
namespace {

using namespace std::chrono_literals;

// Two lines with their frames, "upper" [1, 5] x [1, 2] and "lower" [1, 5] x [3, 4] (scene
// units; pixels 100 .. 500 x 100 .. 200 and 300 .. 400 of the drawing), each carrying one
// basket at 1 unit per second, both running.
void BuildTwoLines(Scene& scene) {
  for (const double y : {1.0, 3.0}) {
    ConveyorLine line = MakeLine({0.0, 0.5, 0.0}, {4.0, 0.5, 0.0}, 1.0);
    line.position = {1.0, y, 0.0};
    line.size = {4.0, 1.0, 0.0};
    line.name = y == 1.0 ? "upper" : "lower";
    scene.lines.push_back(line);
    scene.baskets.push_back(MakeBasket({1.5, y + 0.5, 0.0}, 0.4, static_cast<int32_t>(y)));
    scene.lastDrawn.push_back(scene.baskets.back().position);
  }
}

class SimulationCoreTest : public ::testing::Test {
 protected:
  void SetUp() override { BuildTwoLines(core.SceneUnlocked()); }

  std::vector<int32_t> Running() const {
    return core.Inspect([](const Scene& scene) {
      std::vector<int32_t> running;
      for (const ConveyorLine& line : scene.lines) running.push_back(line.running);
      return running;
    });
  }
  std::vector<int32_t> Active() const {
    return core.Inspect([](const Scene& scene) {
      std::vector<int32_t> active;
      for (const ConveyorLine& line : scene.lines) active.push_back(line.active);
      return active;
    });
  }
  double X(size_t basket) const {
    return core.Inspect([basket](const Scene& scene) { return scene.baskets[basket].position.x; });
  }

  FakeClock clock{10'000, 20'000};
  SimulationCore core{clock};
};

// All-on and all-off set what the user asked for at once; the next tick makes it the state the
// baskets obey, so they start or stop moving from the tick after.
TEST_F(SimulationCoreTest, AllOffAndAllOnTakeEffectFromTheTickAfterTheNext) {
  core.Tick();  // the first tick only takes the time
  core.AllOff();
  EXPECT_EQ(Running(), (std::vector<int32_t>{0, 0}));
  EXPECT_EQ(Active(), (std::vector<int32_t>{1, 1}));

  clock.Advance(100);
  core.Tick();  // still runs by the old state, then takes the new one
  EXPECT_DOUBLE_EQ(X(0), 1.6);
  EXPECT_EQ(Active(), (std::vector<int32_t>{0, 0}));
  clock.Advance(100);
  core.Tick();
  EXPECT_DOUBLE_EQ(X(0), 1.6);

  core.AllOn();
  EXPECT_EQ(Running(), (std::vector<int32_t>{1, 1}));
  clock.Advance(100);
  core.Tick();
  EXPECT_DOUBLE_EQ(X(0), 1.6);
  clock.Advance(100);
  core.Tick();
  EXPECT_DOUBLE_EQ(X(0), 1.7);
  EXPECT_DOUBLE_EQ(X(1), 1.7);
}

// A click switches the lines whose frame holds the point, in the window's client pixels (the
// drawing at (30, 80)), and says whether the point lay within the window's bounds at all.
TEST_F(SimulationCoreTest, ToggleLinesAtSwitchesTheLinesUnderThePoint) {
  const struct {
    const char* what;
    int64_t x, y;  // client pixels
    bool inBounds;
    std::vector<int32_t> running;
  } cases[] = {
      {"inside the upper frame", 30 + 300, 80 + 150, true, {0, 1}},
      {"on the lower frame's bottom-right corner", 30 + 500, 80 + 400, true, {1, 0}},
      {"between the frames", 30 + 300, 80 + 250, true, {1, 1}},
      {"in the margin right of the drawing", 30 + 1540, 80 + 150, true, {1, 1}},
      {"past the margin", 30 + 1600, 80 + 150, false, {1, 1}},
      {"left of the drawing", 29, 80 + 150, false, {1, 1}},
      {"above the drawing", 30 + 300, 79, false, {1, 1}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    core.AllOn();
    EXPECT_EQ(core.ToggleLinesAt(c.x, c.y), c.inBounds);
    EXPECT_EQ(Running(), c.running);
  }
  // A second click switches the line back; the active state waits for a tick throughout.
  core.AllOn();
  core.ToggleLinesAt(30 + 300, 80 + 150);
  core.ToggleLinesAt(30 + 300, 80 + 150);
  EXPECT_EQ(Running(), (std::vector<int32_t>{1, 1}));
  EXPECT_EQ(Active(), (std::vector<int32_t>{1, 1}));
}

// A tick reads the core's clock: the baskets move by the time since the previous tick, and the
// scene remembers the reading.
TEST_F(SimulationCoreTest, TickMovesByTheTimeOnTheCoresClock) {
  core.Tick();
  EXPECT_EQ(core.Snapshot().lastStepTick, 10'000u);
  EXPECT_DOUBLE_EQ(X(0), 1.5);
  clock.Advance(250);
  core.Tick();
  EXPECT_EQ(core.Snapshot().lastStepTick, 10'250u);
  EXPECT_DOUBLE_EQ(X(0), 1.75);
  core.Tick();  // no time has passed
  EXPECT_DOUBLE_EQ(X(0), 1.75);
}

// Reading gives the reader's result, or a copy: changing the copy changes nothing in the core.
TEST_F(SimulationCoreTest, SnapshotIsACopyAndInspectReturnsWhatTheReaderReturns) {
  Scene copy = core.Snapshot();
  copy.baskets[0].position.x = 99.0;
  copy.lines.clear();
  EXPECT_DOUBLE_EQ(X(0), 1.5);
  EXPECT_EQ(core.Inspect([](const Scene& scene) { return scene.lines.size(); }), 2u);
  EXPECT_EQ(core.Inspect([](const Scene& scene) { return scene.lines[1].name; }), "lower");
  EXPECT_EQ(core.InspectMotion([](const Scene& scene, const MotionEngine&) { return scene.baskets.size(); }), 2u);
}

// What a frame leaves behind: the places it drew the baskets at. The picture alone neither
// ticks nor marks anything; MarkDrawn marks without drawing.
TEST_F(SimulationCoreTest, FramesMarkWhereTheyDrewAndThePictureAloneChangesNothing) {
  core.Tick();
  clock.Advance(500);
  core.Tick();  // the baskets move on from where they were last drawn
  const Scene moved = core.Snapshot();
  ASSERT_DOUBLE_EQ(moved.baskets[0].position.x, 2.0);
  ASSERT_DOUBLE_EQ(moved.lastDrawn[0].x, 1.5);

  clock.Advance(500);
  EXPECT_FALSE(core.DrawPicture().isNull());
  ExpectSameScene(moved, core.Snapshot());  // no tick, no marks

  core.MarkDrawn();
  const Scene marked = core.Snapshot();
  ExpectSameBaskets(moved.baskets, marked.baskets);
  EXPECT_EQ(marked.lastDrawn[0], moved.baskets[0].position);
  EXPECT_EQ(marked.lastDrawn[1], moved.baskets[1].position);

  ASSERT_FALSE(core.ComposeFrame(QRect(0, 0, 800, 600)).image.isNull());
  const Scene drawn = core.Snapshot();
  EXPECT_DOUBLE_EQ(drawn.baskets[0].position.x, 2.5);
  EXPECT_EQ(drawn.lastDrawn[0], drawn.baskets[0].position);
  EXPECT_EQ(drawn.lastDrawn[1], drawn.baskets[1].position);

  // A viewport that shows nothing of the drawing: the tick still runs, nothing is marked.
  clock.Advance(500);
  EXPECT_TRUE(core.ComposeFrame(QRect(2000, 2000, 100, 100)).image.isNull());
  const Scene unseen = core.Snapshot();
  EXPECT_DOUBLE_EQ(unseen.baskets[0].position.x, 3.0);
  EXPECT_EQ(unseen.lastDrawn, drawn.lastDrawn);
}

// Whether another thread can take the scene's lock now.
bool LockIsFree(std::mutex& lock) {
  return std::async(std::launch::async, [&lock] {
           if (!lock.try_lock()) return false;
           lock.unlock();
           return true;
         }).get();
}

struct CallCase {
  const char* what;
  std::function<void(SimulationCore&)> call;
};

void PrintTo(const CallCase& c, std::ostream* out) { *out << c.what; }

class CoreLockTest : public ::testing::TestWithParam<CallCase> {
 protected:
  void SetUp() override { BuildTwoLines(core.SceneUnlocked()); }

  FakeClock clock{10'000, 20'000};
  SimulationCore core{clock};
};

// Every call waits for the scene's lock while another thread holds it (the window's threads
// share the core), and gives it back before it returns. A call that waited not at all would
// return while the test still holds the lock.
TEST_P(CoreLockTest, WaitsForTheLockAndGivesItBack) {
  std::atomic<bool> returned{false};
  std::thread caller;
  {
    const std::lock_guard<std::mutex> held(core.SceneLock());
    caller = std::thread([&] {
      GetParam().call(core);
      returned = true;
    });
    std::this_thread::sleep_for(50ms);
    EXPECT_FALSE(returned) << "returned while another thread held the scene's lock";
  }
  caller.join();
  EXPECT_TRUE(returned);
  EXPECT_TRUE(LockIsFree(core.SceneLock())) << "the lock is still held after the call returned";
}

INSTANTIATE_TEST_SUITE_P(
    Calls, CoreLockTest,
    ::testing::Values(CallCase{"AllOn", [](SimulationCore& core) { core.AllOn(); }},
                      CallCase{"AllOff", [](SimulationCore& core) { core.AllOff(); }},
                      CallCase{"ToggleLinesAt", [](SimulationCore& core) { core.ToggleLinesAt(330, 230); }},
                      CallCase{"Tick", [](SimulationCore& core) { core.Tick(); }},
                      CallCase{"ComposeFrame", [](SimulationCore& core) { core.ComposeFrame(QRect(0, 0, 640, 480)); }},
                      CallCase{"ComposeWholeFrame", [](SimulationCore& core) { core.ComposeWholeFrame(); }},
                      CallCase{"DrawPicture", [](SimulationCore& core) { core.DrawPicture(); }},
                      CallCase{"MarkDrawn", [](SimulationCore& core) { core.MarkDrawn(); }},
                      CallCase{"Snapshot", [](SimulationCore& core) { core.Snapshot(); }},
                      CallCase{"Inspect", [](SimulationCore& core) { core.Inspect([](const Scene&) { return 0; }); }}),
    NameByWhat());

// The core shared as the window shares it: frames on one thread, commands and readings on
// another. The scene ends as the last command left it, and every frame was drawn.
TEST(SimulationCoreThreadsTest, FramesAndCommandsFromTwoThreads) {
  FakeClock clock{10'000, 20'000};
  SimulationCore core(clock);
  BuildTwoLines(core.SceneUnlocked());
  constexpr int kRounds = 300;
  int frames = 0;
  std::thread composer([&] {
    for (int i = 0; i < kRounds; ++i) {
      clock.Advance(10);
      frames += core.ComposeFrame(QRect(0, 0, 700, 500)).image.isNull() ? 0 : 1;
    }
  });
  size_t lines = 0;
  for (int i = 0; i < kRounds; ++i) {
    if (i % 3 == 0) core.AllOff();
    if (i % 3 == 1) core.ToggleLinesAt(330, 230);
    if (i % 3 == 2) core.AllOn();
    lines += core.Snapshot().lines.size();
  }
  composer.join();
  EXPECT_EQ(frames, kRounds);
  EXPECT_EQ(lines, 2u * kRounds);
  const Scene scene = core.Snapshot();
  EXPECT_EQ(scene.lines[0].running, 1);
  EXPECT_EQ(scene.lines[1].running, 1);
  EXPECT_EQ(scene.lastDrawn.size(), scene.baskets.size());
}

// A layout whose "lk" puts one basket on the upper line; broken versions of it.
const std::string kBasketLayout = R"({ "window": { "name": "core" },
  "ssx": [ { "name": "upper", "position": {"x": 1, "y": 1}, "size": {"x": 4, "y": 1},
             "start": {"x": 0, "y": 0.5}, "end": {"x": 4, "y": 0.5}, "static": true, "speed": 1 } ],
  "lk": [ { "position": {"x": 4.5, "y": 1.5}, "size": 0.4, "id": 9 } ] }
)";

struct BadFileCase {
  const char* what;
  const char* text;  // null: no file
};

void PrintTo(const BadFileCase& c, std::ostream* out) { *out << c.what; }

class FailedBasketCommandTest : public ::testing::TestWithParam<BadFileCase> {};

// A basket command whose file is missing or broken changes nothing: the scene is as it was,
// and it moves on exactly as a twin that never saw the command. The same command on the good
// file does change the scene, so the comparison is not idle. What the command reports is the
// loading's business (tests/scene).
TEST_P(FailedBasketCommandTest, LeavesTheSceneAndItsMotionAsTheyWere) {
  TempDir directory;
  const std::filesystem::path good = directory.Write("good.json", kBasketLayout);
  const std::filesystem::path bad = directory / "bad.json";
  if (GetParam().text != nullptr) directory.Write("bad.json", GetParam().text);

  const std::function<void(SimulationCore&, const std::filesystem::path&)> commands[] = {
      [](SimulationCore& core, const std::filesystem::path& layout) { core.ResetBaskets(layout); },
      [](SimulationCore& core, const std::filesystem::path& layout) { core.AddBasket(layout); },
  };
  for (const auto& command : commands) {
    FakeClock clock{10'000, 20'000};
    SimulationCore core(clock), twin(clock);
    BuildTwoLines(core.SceneUnlocked());
    BuildTwoLines(twin.SceneUnlocked());
    for (SimulationCore* c : {&core, &twin}) c->Tick();
    clock.Advance(300);
    for (SimulationCore* c : {&core, &twin}) c->Tick();

    const Scene before = core.Snapshot();
    command(core, bad);
    ExpectSameScene(before, core.Snapshot());
    for (int i = 0; i < 5; ++i) {
      clock.Advance(200);
      core.Tick();
      twin.Tick();
      ExpectSameScene(twin.Snapshot(), core.Snapshot());
    }

    command(core, good);
    EXPECT_NE(core.Snapshot().baskets, twin.Snapshot().baskets) << "the good file changed nothing";
  }
}

INSTANTIATE_TEST_SUITE_P(Files, FailedBasketCommandTest,
                         ::testing::Values(BadFileCase{"no file", nullptr},
                                           BadFileCase{"cut short", R"({ "lk": [ { "position": )"},
                                           BadFileCase{"a basket's size as text",
                                                       R"({ "lk": [ { "position": {"x": 3, "y": 1.5}, "size": "big" } ] })"},
                                           BadFileCase{"not an object", "[1, 2, 3]"}),
                         NameByWhat());

}  // namespace
}  // namespace kelo::test
