#include "cli/Progress.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <utility>

#include "cli/HeadlessRun.h"

namespace kelo {

namespace {

constexpr double kQuietStartSeconds = 1.0;   // a run shorter than this shows nothing
constexpr double kRefreshSeconds = 0.25;     // the line is rewritten at most this often

// "H:MM:SS", hours not wrapped; whole seconds, rounded up so that a run never ends after its
// last estimate said 0:00:00.
std::string Duration(double seconds) {
  const double whole = std::ceil(std::max(0.0, seconds));
  if (!std::isfinite(whole) || whole >= 1e12) return "a very long time";
  const auto total = static_cast<int64_t>(whole);
  char text[40];
  std::snprintf(text, sizeof text, "%lld:%02d:%02d", static_cast<long long>(total / 3600),
                static_cast<int>(total % 3600 / 60), static_cast<int>(total % 60));
  return text;
}

double TickSeconds(int64_t ticks) { return ticks > 1 ? static_cast<double>(ticks - 1) * kHeadlessTickMs / 1000.0 : 0.0; }

}  // namespace

std::string FormatProgress(double simulatedSeconds, double totalSeconds, double wallSeconds) {
  const double fraction = totalSeconds > 0 ? std::clamp(simulatedSeconds / totalSeconds, 0.0, 1.0) : 1.0;
  const int percent = static_cast<int>(std::floor(fraction * 100.0));
  char head[160];
  std::snprintf(head, sizeof head, "kelo: %.1f of %.1f s simulated (%d%%)", simulatedSeconds, totalSeconds, percent);
  std::string text = head;
  if (simulatedSeconds <= 0 || wallSeconds <= 0) return text;
  const double factor = simulatedSeconds / wallSeconds;
  char pace[64];
  std::snprintf(pace, sizeof pace, factor < 10 ? ", %.1fx real time" : ", %.0fx real time", factor);
  text += pace;
  text += ", " + Duration((totalSeconds - simulatedSeconds) / factor) + " left";
  return text;
}

ProgressLine::ProgressLine(int64_t ticks, bool shown, std::FILE* stream, WallClock clock)
    : ticks_(ticks), shown_(shown), stream_(stream), clock_(std::move(clock)), started_(clock_()) {}

ProgressLine::~ProgressLine() {
  if (!printed_) return;
  std::fputs("\r\033[K", stream_);
  std::fflush(stream_);
}

bool ProgressLine::ShownOn(std::FILE* stream, bool quiet) { return !quiet && ::isatty(::fileno(stream)) == 1; }

void ProgressLine::Update(int64_t ticksDone) {
  if (!shown_) return;
  const double wall = clock_() - started_;
  if (wall < kQuietStartSeconds) return;
  if (printed_ && wall - lastShown_ < kRefreshSeconds) return;
  lastShown_ = wall;
  printed_ = true;
  // Rewrites the line from its start and clears what a longer earlier line left.
  std::fprintf(stream_, "\r%s\033[K", FormatProgress(TickSeconds(ticksDone), TickSeconds(ticks_), wall).c_str());
  std::fflush(stream_);
}

}  // namespace kelo
