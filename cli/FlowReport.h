#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/Flow.h"
#include "scene/Scene.h"
#include "study/Statistics.h"

namespace kelo {

// The figures of a capacity study, kept over a headless run from what the flow stage did in
// each tick. Every figure starts at the warm-up (simulated seconds): events up to it are not
// counted, and time averages start there with the value standing at that moment.
class FlowTally {
 public:
  FlowTally(const Scene& scene, double warmupSeconds);

  // After every tick, with the scene and the stage as that tick left them.
  void After(const Scene& scene, const FlowStage& flow);

  // The figures as members of the report's top-level object ("key": value pairs, no braces),
  // at the simulated time endSeconds.
  std::string JsonFields(const Scene& scene, const FlowStage& flow, double endSeconds) const;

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

  double warmup_;
  std::vector<SinkFigures> sinks_;
  std::vector<SourceFigures> sources_;
  TimeAverage wip_;
};

}  // namespace kelo
