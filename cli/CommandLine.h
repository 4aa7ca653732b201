#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include <vector>

#include <QStringList>

#include "scene/LayoutOverrides.h"

namespace kelo {

// What the user asked for on the command line.
struct CommandLine {
  enum class Mode {
    kWindow,   // the window on the layout
    kWatch,    // the window, reloading the layout whenever the file is saved
    kCheck,    // validate the layout only
    kRun,      // a headless run
    kSummarize,  // summarise reports of runs
    kHelp,     // print the help text
    kVersion,  // print the version
  };
  Mode mode = Mode::kWindow;
  std::filesystem::path layout;  // the layout file; config.json beside the program when none is named
  bool layoutGiven = false;      // the user named the layout
  LayoutOverrides overrides;     // --set, in the order given; no two overlap
  // --run only.
  int64_t ticks = 0;  // round(SECONDS x 100)
  bool allOn = false;
  std::optional<std::filesystem::path> report;    // "-" is standard output
  std::optional<std::filesystem::path> trace;     // "-" is standard output
  std::optional<std::filesystem::path> snapshot;  // a PNG file
  uint64_t seed = 1;            // of the sources' random arrivals; --run and the window
  std::optional<std::filesystem::path> series;    // per-line figures per interval, CSV; "-" is standard output
  double warmupSeconds = 0.0;   // every figure starts here
  double intervalSeconds = 10.0;    // the series' interval
  double stuckAfterSeconds = 30.0;  // held this long at the end: stuck
  std::optional<std::filesystem::path> video;     // a film: .mp4 (H.264) or .webm (VP9)
  int fps = 25;        // frames per second of the film
  double speed = 1.0;  // simulated seconds per second of film
  bool quiet = false;  // no progress line, even on a terminal
  std::optional<std::filesystem::path> html;      // a page of the run: figures, charts, the picture
  std::string typed;   // the command line as typed, each argument quoted for a shell where it needs it
  // --summarize only.
  std::vector<std::filesystem::path> reports;
  bool csv = false;  // CSV rather than JSON
};

struct ParsedCommandLine {
  std::optional<CommandLine> commandLine;  // empty when the command line is wrong
  std::string error;                       // why, in one line, when it is wrong
  std::string helpText;                    // for --help and for the pointer after an error
};

// Reads arguments (the program's name first, as main receives them). defaultLayout is used when
// no LAYOUT is named. Never exits and prints nothing: the caller reports.
ParsedCommandLine ParseCommandLine(const QStringList& arguments, const std::filesystem::path& defaultLayout);

// The longest run accepted, in seconds: about 31 years of simulated time, far beyond any
// question a layout answers, and small enough that the tick count stays exact.
inline constexpr double kMaxRunSeconds = 1e9;
// The shortest interval of a series: one tick.
inline constexpr double kMinIntervalSeconds = 0.01;

// A film's frame rate and speed. A film shows the run's ticks of 10 ms: below 0.01 simulated
// seconds per second of film, every tick would stand for more than a second.
inline constexpr int kMaxFps = 1000;
inline constexpr double kMinSpeed = 0.01;
inline constexpr double kMaxSpeed = 1e9;

}  // namespace kelo
