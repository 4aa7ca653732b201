#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>

namespace kelo {

// The progress line's text: how far the run has come in simulated time and of the whole, how
// many times faster than real time it goes, and how long it will still take at that pace, as
// "kelo: 12.3 of 60.0 s simulated (20%), 45x real time, 0:00:01 left". The percentage is
// rounded down, so 100% means done. Nothing is said of the time left before any simulated time
// has passed.
std::string FormatProgress(double simulatedSeconds, double totalSeconds, double wallSeconds);

// Shows how far a long run has come, on one line of a terminal rewritten in place at most four
// times a second, from the run's first second of wall-clock time on. Says nothing when the
// stream is not a terminal (pipes, files and CI logs stay clean) or the user asked for quiet;
// the line is wiped when the run ends.
class ProgressLine {
 public:
  using WallClock = std::function<double()>;  // seconds, from any fixed start

  // shown: whether the line may appear at all (see ShownOn).
  ProgressLine(int64_t ticks, bool shown, std::FILE* stream, WallClock clock);
  ~ProgressLine();
  ProgressLine(const ProgressLine&) = delete;
  ProgressLine& operator=(const ProgressLine&) = delete;

  // Whether a run's progress goes to stream: a terminal, and not quiet.
  static bool ShownOn(std::FILE* stream, bool quiet);

  // After ticksDone of the run's ticks.
  void Update(int64_t ticksDone);

 private:
  int64_t ticks_;
  bool shown_;
  std::FILE* stream_;
  WallClock clock_;
  double started_;
  double lastShown_ = 0.0;
  bool printed_ = false;
};

}  // namespace kelo
