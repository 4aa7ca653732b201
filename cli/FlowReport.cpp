/*
 * Tallies what baskets do during a run and turns the tallies into JSON text for the report. After
 * takes in the flow stage's events once per tick, adding the counts both to the totals of the
 * whole window and to those of the current interval. CloseInterval moves the interval's counts
 * into the series and starts the next interval from zero. JsonFields reads the totals, and through
 * SeriesJson the closed intervals, without changing either, so counts added since the last
 * CloseInterval are in the totals but not in the series.
 */
#include "cli/FlowReport.h"

#include <algorithm>
#include <type_traits>

#include "cli/Report.h"

namespace kelo {

namespace {

// Baskets per minute over the measured window; no value for a window of no length.
double PerMinute(int64_t count, double seconds) { return seconds > 0 ? static_cast<double>(count) * 60.0 / seconds : kNoValue; }

std::string SummaryJson(const SampleSummary& summary) {
  return "{\"mean\": " + JsonNumber(summary.mean) + ", \"min\": " + JsonNumber(summary.min) +
         ", \"p50\": " + JsonNumber(summary.p50) + ", \"p90\": " + JsonNumber(summary.p90) +
         ", \"p95\": " + JsonNumber(summary.p95) + ", \"max\": " + JsonNumber(summary.max) + "}";
}

std::string Name(std::string_view name) {
  std::string out;
  AppendJsonString(name, out);
  return out;
}

// An empty list gives kNoValue rather than a division of zero by zero.
double Mean(const std::vector<double>& values) {
  if (values.empty()) return kNoValue;
  double sum = 0.0;
  for (const double value : values) sum += value;
  return sum / static_cast<double>(values.size());
}

}  // namespace

// Sinks and sources are matched to the scene by index, so the totals, the interval's counts and
// the series are all sized from the same two lists. wipNow_ is declared before intervalWip_ and is
// therefore already set when intervalWip_ is built from it; swapping the two members would read an
// uninitialised value.
FlowTally::FlowTally(const Scene& scene, const MeasuredTime& time)
    : time_(time),
      sinks_(scene.sinks.size()),
      sources_(scene.sources.size()),
      wip_(time.Warmup(), static_cast<double>(scene.baskets.size())),
      wipNow_(static_cast<double>(scene.baskets.size())),
      intervalWip_(time.Warmup(), wipNow_),
      interval_{std::vector<int64_t>(scene.sinks.size()), std::vector<int64_t>(scene.sources.size()),
                std::vector<int64_t>(scene.sources.size())} {
  series_.absorbed.resize(scene.sinks.size());
  series_.arrivals.resize(scene.sources.size());
  series_.entered.resize(scene.sources.size());
}

void FlowTally::After(const Scene& scene, const FlowStage& flow) {
  const FlowEvents& events = flow.LastEvents();
  // These updates come before the warm-up test below, so that the level standing when the warm-up
  // ends is known even if no basket moves at that moment.
  wipNow_ = static_cast<double>(scene.baskets.size());
  wip_.Set(events.now, wipNow_);
  intervalWip_.Set(events.now, wipNow_);
  // The window is (warm-up, end]: what happens at the instant the warm-up ends belongs to it, so
  // that a window of 60 s holds 30 events of a 2 s rhythm, not 31. Without a warm-up, the
  // starting instant counts: its arrivals are the run's first.
  if (!time_.Counts(events.now)) return;
  for (const FlowEvents::Left& left : events.left) {
    // A negative index becomes a huge unsigned value in the cast, so this one test rejects it
    // along with an index past the end.
    if (static_cast<std::size_t>(left.sink) >= sinks_.size()) continue;
    SinkFigures& sink = sinks_[static_cast<std::size_t>(left.sink)];
    ++sink.absorbed;
    ++interval_.absorbed[static_cast<std::size_t>(left.sink)];
    // The whole stay is kept, even the part before the warm-up ended: with a warm-up of 60 s, a
    // basket that entered at 50 s and left at 70 s gives 20 s.
    sink.cycleTimes.push_back(events.now - left.enteredAt);
  }
  for (const FlowEvents::Entered& entered : events.entered) {
    if (static_cast<std::size_t>(entered.source) >= sources_.size()) continue;
    SourceFigures& source = sources_[static_cast<std::size_t>(entered.source)];
    ++source.entered;
    ++interval_.entered[static_cast<std::size_t>(entered.source)];
    source.waits.push_back(events.now - entered.arrivedAt);
  }
  for (std::size_t i = 0; i < sources_.size(); ++i) {
    // A source beyond the end of the arrivals list adds no arrivals, but its queue is still looked
    // at for the maximum.
    if (i < events.arrivals.size()) {
      sources_[i].arrivals += events.arrivals[i];
      interval_.arrivals[i] += events.arrivals[i];
    }
    sources_[i].maxWaiting = std::max(sources_[i].maxWaiting, flow.Waiting(i));
  }
}

// Whatever After has added by the time of this call falls into the closing interval, so a tick
// that ends exactly at end must be passed to After first.
void FlowTally::CloseInterval(double end) {
  series_.ends.push_back(end);
  series_.wip.push_back(intervalWip_.Summarize(end).mean);
  // Replaced only after its mean is taken; the new average starts from the present level, since
  // baskets already in the layout stay there across the boundary.
  intervalWip_ = TimeAverage(end, wipNow_);
  const auto close = [](std::vector<int64_t>& counts, std::vector<std::vector<int64_t>>& series) {
    for (std::size_t i = 0; i < counts.size(); ++i) {
      series[i].push_back(counts[i]);
      // Zeroing makes each entry a count of its own interval: 5 baskets and then 7 give 5, 7 and
      // not 5, 12.
      counts[i] = 0;
    }
  };
  close(interval_.absorbed, series_.absorbed);
  close(interval_.arrivals, series_.arrivals);
  close(interval_.entered, series_.entered);
}

std::string FlowTally::SeriesJson(const Scene& scene) const {
  // Serves both kinds of list: doubles go through JsonNumber, while integer counts are written
  // digit for digit.
  const auto numbers = [](const auto& values) {
    std::string out = "[";
    for (std::size_t i = 0; i < values.size(); ++i) {
      if (i > 0) out += ", ";
      if constexpr (std::is_same_v<std::decay_t<decltype(values[i])>, double>) {
        out += JsonNumber(values[i]);
      } else {
        out += std::to_string(values[i]);
      }
    }
    return out + "]";
  };
  std::string out = "{\"interval_seconds\": " + JsonNumber(time_.IntervalSeconds()) +
                    ",\n    \"end_seconds\": " + numbers(series_.ends) + ",\n    \"wip\": " + numbers(series_.wip) +
                    ",\n    \"sinks\": [";
  for (std::size_t i = 0; i < series_.absorbed.size() && i < scene.sinks.size(); ++i) {
    out += (i == 0 ? "\n      " : ",\n      ");
    out += "{\"name\": " + Name(scene.sinks[i].name) + ", \"absorbed\": " + numbers(series_.absorbed[i]) + "}";
  }
  out += "],\n    \"sources\": [";
  for (std::size_t i = 0; i < series_.arrivals.size() && i < scene.sources.size(); ++i) {
    out += (i == 0 ? "\n      " : ",\n      ");
    out += "{\"name\": " + Name(scene.sources[i].name) + ", \"arrivals\": " + numbers(series_.arrivals[i]) +
           ", \"entered\": " + numbers(series_.entered[i]) + "}";
  }
  return out + "]}";
}

std::vector<std::vector<double>> FlowTally::CycleTimes() const {
  std::vector<std::vector<double>> times;
  times.reserve(sinks_.size());
  for (const SinkFigures& sink : sinks_) times.push_back(sink.cycleTimes);
  return times;
}

std::string FlowTally::JsonFields(const Scene& scene, const FlowStage& flow, double endSeconds) const {
  // Negative when the run ends before the warm-up does. The printed length is then held at 0, and
  // PerMinute gives no value for the throughputs.
  const double measured = endSeconds - time_.Warmup();
  std::string out = "\"warmup_seconds\": " + JsonNumber(time_.Warmup()) +
                    ", \"measured_seconds\": " + JsonNumber(std::max(measured, 0.0));
  out += ", \"sinks\": [";
  for (std::size_t i = 0; i < sinks_.size() && i < scene.sinks.size(); ++i) {
    const SinkFigures& sink = sinks_[i];
    out += i == 0 ? "\n    " : ",\n    ";
    out += "{\"name\": " + Name(scene.sinks[i].name) + ", \"absorbed\": " + std::to_string(sink.absorbed) +
           ", \"throughput_per_minute\": " + JsonNumber(PerMinute(sink.absorbed, measured)) +
           ", \"cycle_time\": " + SummaryJson(Summarize(sink.cycleTimes)) + "}";
  }
  out += sinks_.empty() ? "]" : "\n  ]";
  out += ", \"sources\": [";
  for (std::size_t i = 0; i < sources_.size() && i < scene.sources.size(); ++i) {
    // The mean wait covers only baskets that entered within the window; those still queued show up
    // in waiting, which is read from the stage as it stands now. Entered can exceed arrivals,
    // because a basket may arrive during the warm-up and enter after it.
    const SourceFigures& source = sources_[i];
    out += i == 0 ? "\n    " : ",\n    ";
    out += "{\"name\": " + Name(scene.sources[i].name) + ", \"arrivals\": " + std::to_string(source.arrivals) +
           ", \"entered\": " + std::to_string(source.entered) + ", \"waiting\": " + std::to_string(flow.Waiting(i)) +
           ", \"max_waiting\": " + std::to_string(source.maxWaiting) +
           ", \"mean_wait_seconds\": " + JsonNumber(Mean(source.waits)) + "}";
  }
  out += sources_.empty() ? "]" : "\n  ]";
  const TimeSummary wip = wip_.Summarize(endSeconds);
  out += ", \"wip\": {\"mean\": " + JsonNumber(wip.mean) + ", \"max\": " + JsonNumber(wip.max) + "}";
  out += ", \"series\": " + SeriesJson(scene);
  return out;
}

}  // namespace kelo
