#include "cli/Commands.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QBuffer>
#include <QByteArray>
#include <QCryptographicHash>
#include <QImage>

#include "cli/Film.h"
#include "cli/HeadlessRun.h"
#include "cli/HtmlPageModule.h"
#include "cli/OutputFile.h"
#include "cli/Progress.h"
#include "cli/Report.h"
#include "cli/Summary.h"
#include "core/SimulationCore.h"
#include "core/SteppedClock.h"
#include "platform/Platform.h"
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

// The file's SHA-256 as sha256sum writes it; none when it cannot be read whole.
std::optional<std::string> FileSha256(const std::filesystem::path& path) {
  std::string bytes;
  if (ReadRegularFile(path, bytes) != FileReadResult::kRead) return std::nullopt;
  return QCryptographicHash::hash(QByteArrayView(bytes.data(), static_cast<qsizetype>(bytes.size())),
                                  QCryptographicHash::Sha256)
      .toHex()
      .toStdString();
}

// The reports named: files as they are, and the *.json files of a directory (not of the
// directories in it) in the order of their names. False when a name could not be read.
bool ListReports(const std::vector<std::filesystem::path>& names, std::vector<std::filesystem::path>& reports) {
  bool ok = true;
  for (const std::filesystem::path& name : names) {
    std::error_code error;
    if (!std::filesystem::is_directory(name, error)) {
      reports.push_back(name);
      continue;
    }
    std::vector<std::filesystem::path> found;
    for (std::filesystem::directory_iterator entry(name, error), end; !error && entry != end; entry.increment(error)) {
      if (entry->path().extension() == ".json" && entry->is_regular_file(error)) found.push_back(entry->path());
    }
    if (error) {
      PrintError(name.string() + ": cannot list the directory: " + error.message());
      ok = false;
    }
    std::sort(found.begin(), found.end());
    reports.insert(reports.end(), found.begin(), found.end());
  }
  return ok;
}

std::optional<QByteArray> EncodePng(const QImage& image) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  if (image.isNull() || !image.save(&buffer, "PNG")) return std::nullopt;
  return bytes;
}

// What the page of the run is made of: the report, and the picture and samples it summarises.
HtmlPageInput PageInput(const CommandLine& commandLine, const RunRecord& record, const std::string& reportJson) {
  HtmlPageInput input;
  input.reportJson = reportJson;
  if (!record.snapshot.isNull()) {
    input.picturePng = EncodePng(record.snapshot).value_or(QByteArray());
    input.pictureWidth = record.snapshot.width();
    input.pictureHeight = record.snapshot.height();
  }
  input.heldHeat = record.heldHeat;
  input.sinkCycleTimes = record.sinkCycleTimes;
  input.commandLine = commandLine.typed;
  return input;
}

}  // namespace

int RunCheckCommand(const CommandLine& commandLine) {
  const LayoutCheck check = CheckLayoutFile(commandLine.layout, commandLine.overrides);
  PrintDiagnostics(commandLine.layout, check.diagnostics);
  return check.error == ConfigError::kNone ? 0 : 1;
}

int RunHeadlessCommand(const CommandLine& commandLine) {
  SteppedClock clock;
  SimulationCore core(clock);
  core.SetSeed(commandLine.seed);
  NoWindow window;
  core.SetLayoutOverrides(commandLine.overrides);
  // The report names the layout by the checksum of the bytes the loading read: the file is
  // read for it before and after the loading, and a file saved in between is no one layout.
  const bool reported = commandLine.report || commandLine.html;  // the page is made from the report
  const std::optional<std::string> sha256Before = reported ? FileSha256(commandLine.layout) : std::nullopt;
  // The loading checks what it reads: an error it meets is explained among the diagnostics.
  const LayoutLoad load = core.LoadLayout(commandLine.layout, window);
  PrintDiagnostics(commandLine.layout, load.diagnostics);
  if (!load.errors.empty()) return 1;
  RunIdentity identity{std::string(), commandLine.overrides, commandLine.seed, commandLine.allOn};
  if (reported) {
    const std::optional<std::string> sha256After = FileSha256(commandLine.layout);
    if (!sha256Before || sha256Before != sha256After) {
      PrintError("the layout " + commandLine.layout.string() + " changed while it was read; run again");
      return 1;
    }
    identity.layoutSha256 = *sha256After;
  }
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
  const std::unique_ptr<OutputFile> html = OpenOutput(commandLine.html, ok);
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
  // The page shows the view at the end too, shaded where baskets were held, when it can be drawn.
  options.snapshot = snapshot != nullptr || (html != nullptr && undrawable.empty());
  options.heatMap = html != nullptr;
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
  const std::string reportJson = reported ? FormatReport(record, core.Snapshot(), identity) : std::string();
  if (report) report->Write(reportJson);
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
  if (html) {
    std::string page;
    std::string error;
    if (!FormatHtmlPageFromModule(PageInput(commandLine, record, reportJson), page, error)) {
      PrintError(error);
      return 1;
    }
    html->Write(page);
  }
  for (OutputFile* output : {report.get(), trace.get(), series.get(), snapshot.get(), video.get(), html.get()}) {
    if (output != nullptr && !output->Commit()) {
      PrintError(output->Error());
      ok = false;
    }
  }
  return ok ? 0 : 1;
}

int RunSummarizeCommand(const CommandLine& commandLine) {
  std::vector<std::filesystem::path> reports;
  bool ok = ListReports(commandLine.reports, reports);
  ReportSummary summary;
  std::string bytes;
  for (const std::filesystem::path& path : reports) {
    std::string reason;
    std::optional<ReportFigures> figures;
    switch (ReadRegularFile(path, bytes)) {
      case FileReadResult::kRead:
        figures = ReadReportFigures(bytes, reason);
        break;
      case FileReadResult::kMissing:
        reason = "no such file";
        break;
      case FileReadResult::kUnreadable:
        reason = "cannot be read (not a regular file, no permission, or a read error)";
        break;
    }
    if (!figures) {
      PrintError(path.string() + ": skipped: " + reason);
      ok = false;
      continue;
    }
    summary.Add(std::move(*figures));
  }
  const std::vector<GroupSummary> groups = summary.Groups();
  for (const GroupSummary& group : groups) {
    for (const std::string& seed : group.repeatedSeeds) {
      // The same run counted twice narrows the interval without any new evidence.
      PrintError("warning: seed " + seed + " appears in more than one report of one group (layout " +
                 group.variant.layoutSha256.substr(0, 12) + "): the same run counted again");
    }
  }
  const std::string out = commandLine.csv ? FormatSummaryCsv(groups) : FormatSummaryJson(groups);
  std::fwrite(out.data(), 1, out.size(), stdout);
  if (std::fflush(stdout) != 0) {
    PrintError("cannot write the summary to standard output");
    return 1;
  }
  return ok ? 0 : 1;
}

}  // namespace kelo
