#pragma once

#include <cstdint>

#include "scene/Scene.h"

namespace kelo {

// The arithmetic of a tick that every engine must do in exactly the same way, so that the
// reference engine and the indexed one give the same positions bit for bit.

// Seconds between the previous tick and now; 0 for the first tick. The unsigned difference
// is the true interval also across the counter's wrap to 0.
inline double ElapsedSeconds(uint32_t lastStepTick, uint32_t now) {
  if (lastStepTick == 0) return 0.0;
  return static_cast<double>(now - lastStepTick) / 1000.0;
}

// Seconds since the process clock read startMs. The difference is taken modulo 2^32 and then
// read as signed, which is what 32-bit signed subtraction gives without its overflow: a wait
// stays correct across the clock's wrap-around as long as it is shorter than about 24.8 days.
inline double SecondsSince(int32_t startMs, int32_t nowMs) {
  const auto differenceMs = static_cast<int32_t>(static_cast<uint32_t>(nowMs) - static_cast<uint32_t>(startMs));
  return static_cast<double>(differenceMs) / 1000.0;
}

// position moved by elapsedSeconds * speed along the line (towards its start for a negative
// speed). length is the line's length, not 0.
inline Point3 Travel(const ConveyorLine& line, const Point3& position, double elapsedSeconds, double length) {
  const Point3 direction{line.end.x - line.start.x, line.end.y - line.start.y, line.end.z - line.start.z};
  const double factor = elapsedSeconds * line.speed / length;
  return {position.x + direction.x * factor, position.y + direction.y * factor, position.z + direction.z * factor};
}

// Where a basket stops whose step would leave the line: on the end it travels towards, the
// start point (absolute) for a negative speed and the end point otherwise. The stop makes no
// collision test.
inline Point3 StopPoint(double speed, const Point3& startPoint, const Point3& endPoint) {
  return speed < 0.0 ? startPoint : endPoint;
}

// A line switched between two ticks moves baskets according to its new state from the tick
// after the next one. True when a line's effective state changed.
inline bool MakeRunningStatesEffective(Scene& scene) {
  bool changed = false;
  for (ConveyorLine& line : scene.lines) {
    changed = changed || line.active != line.running;
    line.active = line.running;
  }
  return changed;
}

}  // namespace kelo
