#include "cli/Commands.h"

#include <chrono>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QBuffer>
#include <QByteArray>
#include <QImage>

#include "cli/Film.h"
#include "cli/HeadlessRun.h"
#include "cli/OutputFile.h"
#include "cli/Progress.h"
#include "cli/Report.h"
#include "core/SimulationCore.h"
#include "core/SteppedClock.h"
#include "render/SceneRenderer.h"
#include "scene/Picture.h"

namespace kelo {

namespace {

void PrintError(const std::string& text) { std::fprintf(stderr, "kelo: %s\n", text.c_str()); }

std::unique_ptr<OutputFile> OpenOutput(const std::optional<std::filesystem::path>& path, bool& ok) {
  if (!path || !ok) return nullptr;
  auto output = std::make_unique<OutputFile>(*path);
  if (!output->Open()) {
    PrintError(output->Error());
    ok = false;
  }
  return output;
}

std::optional<QByteArray> EncodePng(const QImage& image) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  if (image.isNull() || !image.save(&buffer, "PNG")) return std::nullopt;
  return bytes;
}

}  // namespace

int RunCheckCommand(const CommandLine& commandLine) {
  const LayoutCheck check = CheckLayoutFile(commandLine.layout);
  PrintDiagnostics(commandLine.layout, check.diagnostics);
  return check.error == ConfigError::kNone ? 0 : 1;
}

int RunHeadlessCommand(const CommandLine& commandLine) {
  SteppedClock clock;
  SimulationCore core(clock);
  core.SetSeed(commandLine.seed);
  NoWindow window;
  // The loading checks what it reads: an error it meets is explained among the diagnostics.
  const LayoutLoad load = core.LoadLayout(commandLine.layout, window);
  PrintDiagnostics(commandLine.layout, load.diagnostics);
  if (!load.errors.empty()) return 1;
  const ViewSettings view = core.Inspect([](const Scene& scene) { return scene.view; });
  // Says which: a picture with no pixels, or one too large to draw whole.
  const std::string undrawable = UndrawablePictureReason(view);
  if (commandLine.snapshot && !undrawable.empty()) {
    PrintError("cannot draw a snapshot of this view: " + undrawable);
    return 1;
  }
  if (commandLine.video && !undrawable.empty()) {
    PrintError("cannot film this view: " + undrawable);
    return 1;
  }

  bool ok = true;
  const std::unique_ptr<OutputFile> report = OpenOutput(commandLine.report, ok);
  const std::unique_ptr<OutputFile> trace = OpenOutput(commandLine.trace, ok);
  const std::unique_ptr<OutputFile> series = OpenOutput(commandLine.series, ok);
  const std::unique_ptr<OutputFile> snapshot = OpenOutput(commandLine.snapshot, ok);
  const std::unique_ptr<OutputFile> video = OpenOutput(commandLine.video, ok);
  if (!ok) return 1;
  // The encoder is ready, or has said why not, before the run spends any time.
  std::unique_ptr<FilmRecorder> film;
  if (video) {
    std::string error;
    film = FilmRecorder::Open(*video, *VideoFormatOf(*commandLine.video), FrameSize(view).value_or(QSize()),
                              commandLine.fps, error);
    if (!film) {
      PrintError(error);
      return 1;
    }
  }

  const auto started = std::chrono::steady_clock::now();
  // Wiped when the run ends, before anything else is said.
  std::optional<ProgressLine> progress;
  progress.emplace(commandLine.ticks, ProgressLine::ShownOn(stderr, commandLine.quiet), stderr, [started] {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  });
  HeadlessOptions options;
  options.ticks = commandLine.ticks;
  options.allOn = commandLine.allOn;
  options.warmupSeconds = commandLine.warmupSeconds;
  options.intervalSeconds = commandLine.intervalSeconds;
  options.stuckAfterSeconds = commandLine.stuckAfterSeconds;
  options.lineSeries = series != nullptr;
  options.seed = commandLine.seed;
  options.snapshot = snapshot != nullptr;
  options.progress = [&progress](int64_t done) { progress->Update(done); };
  if (film) {
    options.filmFps = commandLine.fps;
    options.filmSpeed = commandLine.speed;
    options.filmFrame = [&film](const QImage& picture, uint64_t simulatedMs) { return film->Add(picture, simulatedMs); };
  }
  std::string rows;
  if (trace) {
    trace->Write(TraceHeader());
    options.sample = [&trace, &rows](double seconds, const Scene& scene, const RunRecord& record) {
      rows.clear();
      AppendTraceRows(seconds, scene, record, rows);
      trace->Write(rows);
    };
  }
  const RunRecord record = RunHeadless(core, clock, options);
  progress.reset();

  // A film that failed ended the run where it failed: no output of that run is kept.
  if (film && !film->Finish()) {
    PrintError(film->Error());
    return 1;
  }
  if (report) report->Write(FormatReport(record, core.Snapshot()));
  if (series) {
    series->Write(LineTally::CsvHeader());
    series->Write(record.lineSeriesCsv);
  }
  if (snapshot) {
    const std::optional<QByteArray> png = EncodePng(record.snapshot);
    if (!png) {
      PrintError("cannot draw the snapshot " + snapshot->Target().string());
      return 1;
    }
    snapshot->Write(std::string_view(png->constData(), static_cast<std::size_t>(png->size())));
  }
  for (OutputFile* output : {report.get(), trace.get(), series.get(), snapshot.get(), video.get()}) {
    if (output != nullptr && !output->Commit()) {
      PrintError(output->Error());
      ok = false;
    }
  }
  return ok ? 0 : 1;
}

}  // namespace kelo
