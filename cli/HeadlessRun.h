#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <QImage>

#include "cli/HeatGrid.h"
#include "cli/LineFigures.h"
#include "core/SimulationCore.h"
#include "core/SteppedClock.h"
#include "motion/HoldCause.h"

namespace kelo {

inline constexpr uint32_t kHeadlessTickMs = 10;  // the window's refresh period
inline constexpr int64_t kTraceEveryTicks = 10;  // a trace sample every 100 ms

// What one basket did over a run. Times are in ticks of kHeadlessTickMs, each counted once
// for the interval that ends with it (the first tick measures no time), in exactly one of the
// four times: together they are the run's ticks less one.
struct BasketRecord {
  double distance = 0.0;   // scene units travelled, summed over the ticks
  int64_t movingTicks = 0;
  int64_t heldTicks = 0;      // a step proposed a move that was refused
  int64_t pausedTicks = 0;    // waiting at a pause point
  int64_t standingTicks = 0;  // none of these: at a line's end, on a stopped line or a line of speed 0, on no line
  int line = -1;              // the line it is on: the first line in list order holding it, or the last such
};

struct LineRecord {
  int64_t entered = 0;  // a basket came onto this line from another line
  int64_t left = 0;     // a basket left this line for another line
};

// A basket held back on a running line at the end of a run for at least the stuck time.
struct StuckBasket {
  int basket = 0;             // its index in the scene's list at the end
  double sinceSeconds = 0.0;  // simulated time of the first refused step of its hold
  HoldCause cause;            // what holds it at the end
};

struct RunRecord {
  int64_t ticks = 0;
  double wallSeconds = 0.0;
  std::vector<LineRecord> lines;
  std::vector<LineFigures> lineFigures;  // per line, over the measured window
  std::vector<StuckBasket> stuck;        // in list order
  std::string lineSeriesCsv;             // the per-line figures per interval, rows only; when asked for
  std::vector<BasketRecord> baskets;
  QImage snapshot;  // the view at the end, when asked for; null if the view cannot be drawn
  // The figures of sources and sinks as report members; empty for a layout with neither.
  std::string flowFields;
  // Per sink, the cycle times (seconds) its figures in flowFields summarise, in the order absorbed.
  std::vector<std::vector<double>> sinkCycleTimes;
  // Where baskets were held over the measured window, when asked for.
  HeatGrid heldHeat;

  // The simulated time the ticks cover: the first tick measures none.
  double SimulatedSeconds() const { return ticks > 1 ? static_cast<double>(ticks - 1) * kHeadlessTickMs / 1000.0 : 0.0; }
};

struct HeadlessOptions {
  int64_t ticks = 0;
  bool allOn = false;     // "all on" before the first tick
  bool snapshot = false;  // draw the view at the end exactly as the window's frame would
  double warmupSeconds = 0.0;  // every figure starts here (simulated seconds)
  double intervalSeconds = 10.0;    // the series' interval (simulated seconds), at least one tick
  double stuckAfterSeconds = 30.0;  // a basket held this long at the end is stuck
  bool lineSeries = false;          // keep the per-line figures per interval as CSV rows
  bool heatMap = false;             // keep where baskets were held, over the picture of the view
  // Called after the first tick and every kTraceEveryTicks ticks after it, with the simulated
  // time in seconds; in a run of no tick, once with the starting state at time 0.
  std::function<void(double seconds, const Scene& scene, const RunRecord& record)> sample;
  // Called now and then with the ticks done so far: every 1024 ticks, and after each tick a
  // film frame shows.
  std::function<void(int64_t ticksDone)> progress;
  // A film: frame k shows the simulated time k * filmSpeed / filmFps seconds, that is the last
  // tick at or before it (FilmFrameTick), composed as the window composes its frame at that
  // tick; frames that fall on one tick show the same picture. The frames go to filmFrame in
  // order, with the simulated time of their tick in ms, for as long as the run has ticks: a run
  // of N ticks gives ceil(N x kHeadlessTickMs / 1000 x filmFps / filmSpeed) frames, so a film
  // lasts the run's SECONDS / filmSpeed; a run of no tick gives one, the starting state.
  // filmFrame returns false to end the run there.
  int filmFps = 0;          // frames per second of film; 0: no film
  double filmSpeed = 1.0;   // simulated seconds per second of film, above 0
  std::function<bool(const QImage& picture, uint64_t simulatedMs)> filmFrame;
};

// The tick (counted from 1, at simulated time (tick - 1) x kHeadlessTickMs) that frame k of a
// film at fps frames per second and speed simulated seconds per second of film shows: the last
// one at or before the simulated time k * speed / fps. Never decreases as k grows.
int64_t FilmFrameTick(int64_t frame, int fps, double speed);

// Runs the loaded scene of core for options.ticks ticks, each kHeadlessTickMs after the last on
// clock (the core's clock), as fast as the machine allows, through the same engine and frame
// composition as the window.
RunRecord RunHeadless(SimulationCore& core, SteppedClock& clock, const HeadlessOptions& options);

}  // namespace kelo
