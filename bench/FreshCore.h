#pragma once

#include <memory>
#include <mutex>

#include "core/SimulationCore.h"
#include "core/SteppedClock.h"

namespace kelo {

// A simulation core on a clock of its own, its scene filled by fill(scene) under the scene's
// lock: what a benchmark of whole runs builds before each timed run, and frees after it, both
// outside the timing. The core goes before its clock.
struct FreshCore {
  template <class Fill>
  explicit FreshCore(const Fill& fill) {
    const std::lock_guard<std::mutex> guard(core->SceneLock());
    fill(core->SceneUnlocked());
  }

  std::unique_ptr<SteppedClock> clock = std::make_unique<SteppedClock>();
  std::unique_ptr<SimulationCore> core = std::make_unique<SimulationCore>(*clock);
};

}  // namespace kelo
