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

#include "core/SimulationCore.h"
#include "motion/LayoutWarnings.h"
#include "motion/reference/Tick.h"
#include "render/Canvas.h"
#include "render/SceneRenderer.h"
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

  // A failed operation reports an error, explains it among its diagnostics, and leaves
  // everything as it was; one that succeeds changes only what it owns.
  void ExpectOutcome(const std::string& name, const LayoutLoad& load, const Scene& before, const Scene& scene,
                     bool ownsViewAndLines, bool ownsBaskets) {
    Expect(load.errors.size() <= 1, name + " failed more than once");
    if (!load.errors.empty()) {
      Expect(HasError(load.diagnostics), name + " failed without an error diagnostic");
      Expect(Same(before, scene), name + " failed but changed the scene");
      return;
    }
    if (!ownsViewAndLines) {
      Expect(Same(before.lines, scene.lines), name + " changed the lines");
      Expect(Same(before.view, scene.view), name + " changed the view");
    }
    if (!ownsBaskets) {
      Expect(Same(before.baskets, scene.baskets), name + " changed the baskets");
      Expect(Same(before.lastDrawn, scene.lastDrawn), name + " changed lastDrawn");
    }
    ExpectConsistent(scene, "after " + name);
  }

  static bool HasError(const std::vector<Diagnostic>& diagnostics) {
    return std::any_of(diagnostics.begin(), diagnostics.end(),
                       [](const Diagnostic& d) { return d.severity == Severity::kError; });
  }

 private:
  std::vector<std::string>& violations_;
};

// The start-up loads every part the file gives and leaves each other part as it was; the view's
// defaults are set whatever the file holds. The parts the file gives are those its reading
// converts.
void ExpectStartUpOutcome(const std::filesystem::path& configPath, const LayoutLoad& load,
                          const RecordingWindow& window, const Scene& before, const Scene& scene, Checker& check) {
  const LayoutRecords records = ReadLayoutRecords(LoadOperation::kStartUp, configPath, nullptr);
  check.Expect(load.errors == records.load.errors, "the start-up failed otherwise than its reading");
  check.Expect(load.viewLoaded == records.view.has_value(), "the start-up's view differs from its reading's");
  check.Expect(Same(records.lines ? *records.lines : before.lines, scene.lines), "the start-up's lines are not the file's");
  check.Expect(Same(records.baskets ? records.baskets->baskets : before.baskets, scene.baskets),
               "the start-up's baskets are not the file's");
  check.Expect(Same(records.baskets ? records.baskets->lastDrawn : before.lastDrawn, scene.lastDrawn),
               "the start-up's lastDrawn is not the file's");
  check.Expect(scene.view.scale == 0.01, "the start-up did not set the view's scale");
  check.Expect(!window.calledUnderLock, "the start-up reached the window under the scene's lock");
  if (load.viewLoaded) {
    check.Expect(window.calls.size() == 2, "the start-up did not set caption and size");
    check.Expect(window.caption == scene.view.title, "caption differs from the title");
  } else {
    check.Expect(window.calls.empty(), "the start-up reached the window without a view");
    check.Expect(scene.view.title == before.view.title && scene.view.showLine == before.view.showLine,
                 "the start-up stored a view it could not load");
  }
  check.ExpectConsistent(scene, "after the start-up");
}

// The layout check explains the start-up's verdict on the file and never reaches another one:
// the same error, and an error diagnostic exactly when there is an error, both in the check of
// the start-up's own reading and in a check of the file on its own.
void ExpectLayoutCheckAgrees(const std::filesystem::path& configPath, const LayoutLoad& startUp, Checker& check) {
  const ConfigError error = startUp.errors.empty() ? ConfigError::kNone : startUp.errors.front();
  const LayoutCheck layout = CheckLayout(configPath, FindLayoutWarnings);
  check.Expect(layout.error == error, "CheckLayout's error differs from the start-up's");
  check.Expect(Checker::HasError(layout.diagnostics) == (error != ConfigError::kNone),
               "CheckLayout's error diagnostics disagree with the start-up");
  check.Expect(Checker::HasError(startUp.diagnostics) == (error != ConfigError::kNone),
               "the start-up's error diagnostics disagree with its errors");
}

// One tick of the core's engine, checked against the literal reference tick on a copy of the
// same scene: the two must agree bit for bit.
void Tick(SimulationCore& core, FakeClock& clock, uint32_t ms, Checker& check) {
  clock.Advance(ms);
  Scene reference = core.Snapshot();
  core.Tick();
  reference::StepScene(reference, clock);
  const Scene scene = core.Snapshot();
  check.Expect(Same(reference.baskets, scene.baskets), "MotionEngine moved the baskets unlike the reference tick");
  check.Expect(Same(reference.lines, scene.lines), "MotionEngine changed the lines unlike the reference tick");
  check.Expect(reference.lastStepTick == scene.lastStepTick, "MotionEngine kept another tick time");
}

// Keeps the ticks cheap; the rules do not depend on how many lines and baskets there are.
void LimitTickedItems(SimulationCore& core) {
  const std::lock_guard<std::mutex> guard(core.SceneLock());
  Scene& scene = core.SceneUnlocked();
  if (scene.lines.size() > kTickedItemLimit) scene.lines.resize(kTickedItemLimit);
  if (scene.baskets.size() > kTickedItemLimit) {
    scene.baskets.resize(kTickedItemLimit);
    scene.lastDrawn.resize(kTickedItemLimit);
  }
}

// A configured area may ask for a frame of up to 32767 x 8192 pixels (1 GiB), which the
// program would draw but which would make every run of the fuzzer take seconds. A frame that
// would be composed is therefore shrunk to kFrameSideLimit per side; an area that gives none
// (too large, not positive, not a number) is kept, so the skip itself is exercised too.
void ShrinkLargeFrame(SimulationCore& core) {
  const std::lock_guard<std::mutex> guard(core.SceneLock());
  ViewSettings& view = core.SceneUnlocked().view;
  const double s = view.scale;
  const PictureSize size = PictureSizeOf(view);
  if (FitOf(size) != PictureFit::kDrawable) return;
  if (size.width > kFrameSideLimit) view.area.x = kFrameSideLimit * s;
  if (size.height > kFrameSideLimit) view.area.y = kFrameSideLimit * s;
}

// A basket command or a reload as the window gives it, checked against the scene before it.
LayoutLoad RunCommand(SimulationCore& core, const std::filesystem::path& configPath, LoadOperation operation,
                      Checker& check) {
  const Scene before = core.Snapshot();
  RecordingWindow window(core.SceneLock());
  LayoutLoad load;
  switch (operation) {
    case LoadOperation::kReset:
      load = core.ResetBaskets(configPath);
      check.ExpectOutcome("ResetBaskets", load, before, core.Snapshot(), false, true);
      break;
    case LoadOperation::kAdd:
      load = core.AddBasket(configPath);
      check.ExpectOutcome("AddBasket", load, before, core.Snapshot(), false, true);
      check.Expect(core.Snapshot().baskets.size() - before.baskets.size() <= 1, "AddBasket added more than one basket");
      break;
    case LoadOperation::kReload:
      load = core.ReloadLayout(configPath, window);
      check.ExpectOutcome("ReloadLayout", load, before, core.Snapshot(), true, true);
      check.Expect(window.calls.size() == (load.errors.empty() ? 2u : 0u), "ReloadLayout reached the window wrongly");
      check.Expect(!window.calledUnderLock, "ReloadLayout reached the window under the scene's lock");
      break;
    case LoadOperation::kStartUp:
      break;
  }
  return load;
}

PipelineResult Run(const std::filesystem::path& configPath) {
  PipelineResult result;
  Checker check(result.violations);
  FakeClock clock(kFirstTickCount, kFirstProcessClock);
  SimulationCore core(clock);  // as the window drives it
  {
    const std::lock_guard<std::mutex> guard(core.SceneLock());
    FillRunningScene(core.SceneUnlocked());
  }

  // Start-up, as the window's initialisation loads.
  {
    const Scene before = core.Snapshot();
    RecordingWindow window(core.SceneLock());
    const LayoutLoad startUp = core.LoadLayout(configPath, window);
    result.layoutLoaded = startUp.errors.empty();
    ExpectStartUpOutcome(configPath, startUp, window, before, core.Snapshot(), check);
    ExpectLayoutCheckAgrees(configPath, startUp, check);
  }
  LimitTickedItems(core);

  // A few frames' worth of ticks with the commands in between: across the counter's wrap,
  // past pause times, with every line stopped and started again.
  Tick(core, clock, 0, check);
  Tick(core, clock, 16, check);
  RunCommand(core, configPath, LoadOperation::kAdd, check);
  Tick(core, clock, 2500, check);
  core.AllOff();
  Tick(core, clock, 4096, check);
  core.AllOn();
  Tick(core, clock, 70000, check);
  RunCommand(core, configPath, LoadOperation::kReset, check);
  RunCommand(core, configPath, LoadOperation::kAdd, check);
  RunCommand(core, configPath, LoadOperation::kReload, check);
  LimitTickedItems(core);
  Tick(core, clock, 33, check);

  ShrinkLargeFrame(core);
  clock.Advance(10);
  result.frameComposed = !core.ComposeWholeFrame().image.isNull();
  // The same scene once more with Qt drawing every text itself, the other way of making the
  // same pixels; and drawn at all when the configured area gives no frame.
  core.Inspect([](const Scene& scene) {
    QImage image(96, 96, QImage::Format_RGB32);
    Canvas dc(image, TextDrawing::kDirect);
    dc.FillSolid(0, 0, 96, 96, kWhite);
    DrawConveyorLines(dc, scene);
    DrawBaskets(dc, scene);
    return 0;
  });
  check.ExpectConsistent(core.Snapshot(), "after the frame");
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
