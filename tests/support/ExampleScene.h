#pragma once

#include "scene/Scene.h"

namespace kelo::test {

// Builds into an empty scene, from records and without reading any file, the scene that
// app/config.json loads: its view, its two lines and its two baskets, each standing where it
// was last drawn. The scene tests check that loading the file gives exactly this scene.
void BuildExampleScene(Scene& scene);

}  // namespace kelo::test
