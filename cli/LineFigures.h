#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "motion/MotionEngine.h"
#include "study/Statistics.h"

namespace kelo {

// The stretch of simulated time the figures of a run cover: from the warm-up on (with none,
// from time 0 on, its first instant included), cut into intervals of a fixed length for the
// series. An interval is (start, end]; the times are computed from the warm-up by
// multiplication, so that the hundredth interval ends where it should and not where a sum of
// a hundred roundings puts it.
class MeasuredTime {
 public:
  MeasuredTime(double warmupSeconds, double intervalSeconds) : warmup_(warmupSeconds), interval_(intervalSeconds) {}

  double Warmup() const { return warmup_; }
  double IntervalSeconds() const { return interval_; }
  // Whether what happens at t (seconds) is measured.
  bool Counts(double t) const { return warmup_ > 0 ? t > warmup_ : t >= 0; }
  // The interval index counts from 0; its bounds.
  double IntervalStart(int64_t index) const { return warmup_ + static_cast<double>(index) * interval_; }
  double IntervalEnd(int64_t index) const { return warmup_ + static_cast<double>(index + 1) * interval_; }

 private:
  double warmup_;
  double interval_;
};

// What the baskets on one line did over a stretch of time.
struct LineFigures {
  double meanBaskets = kNoValue;    // time-average of the baskets on it
  double maxBaskets = kNoValue;
  double movedFraction = kNoValue;  // of the time baskets spent on it, the part they moved;
  double heldFraction = kNoValue;   // and the part they were held; none when no basket was on it
};

// The per-line figures of a run: how many baskets a line carries over time, and how their time
// on it splits into moving and being held, over the measured window and per interval. A basket
// is on the line the run's records file it under (the first line holding it; a basket off
// every line stays under its last one). Counts change only where baskets change lines, enter
// or leave, and basket time is added by whoever keeps each basket's outcome: a tick costs the
// baskets that changed, not the lines.
class LineTally {
 public:
  // basketsOnLines: per line, the baskets on it at the start; the window starts at windowStart.
  LineTally(const std::vector<int32_t>& basketsOnLines, double windowStart);

  // A basket went from line `from` to line `to` at time now; -1 for none (it entered or left
  // the layout). A crossing from one line to another counts as leaving and entering when
  // counted is true.
  void Move(int from, int to, double now, bool counted);
  // Measured basket time on line: ticks ticks of outcome.
  void AddTicks(int line, BasketOutcome outcome, int64_t ticks);

  // Ends the current interval, (start, end], and starts the next at end. With csv, appends one
  // row per line: start,end,line,name,entered,left,mean_baskets,max_baskets,moved_fraction,
  // held_fraction.
  void CloseInterval(double start, double end, const std::vector<std::string>& names, std::string* csv);

  // The figures of line over the measured window, up to end.
  LineFigures Whole(std::size_t line, double end) const;

  static std::string CsvHeader();

 private:
  struct Counts {
    int64_t moving = 0;  // basket ticks
    int64_t held = 0;
    int64_t all = 0;
    int64_t entered = 0;
    int64_t left = 0;
  };
  static LineFigures FiguresOf(const TimeAverage& occupancy, const Counts& counts, double end);

  std::vector<int32_t> onLine_;
  std::vector<TimeAverage> whole_;
  std::vector<TimeAverage> interval_;
  std::vector<Counts> wholeCounts_;
  std::vector<Counts> intervalCounts_;
};

}  // namespace kelo
