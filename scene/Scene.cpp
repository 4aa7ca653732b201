/*
 * Copies basket positions into lastDrawn, resized first so that every index exists.
 */
#include "scene/Scene.h"

namespace kelo {

void RememberDrawnPositions(Scene& scene) {
  scene.lastDrawn.resize(scene.baskets.size());
  for (size_t i = 0; i < scene.baskets.size(); ++i) scene.lastDrawn[i] = scene.baskets[i].position;
}

}  // namespace kelo
