#include "cli/Commands.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QBuffer>
#include <QByteArray>
#include <QImage>

#include "cli/HeadlessRun.h"
#include "cli/OutputFile.h"
#include "cli/Report.h"
#include "core/SimulationCore.h"
#include "core/SteppedClock.h"
#include "render/SceneRenderer.h"
#include "scene/Picture.h"

namespace kelo {

namespace {

void PrintError(const std::string& text) { std::fprintf(stderr, "kelo: %s\n", text.c_str()); }

// Shows how far a long run has come, on one line rewritten in place, when standard error is a
// terminal; says nothing otherwise, so logs and pipes stay clean.
class ProgressLine {
 public:
  explicit ProgressLine(int64_t ticks) : ticks_(ticks), shown_(::isatty(STDERR_FILENO) == 1) {}
  ~ProgressLine() {
    if (printed_) std::fprintf(stderr, "\r\033[K");
  }
  ProgressLine(const ProgressLine&) = delete;
  ProgressLine& operator=(const ProgressLine&) = delete;

  void Update(int64_t done) {
    if (!shown_) return;
    const auto now = std::chrono::steady_clock::now();
    if (printed_ && now - last_ < std::chrono::milliseconds(250)) return;
    last_ = now;
    printed_ = true;
    const double seconds = std::chrono::duration<double>(now - started_).count();
    const double simulated = static_cast<double>(done) * kHeadlessTickMs / 1000.0;
    std::fprintf(stderr, "\rkelo: %.1f of %.1f s simulated (%.0fx real time)\033[K", simulated,
                 static_cast<double>(ticks_) * kHeadlessTickMs / 1000.0, seconds > 0 ? simulated / seconds : 0.0);
    std::fflush(stderr);
  }

 private:
  int64_t ticks_;
  bool shown_;
  bool printed_ = false;
  std::chrono::steady_clock::time_point started_ = std::chrono::steady_clock::now();
  std::chrono::steady_clock::time_point last_;
};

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
  if (commandLine.snapshot) {
    const ViewSettings view = core.Inspect([](const Scene& scene) { return scene.view; });
    // Says which: a picture with no pixels, or one too large to draw whole.
    if (const std::string reason = UndrawablePictureReason(view); !reason.empty()) {
      PrintError("cannot draw a snapshot of this view: " + reason);
      return 1;
    }
  }

  bool ok = true;
  const std::unique_ptr<OutputFile> report = OpenOutput(commandLine.report, ok);
  const std::unique_ptr<OutputFile> trace = OpenOutput(commandLine.trace, ok);
  const std::unique_ptr<OutputFile> series = OpenOutput(commandLine.series, ok);
  const std::unique_ptr<OutputFile> snapshot = OpenOutput(commandLine.snapshot, ok);
  if (!ok) return 1;

  ProgressLine progress(commandLine.ticks);
  HeadlessOptions options;
  options.ticks = commandLine.ticks;
  options.allOn = commandLine.allOn;
  options.warmupSeconds = commandLine.warmupSeconds;
  options.intervalSeconds = commandLine.intervalSeconds;
  options.stuckAfterSeconds = commandLine.stuckAfterSeconds;
  options.lineSeries = series != nullptr;
  options.seed = commandLine.seed;
  options.snapshot = snapshot != nullptr;
  options.progress = [&progress](int64_t done) { progress.Update(done); };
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
  for (OutputFile* output : {report.get(), trace.get(), series.get(), snapshot.get()}) {
    if (output != nullptr && !output->Commit()) {
      PrintError(output->Error());
      ok = false;
    }
  }
  return ok ? 0 : 1;
}

}  // namespace kelo
