#include "fuzz/ConfigPipeline.h"

#include <QImage>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <exception>
#include <mutex>
#include <string>
#include <utility>

#include "motion/LayoutWarnings.h"
#include "motion/MotionEngine.h"
#include "motion/reference/Tick.h"
#include "render/Canvas.h"
#include "core/Frame.h"
#include "render/SceneRenderer.h"
#include "scene/ConfigReader.h"
#include "scene/LayoutCheck.h"
#include "scene/Picture.h"
#include "scene/SceneLoading.h"
#include "tests/support/FakeClock.h"
#include "tests/support/RecordingWindow.h"

namespace kelo::fuzz {

namespace {

using test::FakeClock;
using test::RecordingWindow;

// Close to the tick counter's wrap, so a few ticks cross it.
constexpr uint32_t kFirstTickCount = 0xFFFFF000u;
constexpr int32_t kFirstProcessClock = 5000;

// Doubles compared by their bits, so that -0.0 differs from 0.0: "unchanged" means unchanged.
// Any two NaNs are the same, though: the sign an invalid operation gives its NaN depends on
// the instructions the compiler chose, not on the program's rules.
bool Same(double a, double b) {
  return (std::isnan(a) && std::isnan(b)) || std::bit_cast<uint64_t>(a) == std::bit_cast<uint64_t>(b);
}

bool Same(const Point3& a, const Point3& b) { return Same(a.x, b.x) && Same(a.y, b.y) && Same(a.z, b.z); }

bool Same(const ConveyorLine& a, const ConveyorLine& b) {
  return Same(a.position, b.position) && Same(a.size, b.size) && a.active == b.active &&
         a.running == b.running && a.frame == b.frame && a.onlyOne == b.onlyOne && a.name == b.name &&
         Same(a.start, b.start) && Same(a.end, b.end) && Same(a.pausePosition, b.pausePosition) &&
         Same(a.pauseTime, b.pauseTime) && a.order == b.order && Same(a.speed, b.speed);
}

bool Same(const Basket& a, const Basket& b) {
  return Same(a.position, b.position) && Same(a.size, b.size) && a.id == b.id && a.pauseStart == b.pauseStart;
}

bool Same(const ViewSettings& a, const ViewSettings& b) {
  return a.title == b.title && a.margin.x == b.margin.x && a.margin.y == b.margin.y &&
         a.position.x == b.position.x && a.position.y == b.position.y && Same(a.area.x, b.area.x) &&
         Same(a.area.y, b.area.y) && a.showLine == b.showLine && Same(a.scale, b.scale);
}

template <typename T>
bool Same(const std::vector<T>& a, const std::vector<T>& b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const T& x, const T& y) { return Same(x, y); });
}

// Every field of the scene: whether an operation left it exactly as it was.
bool Same(const Scene& a, const Scene& b) {
  return Same(a.lines, b.lines) && Same(a.baskets, b.baskets) && Same(a.lastDrawn, b.lastDrawn) &&
         Same(a.view, b.view) && a.lastStepTick == b.lastStepTick;
}

// A scene in the middle of a run, so that a failed loading that still touched something shows.
void FillRunningScene(Scene& scene) {
  ConveyorLine line;
  line.name = "旧线";
  line.position = {1.0, 1.0, 0.0};
  line.size = {6.0, 1.0, 0.0};
  line.start = {0.0, 0.5, 0.0};
  line.end = {6.0, 0.5, 0.0};
  line.pausePosition = {3.0, 0.5, 0.0};
  line.pauseTime = 2.0;
  line.active = line.running = line.frame = 1;
  line.speed = 0.5;
  scene.lines = {line};
  scene.baskets = {Basket{{2.0, 1.5, 0.0}, 0.4, 1, 0}, Basket{{3.5, 1.5, 0.0}, 0.4, 2, 4000}};
  scene.lastDrawn = {{1.5, 1.5, 0.0}, {3.5, 1.5, 0.0}};
  scene.view.title = "旧标题";
  scene.view.area = {6.0, 4.0};
}

class Checker {
 public:
  explicit Checker(std::vector<std::string>& violations) : violations_(violations) {}

  void Expect(bool holds, const std::string& what) {
    if (!holds) violations_.push_back(what);
  }

  // The scene's own invariant: one lastDrawn entry per basket.
  void ExpectConsistent(const Scene& scene, const std::string& when) {
    Expect(scene.lastDrawn.size() == scene.baskets.size(), "lastDrawn out of step with baskets " + when);
  }

  // A failed operation reports an error and leaves everything as it was; one that succeeds
  // changes only what it owns.
  void ExpectOutcome(const char* operation, ConfigError result, ConfigError readError, const Scene& before,
                     const Scene& scene, bool ownsLines, bool ownsBaskets) {
    const std::string name = operation;
    if (readError != ConfigError::kNone) {
      Expect(result == readError, name + " did not report the file's error");
    }
    if (result != ConfigError::kNone) {
      Expect(Same(before, scene), name + " failed but changed the scene");
      return;
    }
    if (!ownsLines) Expect(Same(before.lines, scene.lines), name + " changed the lines");
    if (!ownsBaskets) {
      Expect(Same(before.baskets, scene.baskets), name + " changed the baskets");
      Expect(Same(before.lastDrawn, scene.lastDrawn), name + " changed lastDrawn");
    }
    Expect(Same(before.view, scene.view), name + " changed the view");
    ExpectConsistent(scene, "after " + name);
  }

 private:
  std::vector<std::string>& violations_;
};

// What each command does to the lines, under the lock, as the window's handlers do.
void SetAllRunning(Scene& scene, std::mutex& lock, int32_t running) {
  const std::lock_guard<std::mutex> guard(lock);
  for (ConveyorLine& line : scene.lines) line.running = running;
}

// One tick of the program's engine, checked against the literal reference tick on a copy of
// the same scene: the two must agree bit for bit.
void Tick(Scene& scene, std::mutex& lock, MotionEngine& engine, FakeClock& clock, uint32_t ms, Checker& check) {
  clock.Advance(ms);
  const std::lock_guard<std::mutex> guard(lock);
  Scene reference = scene;
  engine.StepScene(scene, clock);
  reference::StepScene(reference, clock);
  check.Expect(Same(reference.baskets, scene.baskets), "MotionEngine moved the baskets unlike the reference tick");
  check.Expect(Same(reference.lines, scene.lines), "MotionEngine changed the lines unlike the reference tick");
  check.Expect(reference.lastStepTick == scene.lastStepTick, "MotionEngine kept another tick time");
}

// Keeps the ticks cheap; the rules do not depend on how many lines and baskets there are.
void LimitTickedItems(Scene& scene, std::mutex& lock) {
  const std::lock_guard<std::mutex> guard(lock);
  if (scene.lines.size() > kTickedItemLimit) scene.lines.resize(kTickedItemLimit);
  if (scene.baskets.size() > kTickedItemLimit) {
    scene.baskets.resize(kTickedItemLimit);
    scene.lastDrawn.resize(kTickedItemLimit);
  }
}

// A configured area may ask for a frame of up to 32767 x 8192 pixels (1 GiB), which the
// program would draw but which would make every run of the fuzzer take seconds. A frame that
// ComposeFrame would allocate is therefore shrunk to kFrameSideLimit per side; an area it skips
// (too large, not positive, not a number) is kept, so the skip itself is exercised too.
void ShrinkLargeFrame(Scene& scene) {
  const double s = scene.view.scale;
  const PictureSize size = PictureSizeOf(scene.view);
  if (FitOf(size) != PictureFit::kDrawable) return;
  if (size.width > kFrameSideLimit) scene.view.area.x = kFrameSideLimit * s;
  if (size.height > kFrameSideLimit) scene.view.area.y = kFrameSideLimit * s;
}

// The layout check explains the start-up's verdict on the file and never reaches another one:
// the same error, and an error diagnostic exactly when there is an error.
void ExpectLayoutCheckAgrees(const std::filesystem::path& configPath, ConfigError startUp, Checker& check) {
  const LayoutCheck layout = CheckLayout(configPath, FindLayoutWarnings);
  check.Expect(layout.error == startUp, "CheckLayout's error differs from the start-up's");
  const bool anyError = std::any_of(layout.diagnostics.begin(), layout.diagnostics.end(),
                                    [](const Diagnostic& d) { return d.severity == Severity::kError; });
  check.Expect(anyError == (startUp != ConfigError::kNone), "CheckLayout's error diagnostics disagree with the start-up");
}

PipelineResult Run(const std::filesystem::path& configPath) {
  PipelineResult result;
  Checker check(result.violations);
  Scene scene;
  std::mutex lock;
  FakeClock clock(kFirstTickCount, kFirstProcessClock);
  MotionEngine engine;  // lives beside the scene, as in the window
  FillRunningScene(scene);

  // Start-up: the window's own reading, then the view, the lines and the baskets. The
  // operations run even when the first reading failed: each reads the file afresh and must
  // fail the same way without touching the scene.
  const ConfigDocument document = ReadConfigDocument(configPath);
  result.documentRead = document.error == ConfigError::kNone;
  ConfigError startUp = document.error;  // the first failure of the start-up's four steps
  const auto noteStartUp = [&startUp](ConfigError error) {
    if (startUp == ConfigError::kNone) startUp = error;
  };
  check.Expect(result.documentRead || document.root.isNull(), "a failed reading returned a document");
  if (result.documentRead) {
    RecordingWindow window;
    const Scene before = scene;
    const ConfigError error = LoadViewSettings(scene, lock, document.root, window);
    noteStartUp(error);
    if (error == ConfigError::kNone) {
      check.Expect(window.calls.size() == 2, "LoadViewSettings did not set caption and size");
      check.Expect(window.caption == scene.view.title, "caption differs from the title");
      check.Expect(Same(before.lines, scene.lines) && Same(before.baskets, scene.baskets),
                   "LoadViewSettings changed lines or baskets");
    } else {
      check.Expect(window.calls.empty(), "LoadViewSettings failed but reached the window");
      check.Expect(Same(before, scene), "LoadViewSettings failed but changed the scene");
    }
  }
  {
    const Scene before = scene;
    const ConfigError error = LoadConveyorLines(scene, lock, configPath);
    noteStartUp(error);
    check.ExpectOutcome("LoadConveyorLines", error, document.error, before, scene, true, false);
  }
  {
    const Scene before = scene;
    const ConfigError error = ResetBaskets(scene, lock, configPath);
    noteStartUp(error);
    check.ExpectOutcome("ResetBaskets", error, document.error, before, scene, false, true);
  }
  ExpectLayoutCheckAgrees(configPath, startUp, check);
  LimitTickedItems(scene, lock);

  // A few frames' worth of ticks with the commands in between: across the counter's wrap,
  // past pause times, with every line stopped and started again.
  Tick(scene, lock, engine, clock, 0, check);
  Tick(scene, lock, engine, clock, 16, check);
  {
    const Scene before = scene;
    const size_t count = scene.baskets.size();
    const ConfigError error = AddBasket(scene, lock, configPath);
    check.ExpectOutcome("AddBasket", error, document.error, before, scene, false, true);
    check.Expect(scene.baskets.size() - count <= 1, "AddBasket added more than one basket");
  }
  Tick(scene, lock, engine, clock, 2500, check);
  SetAllRunning(scene, lock, 0);
  Tick(scene, lock, engine, clock, 4096, check);
  SetAllRunning(scene, lock, 1);
  Tick(scene, lock, engine, clock, 70000, check);
  {
    const Scene before = scene;
    const ConfigError error = ResetBaskets(scene, lock, configPath);
    check.ExpectOutcome("ResetBaskets", error, document.error, before, scene, false, true);
  }
  {
    const Scene before = scene;
    const ConfigError error = AddBasket(scene, lock, configPath);
    check.ExpectOutcome("AddBasket", error, document.error, before, scene, false, true);
  }
  LimitTickedItems(scene, lock);
  Tick(scene, lock, engine, clock, 33, check);

  ShrinkLargeFrame(scene);
  clock.Advance(10);
  {
    const std::lock_guard<std::mutex> guard(lock);
    const QImage frame = ComposeFrame(scene, engine, clock);
    result.frameComposed = !frame.isNull();
    // The same scene once more with Qt drawing every text itself, the other way of making
    // the same pixels; and drawn at all when the configured area gives no frame.
    QImage image(96, 96, QImage::Format_RGB32);
    Canvas dc(image, TextDrawing::kDirect);
    dc.FillSolid(0, 0, 96, 96, kWhite);
    DrawConveyorLines(dc, scene);
    DrawBaskets(dc, scene);
  }
  check.ExpectConsistent(scene, "after the frame");
  return result;
}

}  // namespace

PipelineResult RunConfigPipeline(const std::filesystem::path& configPath) {
  try {
    return Run(configPath);
  } catch (const std::exception& e) {
    PipelineResult result;
    result.violations.push_back(std::string("exception escaped: ") + e.what());
    return result;
  } catch (...) {
    PipelineResult result;
    result.violations.push_back("unknown exception escaped");
    return result;
  }
}

}  // namespace kelo::fuzz
