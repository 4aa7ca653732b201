// Kelo's measurements: the motion tick of the program's engine and of the literal reference, a
// headless run of the engine alone and with the report's bookkeeping, a whole composed frame
// (tick and drawing), the window's frame (tick and the visible part of the drawing), a bare
// frame fill for comparison, the loading of a configuration of about 1 MB, and the layout
// check of large layouts beside jsoncpp's bare parse of the same file, and a film's frame
// (composed, put under the time band and encoded, H.264 and VP9). Run with
//   cmake --build build-release --target kelo_bench && build-release/bench/kelo_bench
// Time per tick and per frame is the Time column; frames add a frames-per-second counter, the
// headless run how many simulated seconds pass per second of wall time.
#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <QImage>
#include <QRect>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <unistd.h>

#include "bench/FlowingPlant.h"
#include "bench/FreshCore.h"
#include "bench/LayoutGenerator.h"
#include "cli/Film.h"
#include "cli/HeadlessRun.h"
#include "motion/Geometry.h"
#include "motion/LayoutWarnings.h"
#include "motion/LiteralPredicates.h"
#include "motion/MotionEngine.h"
#include "motion/reference/Tick.h"
#include "render/Canvas.h"
#include "core/Frame.h"
#include "core/SimulationCore.h"
#include "core/SteppedClock.h"
#include "render/FrameRegion.h"
#include "render/SceneRenderer.h"
#include "platform/Platform.h"
#include "scene/ConfigReader.h"
#include "scene/Numeric.h"
#include "scene/SceneLoading.h"
#include "video/VideoEncoder.h"

namespace kelo {
namespace {

// The refresh asks for a frame every 10 ms; the clock advances by that much per tick.
constexpr uint32_t kFrameIntervalMs = 10;

// The layouts measured: the example configuration beside the executable, and generated
// layouts of 100 lines x 1,000 baskets and 1,000 lines x 10,000 baskets, 250 square loops of 40
// baskets each (10,000 baskets that keep flowing), and the flowing plant of 300 modules
// (FlowingPlant.h; its sources and sinks act only where a flow stage runs).
enum Layout : int64_t { kExample = 0, kMedium = 1, kLarge = 2, kLoops = 3, kPlant = 4 };

const char* LayoutName(int64_t layout) {
  switch (layout) {
    case kExample: return "example";
    case kMedium: return "100x1000";
    case kLarge: return "1000x10000";
    case kLoops: return "250 loops x 40";
    default: return "plant of 300 modules";
  }
}

void LoadFile(Scene& scene, const std::filesystem::path& path) {
  LayoutRecords records = ReadLayoutRecords(LoadOperation::kStartUp, path, nullptr);
  if (!records.load.errors.empty()) throw std::runtime_error("cannot load " + path.string());
  ApplyLayoutRecords(records, scene);
}

void MakeLayout(int64_t layout, Scene& scene) {
  switch (layout) {
    case kExample: LoadFile(scene, ExecutableDirectory() / "config.json"); break;
    case kMedium: GenerateLayout({100, 1000, 1}, scene); break;
    case kLarge: GenerateLayout({1000, 10000, 1}, scene); break;
    case kLoops: GenerateLoops({250, 40, 1}, scene); break;
    default: GenerateFlowingPlant({300, 3.0, 1}, scene); break;
  }
}

// A scene that has run for a while (10 s of ticks), so that hold-backs, gating and pauses are
// under way when the measurement starts.
void WarmUp(Scene& scene, MotionEngine& engine, SteppedClock& clock) {
  for (int i = 0; i < 1000; ++i) {
    clock.Advance(kFrameIntervalMs);
    engine.StepScene(scene, clock);
  }
}

void SetLabel(benchmark::State& state) { state.SetLabel(LayoutName(state.range(0))); }

void BM_TickEngine(benchmark::State& state) {
  Scene scene;
  MakeLayout(state.range(0), scene);
  MotionEngine engine;
  SteppedClock clock;
  WarmUp(scene, engine, clock);
  for (auto _ : state) {
    clock.Advance(kFrameIntervalMs);
    engine.StepScene(scene, clock);
  }
  SetLabel(state);
}

void BM_TickReference(benchmark::State& state) {
  Scene scene;
  MakeLayout(state.range(0), scene);
  MotionEngine engine;
  SteppedClock clock;
  WarmUp(scene, engine, clock);
  for (auto _ : state) {
    clock.Advance(kFrameIntervalMs);
    reference::StepScene(scene, clock);
  }
  SetLabel(state);
}

// The engine alone, from a freshly generated layout with every line on, ticking every 10 ms of
// a stepped clock as fast as it can: one iteration is one tick. The second argument is the
// number of ticks run before the measurement: 0 measures a run's first minute (its start, when
// every basket moves, and the state it settles into), 1,000 a minute after 10 s. Nothing else
// touches the scene, so the ticks skip comparing it with the engine's copies, as a headless
// run's do. x_realtime is the simulated time per wall-clock time.
void BM_Headless(benchmark::State& state) {
  Scene scene;
  MakeLayout(state.range(0), scene);
  MotionEngine engine;
  engine.Prepare(scene);
  SteppedClock clock;
  for (int64_t i = 0; i < state.range(1); ++i) {
    clock.Advance(kFrameIntervalMs);
    engine.StepScene(scene, clock);
  }
  double interior = 0.0;
  double stepped = 0.0;
  for (auto _ : state) {
    clock.Advance(kFrameIntervalMs);
    engine.StepScene(scene, clock, MotionEngine::SceneChanges::kTicksOnly);
    interior += static_cast<double>(engine.InteriorSteps());
    stepped += static_cast<double>(scene.baskets.size());
  }
  const double simulatedSeconds = static_cast<double>(state.iterations()) * kFrameIntervalMs / 1000.0;
  state.counters["x_realtime"] = benchmark::Counter(simulatedSeconds, benchmark::Counter::kIsRate);
  // The share of basket steps the interior step took (the rest took the general one).
  state.counters["interior_share"] = stepped > 0.0 ? interior / stepped : 0.0;
  state.SetLabel(std::string(LayoutName(state.range(0))) + (state.range(1) > 0 ? " after 10 s" : " from the start"));
}

// The floor under any tick of a layout: its baskets, every one advanced along its own line by
// speed x tick, clamped at the line's end and carried onto the line that starts there, in plain
// arrays, with no other rule (no collisions, gates or pauses). It is the cost of touching each
// basket once a tick, which no engine that moves every basket can go below; BM_Headless is
// compared with it layout by layout.
class FloorRun {
 public:
  static int LineStartingAt(const Scene& scene, const Point3& point) {
    for (std::size_t i = 0; i < scene.lines.size(); ++i) {
      if (IsWithinEpsilon(StartPoint(scene.lines[i]), point)) return static_cast<int>(i);
    }
    return -1;
  }

  explicit FloorRun(const Scene& scene) {
    for (const ConveyorLine& line : scene.lines) {
      const Point3 start = StartPoint(line);
      const Point3 d = Direction(line);
      const double length = Length(d);
      const double inverse = length > 0.0 ? 1.0 / length : 0.0;
      lines_.push_back({start.x, start.y, start.z, d.x * inverse, d.y * inverse, d.z * inverse, length, line.speed,
                        LineStartingAt(scene, EndPoint(line))});
    }
    for (const Basket& basket : scene.baskets) {
      const int line = FindLineHolding(scene, basket.position);
      double along = 0.0;
      if (line >= 0) {
        const FloorLine& l = lines_[static_cast<std::size_t>(line)];
        along = (basket.position.x - l.x) * l.ux + (basket.position.y - l.y) * l.uy + (basket.position.z - l.z) * l.uz;
      }
      line_.push_back(line);
      along_.push_back(along);
      x_.push_back(basket.position.x);
      y_.push_back(basket.position.y);
      z_.push_back(basket.position.z);
    }
  }

  void Tick(double elapsedSeconds) {
    for (std::size_t i = 0; i < line_.size(); ++i) {
      if (line_[i] < 0) continue;
      const FloorLine* l = &lines_[static_cast<std::size_t>(line_[i])];
      double along = along_[i] + l->speed * elapsedSeconds;
      if (along > l->length || along < 0.0) {
        const bool forward = along > l->length;
        along = forward ? l->length : 0.0;
        if (forward && l->successor >= 0) {
          line_[i] = l->successor;
          l = &lines_[static_cast<std::size_t>(l->successor)];
          along = 0.0;
        }
      }
      along_[i] = along;
      x_[i] = l->x + l->ux * along;
      y_[i] = l->y + l->uy * along;
      z_[i] = l->z + l->uz * along;
    }
  }

  double Checksum() const { return x_.empty() ? 0.0 : x_.front() + y_.back(); }

 private:
  struct FloorLine {
    double x, y, z;     // start point
    double ux, uy, uz;  // unit direction
    double length, speed;
    int successor;      // the first line starting at its end, or -1
  };
  std::vector<FloorLine> lines_;
  std::vector<int> line_;
  std::vector<double> along_, x_, y_, z_;
};

void BM_Floor(benchmark::State& state) {
  Scene scene;
  MakeLayout(state.range(0), scene);
  FloorRun floor(scene);
  for (int i = 0; i < 1000; ++i) floor.Tick(kFrameIntervalMs / 1000.0);
  for (auto _ : state) {
    floor.Tick(kFrameIntervalMs / 1000.0);
    benchmark::DoNotOptimize(floor.Checksum());
  }
  state.counters["baskets"] = static_cast<double>(scene.baskets.size());
  SetLabel(state);
}

// What `kelo --run 60` does once the layout is loaded: a minute of simulated time from the
// start, with the report's bookkeeping after every tick (RunHeadless). One iteration is one run;
// x_realtime is the simulated time per wall-clock time.
void BM_HeadlessRun(benchmark::State& state) {
  HeadlessOptions options;
  options.ticks = 6000;
  double simulatedSeconds = 0.0;
  for (auto _ : state) {
    state.PauseTiming();
    auto run = std::make_unique<FreshCore>([&](Scene& scene) { MakeLayout(state.range(0), scene); });
    state.ResumeTiming();
    const RunRecord record = RunHeadless(*run->core, *run->clock, options);
    state.PauseTiming();  // not the freeing of the layout
    simulatedSeconds += record.SimulatedSeconds();
    benchmark::DoNotOptimize(record.baskets.data());
    run.reset();
    state.ResumeTiming();
  }
  state.counters["x_realtime"] = benchmark::Counter(simulatedSeconds, benchmark::Counter::kIsRate);
  SetLabel(state);
}

void SetFrameCounters(benchmark::State& state) {
  state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  SetLabel(state);
}

// The core over a layout that has run for a while, as WarmUp leaves a scene.
void LoadAndWarmUp(int64_t layout, SimulationCore& core, SteppedClock& clock) {
  {
    const std::lock_guard<std::mutex> guard(core.SceneLock());
    MakeLayout(layout, core.SceneUnlocked());
  }
  for (int i = 0; i < 1000; ++i) {
    clock.Advance(kFrameIntervalMs);
    core.Tick();
  }
}

// One frame of the core per iteration, 10 ms after the last: compose(core) makes it.
template <typename Compose>
void MeasureCoreFrames(benchmark::State& state, SimulationCore& core, SteppedClock& clock, Compose compose) {
  for (auto _ : state) {
    clock.Advance(kFrameIntervalMs);
    const SimulationCore::Frame frame = compose(core);
    if (frame.image.isNull()) {
      state.SkipWithError("the frame was not drawn");
      break;
    }
    benchmark::DoNotOptimize(frame.image.constBits());
  }
  SetFrameCounters(state);
}

// The whole frame, as the headless run's snapshot composes it: SimulationCore::ComposeWholeFrame,
// a tick and the whole drawing.
void MeasureFrames(benchmark::State& state, TextDrawing textDrawing) {
  SteppedClock clock;
  SimulationCore core(clock);
  LoadAndWarmUp(state.range(0), core, clock);
  MeasureCoreFrames(state, core, clock, [textDrawing](SimulationCore& c) { return c.ComposeWholeFrame(textDrawing); });
}

// The program's whole frame.
void BM_FrameEngine(benchmark::State& state) { MeasureFrames(state, TextDrawing::kStamped); }

// The same frame with every text drawn by Qt: what the text stamps save.
void BM_FrameEngineQtText(benchmark::State& state) { MeasureFrames(state, TextDrawing::kDirect); }

// The frame composed with the reference tick (and the same drawing).
void BM_FrameReference(benchmark::State& state) {
  Scene scene;
  MakeLayout(state.range(0), scene);
  MotionEngine engine;
  SteppedClock clock;
  WarmUp(scene, engine, clock);
  for (auto _ : state) {
    clock.Advance(kFrameIntervalMs);
    QImage frame(TruncateToInt32(scene.view.area.x / scene.view.scale),
                 TruncateToInt32(scene.view.area.y / scene.view.scale), QImage::Format_RGB32);
    Canvas dc(frame);
    dc.FillSolid(0, 0, frame.width(), frame.height(), kWhite);
    reference::StepScene(scene, clock);
    DrawConveyorLines(dc, scene);
    DrawBaskets(dc, scene);
    RememberDrawnPositions(scene);
    benchmark::DoNotOptimize(frame.constBits());
  }
  SetFrameCounters(state);
}

// The window's client area the window frames are drawn for: a full-HD screen's worth, with the
// drawing's top-left pixel at its top-left corner. The example's drawing fits in it whole; the
// large layout's is 1600 x 1600 pixels, of which 1600 x 1080 show.
QRect WindowViewport(const ViewSettings& view) { return QRect(view.position.x, view.position.y, 1920, 1080); }

// The program's frame as the window asks for it: SimulationCore::ComposeFrame, a tick and the
// part of the drawing that the window shows.
void BM_WindowFrame(benchmark::State& state) {
  SteppedClock clock;
  SimulationCore core(clock);
  LoadAndWarmUp(state.range(0), core, clock);
  const QRect viewport = core.Inspect([](const Scene& scene) { return WindowViewport(scene.view); });
  MeasureCoreFrames(state, core, clock, [&viewport](SimulationCore& c) { return c.ComposeFrame(viewport); });
}

// The same window frame with the reference tick: what SimulationCore::ComposeFrame does, with
// reference::StepScene in place of the engine.
void BM_WindowFrameReference(benchmark::State& state) {
  Scene scene;
  MakeLayout(state.range(0), scene);
  MotionEngine engine;
  SteppedClock clock;
  WarmUp(scene, engine, clock);
  const QRect part = VisiblePart(scene.view, WindowViewport(scene.view));
  for (auto _ : state) {
    clock.Advance(kFrameIntervalMs);
    QImage image = BlankFrameImage(part.size());
    reference::StepScene(scene, clock);
    Canvas dc(image, part.topLeft(), FrameRect(scene.view).size());
    DrawSceneContents(dc, scene);
    RememberDrawnPositions(scene);
    benchmark::DoNotOptimize(image.constBits());
  }
  SetFrameCounters(state);
}

// The floor of any frame of the example's size: a 1500 x 800 image filled white.
void BM_BareFrame(benchmark::State& state) {
  for (auto _ : state) {
    QImage frame(1500, 800, QImage::Format_RGB32);
    Canvas dc(frame);
    dc.FillSolid(0, 0, frame.width(), frame.height(), kWhite);
    benchmark::DoNotOptimize(frame.constBits());
  }
  state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

// Loading a configuration of about 1 MB (1,000 lines and 5,700 baskets) from a file, as the
// program loads at start-up: one reading of the file for the view, the lines, the baskets and
// the check with the motion rules' warnings.
void BM_LoadConfiguration(benchmark::State& state) {
  Scene generated;
  GenerateLayout({1000, 5700, 1}, generated);
  const std::string text = WriteConfigText(generated);
  const std::filesystem::path path =
      std::filesystem::temp_directory_path() / ("kelo-bench-" + std::to_string(::getpid()) + ".json");
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
  }
  for (auto _ : state) {
    Scene scene;
    LayoutRecords records = ReadLayoutRecords(LoadOperation::kStartUp, path, FindLayoutWarnings);
    if (!records.load.errors.empty()) {
      state.SkipWithError("the generated configuration did not load");
      break;
    }
    ApplyLayoutRecords(records, scene);
    benchmark::DoNotOptimize(scene.baskets.data());
  }
  std::filesystem::remove(path);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
  state.counters["MB"] = static_cast<double>(text.size()) / 1e6;
}

// A generated layout written to a file of its own for the measurements that read one, and
// removed again.
class GeneratedLayoutFile {
 public:
  explicit GeneratedLayoutFile(const LayoutParameters& parameters)
      : path_(std::filesystem::temp_directory_path() /
              ("kelo-bench-" + std::to_string(::getpid()) + "-" + std::to_string(parameters.basketCount) + ".json")) {
    Scene generated;
    GenerateLayout(parameters, generated);
    text_ = WriteConfigText(generated);
    std::ofstream out(path_, std::ios::binary | std::ios::trunc);
    out << text_;
  }
  ~GeneratedLayoutFile() { std::filesystem::remove(path_); }
  GeneratedLayoutFile(const GeneratedLayoutFile&) = delete;
  GeneratedLayoutFile& operator=(const GeneratedLayoutFile&) = delete;

  const std::filesystem::path& Path() const { return path_; }
  const std::string& Text() const { return text_; }

 private:
  std::filesystem::path path_;
  std::string text_;
};

// The layouts of the check's measurements: one line for every ten baskets, so the file grows
// with the argument as a whole (10,000 baskets: about 3 MB).
LayoutParameters CheckedLayout(int64_t baskets) {
  return {static_cast<int>(baskets / 10), static_cast<int>(baskets), 1};
}

void SetFileCounters(benchmark::State& state, const std::string& text) {
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
  state.counters["MB"] = static_cast<double>(text.size()) / 1e6;
  state.SetLabel(std::to_string(state.range(0)) + " baskets");
}

// The floor of any reading of a layout: jsoncpp parsing the file's text, with the program's
// settings, and nothing else.
void BM_ParseOnly(benchmark::State& state) {
  const GeneratedLayoutFile file(CheckedLayout(state.range(0)));
  for (auto _ : state) {
    Json::Value root;
    std::string errors;
    if (!ParseConfigText(file.Text(), root, errors)) {
      state.SkipWithError("the generated layout did not parse");
      break;
    }
    benchmark::DoNotOptimize(root);
  }
  SetFileCounters(state, file.Text());
}

// What `kelo --check` does: the layout check with the motion rules' warnings.
void BM_Check(benchmark::State& state) {
  const GeneratedLayoutFile file(CheckedLayout(state.range(0)));
  for (auto _ : state) {
    const LayoutCheck check = CheckLayoutFile(file.Path());
    if (check.error != ConfigError::kNone || !check.diagnostics.empty()) {
      state.SkipWithError("the generated layout did not check clean");
      break;
    }
  }
  SetFileCounters(state, file.Text());
}

// What `kelo --run` does before its first tick: the whole loading of the layout and its check.
void BM_CheckAndLoad(benchmark::State& state) {
  const GeneratedLayoutFile file(CheckedLayout(state.range(0)));
  for (auto _ : state) {
    SteppedClock clock;
    SimulationCore core(clock);
    NoWindow window;
    const LayoutLoad load = core.LoadLayout(file.Path(), window);
    if (!load.errors.empty() || !load.diagnostics.empty()) {
      state.SkipWithError("the generated layout did not load clean");
      break;
    }
  }
  SetFileCounters(state, file.Text());
}

// A layout on one line whose window section holds every one of N unknown keys twice: N keys
// given twice and N unknown keys, 2N warnings, each placed on a line of megabytes. The check
// should grow with N as the file does.
void BM_CheckRepeatedKeys(benchmark::State& state) {
  std::string text = "{\"window\": {\"area\": {\"x\": 10, \"y\": 8}";
  for (int pass = 0; pass < 2; ++pass) {
    for (int64_t k = 0; k < state.range(0); ++k) text += ", \"key" + std::to_string(k) + "\": " + std::to_string(pass);
  }
  text += "}}";
  const std::filesystem::path path =
      std::filesystem::temp_directory_path() / ("kelo-bench-" + std::to_string(::getpid()) + "-keys.json");
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
  }
  for (auto _ : state) {
    const LayoutCheck check = CheckLayoutFile(path);
    if (check.diagnostics.size() != static_cast<size_t>(2 * state.range(0))) {
      state.SkipWithError("the keys were not each reported twice");
      break;
    }
  }
  std::filesystem::remove(path);
  SetFileCounters(state, text);
  state.SetLabel(std::to_string(state.range(0)) + " keys");
}

BENCHMARK(BM_TickEngine)->Arg(kExample)->Arg(kMedium)->Arg(kLarge)->Unit(benchmark::kMicrosecond);
// A minute of simulated time: 6,000 ticks of 10 ms; the rate is per second of wall time.
BENCHMARK(BM_Floor)->Arg(kMedium)->Arg(kLarge)->Arg(kLoops)->Arg(kPlant)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Headless)
    ->Args({kLoops, 1000})
    ->Args({kMedium, 0})
    ->Args({kLarge, 0})
    ->Args({kMedium, 1000})
    ->Args({kLarge, 1000})
    ->Iterations(6000)
    ->UseRealTime()
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_HeadlessRun)->Arg(kMedium)->Arg(kLarge)->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TickReference)->Arg(kExample)->Arg(kMedium)->Unit(benchmark::kMicrosecond);
// The reference takes about a second per tick at the large size: a few ticks only.
BENCHMARK(BM_TickReference)->Arg(kLarge)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FrameEngine)->Arg(kExample)->Arg(kMedium)->Arg(kLarge)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FrameEngineQtText)->Arg(kExample)->Arg(kMedium)->Arg(kLarge)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FrameReference)->Arg(kExample)->Arg(kMedium)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FrameReference)->Arg(kLarge)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WindowFrame)->Arg(kExample)->Arg(kMedium)->Arg(kLarge)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WindowFrameReference)->Arg(kExample)->Arg(kMedium)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WindowFrameReference)->Arg(kLarge)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareFrame)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadConfiguration)->Unit(benchmark::kMillisecond);
// The check's growth with the file: 40,000 baskets should take at most 4.5 times what 10,000
// take, and the loading with the check at most 3 times the bare parse of the same file.
// Bytes that go nowhere, as fast as a disk would take them: the film's cost is the encoding.
class DiscardingSink final : public ByteSink {
 public:
  bool Write(std::string_view bytes) override {
    written += static_cast<int64_t>(bytes.size());
    return true;
  }
  bool Seek(int64_t) override { return true; }
  bool Seekable() const override { return true; }
  int64_t written = 0;
};

// One frame of a film per iteration, as --video makes it at 25 fps and --speed 0.4 (a frame
// every tick): the whole frame composed, put under the time band, and encoded. The encoder's
// threads work beside the loop, so the time is wall-clock time; a minute of film is 1,500
// frames. range(1): 0 H.264, 1 VP9.
void BM_FilmFrame(benchmark::State& state) {
  SteppedClock clock;
  SimulationCore core(clock);
  LoadAndWarmUp(state.range(0), core, clock);
  const QSize picture = core.DrawPicture().size();
  QImage frame(FilmFrameSize(picture), QImage::Format_RGB32);
  DiscardingSink sink;
  VideoSettings settings;
  settings.format = state.range(1) == 0 ? VideoFormat::kMp4H264 : VideoFormat::kWebmVp9;
  settings.width = frame.width();
  settings.height = frame.height();
  std::string error;
  const std::unique_ptr<VideoEncoder> encoder = VideoEncoder::Open(settings, sink, error);
  if (!encoder) {
    state.SkipWithError(error.c_str());
    return;
  }
  uint64_t ms = 0;
  for (auto _ : state) {
    clock.Advance(kFrameIntervalMs);
    DrawFilmFrame(core.ComposeWholeFrame().image, ms += kFrameIntervalMs, frame);
    if (!encoder->AddFrame(FramePixels{frame.constBits(), frame.bytesPerLine()})) {
      state.SkipWithError(encoder->Error().c_str());
      break;
    }
  }
  encoder->Finish();  // what the codec still holds counts too
  SetFrameCounters(state);
  state.counters["bytes_per_frame"] = static_cast<double>(sink.written) / static_cast<double>(state.iterations());
  state.SetLabel(std::string(LayoutName(state.range(0))) + (state.range(1) == 0 ? " H.264" : " VP9"));
}

BENCHMARK(BM_FilmFrame)
    ->Args({kExample, 0})
    ->Args({kExample, 1})
    ->Args({kMedium, 0})
    ->Args({kMedium, 1})
    ->Iterations(300)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParseOnly)->Arg(10000)->Arg(40000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Check)->Arg(10000)->Arg(40000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CheckAndLoad)->Arg(10000)->Arg(40000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CheckRepeatedKeys)->Arg(10000)->Arg(40000)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace kelo

// Text needs a QGuiApplication for its fonts; the offscreen platform needs no display.
int main(int argc, char** argv) {
  char program[] = "kelo_bench";
  char platformOption[] = "-platform";
  char platform[] = "offscreen";
  char* qtArgv[] = {program, platformOption, platform, nullptr};
  int qtArgc = 3;
  const QGuiApplication app(qtArgc, qtArgv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
