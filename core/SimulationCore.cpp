#include "core/SimulationCore.h"

#include "core/Frame.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdio>

#include "render/FrameRegion.h"
#include "render/SceneRenderer.h"
#include "motion/LayoutWarnings.h"

namespace kelo {

LayoutCheck CheckLayoutFile(const std::filesystem::path& layout, const LayoutOverrides& overrides) {
  return CheckLayout(layout, FindLayoutWarnings, overrides);
}

std::string DiagnosticLines(const std::filesystem::path& layout, const std::vector<Diagnostic>& diagnostics) {
  std::string lines;
  for (const Diagnostic& diagnostic : diagnostics) {
    lines += FormatDiagnostic(layout, diagnostic);
    lines += '\n';
  }
  return lines;
}

std::string PrintDiagnostics(const std::filesystem::path& layout, const std::vector<Diagnostic>& diagnostics) {
  std::string lines = DiagnosticLines(layout, diagnostics);
  std::fputs(lines.c_str(), stderr);
  return lines;
}

LayoutLoad SimulationCore::LoadLayout(const std::filesystem::path& layout, MainWindowOps& window) {
  return Load(LoadOperation::kStartUp, layout, &window);
}

LayoutLoad SimulationCore::ReloadLayout(const std::filesystem::path& layout, MainWindowOps& window) {
  return Load(LoadOperation::kReload, layout, &window);
}

LayoutLoad SimulationCore::ResetBaskets(const std::filesystem::path& layout) {
  return Load(LoadOperation::kReset, layout, nullptr);
}

LayoutLoad SimulationCore::AddBasket(const std::filesystem::path& layout) {
  return Load(LoadOperation::kAdd, layout, nullptr);
}

LayoutLoad SimulationCore::Load(LoadOperation operation, const std::filesystem::path& layout, MainWindowOps* window) {
  // The file is read, checked and converted before the lock is taken: the lock covers only the
  // change of the scene, and the engine's index brought up to date, so the ticks that follow
  // allocate nothing.
  LayoutRecords records = ReadLayoutRecords(operation, layout, FindLayoutWarnings, overrides_);
  std::optional<WindowSettings> settings;
  {
    const std::lock_guard<std::mutex> guard(sceneLock_);
    settings = ApplyLayoutRecords(records, scene_);
    engine_.Prepare(scene_);
    // New baskets or a new plant from the file: the sources' baskets are gone, and their
    // schedules start again.
    if (records.baskets || records.flow) flow_.Restart(scene_, seed_);
  }
  // The window is reached only after the lock is released.
  if (settings && window != nullptr) {
    window->SetCaption(settings->caption);
    window->SetOuterSize(settings->outerSize.x, settings->outerSize.y);
  }
  return std::move(records.load);
}  // the scene's old lines and baskets, left in records, are released here, outside the lock

void SimulationCore::SetSeed(uint64_t seed) {
  const std::lock_guard<std::mutex> guard(sceneLock_);
  seed_ = seed;
}

void SimulationCore::KeepOdometers(MotionEngine::Odometers odometers) {
  const std::lock_guard<std::mutex> guard(sceneLock_);
  engine_.KeepOdometers(odometers);
}

void SimulationCore::RestartFlow() {
  const std::lock_guard<std::mutex> guard(sceneLock_);
  flow_.Restart(scene_, seed_);
}

void SimulationCore::StepLocked(MotionEngine::SceneChanges changes) {
  const uint32_t previousTick = scene_.lastStepTick;
  engine_.StepScene(scene_, clock_, changes);
  // The tick's own elapsed time, as the engine measured it: 0 for the first tick.
  const uint32_t elapsedMs = previousTick == 0 ? 0 : scene_.lastStepTick - previousTick;
  TellEngineOfFlow(flow_.Step(scene_, elapsedMs, engine_.MovedBaskets(), &engine_));
}

// The flow stage took baskets out of the middle of the list and appended new ones: the engine
// follows these edits one by one instead of comparing the whole list at the next tick.
void SimulationCore::TellEngineOfFlow(const FlowEvents& events) {
  if (!events.left.empty()) {
    leftBaskets_.clear();
    for (const FlowEvents::Left& left : events.left) leftBaskets_.push_back(left.basket);
    engine_.BasketsRemoved(scene_, leftBaskets_);
  }
  if (!events.entered.empty()) engine_.BasketsAppended(scene_, events.entered.size());
}

void SimulationCore::SetAllRunning(int32_t running) {
  const std::lock_guard<std::mutex> guard(sceneLock_);
  for (ConveyorLine& line : scene_.lines) line.running = running;
}

bool SimulationCore::ToggleLinesAt(int64_t x, int64_t y) {
  const std::lock_guard<std::mutex> guard(sceneLock_);
  const ViewSettings& view = scene_.view;
  const double dx = static_cast<double>(x - view.position.x);
  const double dy = static_cast<double>(y - view.position.y);
  // The bounds are the window's outer size before its truncation, so a release in the
  // margin right of or below the drawing still counts.
  if (dx < 0 || dx > view.area.x / view.scale + view.margin.x) return false;
  if (dy < 0 || dy > view.area.y / view.scale + view.margin.y) return false;

  for (ConveyorLine& line : scene_.lines) {
    const Point3& p = line.position;
    const Point3& s = line.size;
    const bool insideX = p.x / view.scale <= dx && dx <= (p.x + s.x) / view.scale;
    const bool insideY = p.y / view.scale <= dy && dy <= (p.y + s.y) / view.scale;
    if (insideX && insideY) line.running = line.running == 0 ? 1 : 0;
  }
  return true;
}

void SimulationCore::Tick(MotionEngine::SceneChanges changes) {
  const std::lock_guard<std::mutex> guard(sceneLock_);
  StepLocked(changes);
}

SimulationCore::Frame SimulationCore::ComposeFrame(const QRect& viewport, TextDrawing textDrawing) {
  return Compose(viewport, textDrawing);
}

SimulationCore::Frame SimulationCore::ComposeWholeFrame(TextDrawing textDrawing) {
  return Compose(std::nullopt, textDrawing);
}

SimulationCore::Frame SimulationCore::Compose(const std::optional<QRect>& viewport, TextDrawing textDrawing) {
  const auto partOf = [&viewport](const Scene& scene) {
    return viewport ? VisiblePart(scene.view, *viewport) : FrameRect(scene.view);
  };
  const QRect part = Inspect(partOf);
  QImage image = BlankFrameImage(part.size());

  const std::lock_guard<std::mutex> guard(sceneLock_);
  StepLocked(MotionEngine::SceneChanges::kAny);
  // The view changed between the two locks (the layout was reloaded): this frame is not drawn,
  // the next one is.
  if (image.isNull() || partOf(scene_) != part) return {};
  Canvas dc(image, part.topLeft(), FrameRect(scene_.view).size(), textDrawing);
  DrawSceneContents(dc, scene_);
  RememberDrawnPositions(scene_);
  const QPoint origin(static_cast<int>(std::clamp<int64_t>(int64_t{scene_.view.position.x} + part.left(), INT_MIN, INT_MAX)),
                      static_cast<int>(std::clamp<int64_t>(int64_t{scene_.view.position.y} + part.top(), INT_MIN, INT_MAX)));
  return {std::move(image), origin};
}


QImage SimulationCore::DrawPicture(TextDrawing textDrawing) const {
  return Inspect([textDrawing](const Scene& scene) { return DrawSceneImage(scene, textDrawing); });
}

void SimulationCore::MarkDrawn() {
  const std::lock_guard<std::mutex> guard(sceneLock_);
  RememberDrawnPositions(scene_);
}

}  // namespace kelo
