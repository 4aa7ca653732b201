#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "cli/LineFigures.h"
#include "core/Flow.h"
#include "scene/Scene.h"
#include "study/Statistics.h"

namespace kelo {

// The figures of a capacity study, kept over a headless run from what the flow stage did in
// each tick. Every figure starts at the warm-up (simulated seconds): events up to it are not
// counted, and time averages start there with the value standing at that moment. The series
// gives the work in progress and the sinks' and sources' counts per interval, for plotting.
class FlowTally {
 public:
  FlowTally(const Scene& scene, const MeasuredTime& time);

  // After every tick, with the scene and the stage as that tick left them.
  void After(const Scene& scene, const FlowStage& flow);
  // Ends the current interval of the series at end; the next starts there.
  void CloseInterval(double end);

  // The figures as members of the report's top-level object ("key": value pairs, no braces),
  // at the simulated time endSeconds.
  std::string JsonFields(const Scene& scene, const FlowStage& flow, double endSeconds) const;
  // Per sink, the cycle times (seconds) behind its figures, in the order absorbed.
  std::vector<std::vector<double>> CycleTimes() const;

 private:
  struct SinkFigures {
    int64_t absorbed = 0;
    std::vector<double> cycleTimes;  // seconds from entering the layout to leaving it
  };
  struct SourceFigures {
    int64_t arrivals = 0;
    int64_t entered = 0;
    std::size_t maxWaiting = 0;
    std::vector<double> waits;  // seconds from arrival to entering
  };

  // The counts of one interval of the series.
  struct IntervalCounts {
    std::vector<int64_t> absorbed;  // per sink
    std::vector<int64_t> arrivals;  // per source
    std::vector<int64_t> entered;   // per source
  };
  // The series, an entry per closed interval.
  struct Series {
    std::vector<double> ends;
    std::vector<double> wip;  // time-average over the interval
    std::vector<std::vector<int64_t>> absorbed;  // per sink, per interval
    std::vector<std::vector<int64_t>> arrivals;  // per source, per interval
    std::vector<std::vector<int64_t>> entered;   // per source, per interval
  };

  std::string SeriesJson(const Scene& scene) const;

  MeasuredTime time_;
  std::vector<SinkFigures> sinks_;
  std::vector<SourceFigures> sources_;
  TimeAverage wip_;
  double wipNow_;
  TimeAverage intervalWip_;
  IntervalCounts interval_;
  Series series_;
};

}  // namespace kelo
