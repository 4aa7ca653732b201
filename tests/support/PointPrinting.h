#pragma once

#include <ostream>

#include "scene/Scene.h"

namespace kelo {

// Lets test assertions print the points they compare.
inline std::ostream& operator<<(std::ostream& out, const Point3& p) {
  return out << "(" << p.x << ", " << p.y << ", " << p.z << ")";
}

}  // namespace kelo
