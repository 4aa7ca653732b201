#include "cli/FlowReport.h"

#include <algorithm>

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

double Mean(const std::vector<double>& values) {
  if (values.empty()) return kNoValue;
  double sum = 0.0;
  for (const double value : values) sum += value;
  return sum / static_cast<double>(values.size());
}

}  // namespace

FlowTally::FlowTally(const Scene& scene, double warmupSeconds)
    : warmup_(warmupSeconds),
      sinks_(scene.sinks.size()),
      sources_(scene.sources.size()),
      wip_(warmupSeconds, static_cast<double>(scene.baskets.size())) {}

void FlowTally::After(const Scene& scene, const FlowStage& flow) {
  const FlowEvents& events = flow.LastEvents();
  wip_.Set(events.now, static_cast<double>(scene.baskets.size()));
  // The window is (warm-up, end]: what happens at the instant the warm-up ends belongs to it, so
  // that a window of 60 s holds 30 events of a 2 s rhythm, not 31. Without a warm-up, the
  // starting instant counts: its arrivals are the run's first.
  if (warmup_ > 0 ? !(events.now > warmup_) : events.now < 0) return;
  for (const FlowEvents::Left& left : events.left) {
    if (static_cast<std::size_t>(left.sink) >= sinks_.size()) continue;
    SinkFigures& sink = sinks_[static_cast<std::size_t>(left.sink)];
    ++sink.absorbed;
    sink.cycleTimes.push_back(events.now - left.enteredAt);
  }
  for (const FlowEvents::Entered& entered : events.entered) {
    if (static_cast<std::size_t>(entered.source) >= sources_.size()) continue;
    SourceFigures& source = sources_[static_cast<std::size_t>(entered.source)];
    ++source.entered;
    source.waits.push_back(events.now - entered.arrivedAt);
  }
  for (std::size_t i = 0; i < sources_.size(); ++i) {
    if (i < events.arrivals.size()) sources_[i].arrivals += events.arrivals[i];
    sources_[i].maxWaiting = std::max(sources_[i].maxWaiting, flow.Waiting(i));
  }
}

std::string FlowTally::JsonFields(const Scene& scene, const FlowStage& flow, double endSeconds) const {
  const double measured = endSeconds - warmup_;
  std::string out = "\"warmup_seconds\": " + JsonNumber(warmup_) +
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
  return out;
}

}  // namespace kelo
