#pragma once

#include "scene/Scene.h"

namespace kelo::test {

// The scene that app/config.json loads, built from records: its view, its two lines and its
// two baskets, each standing where it was last drawn. The scene tests check that loading the
// file gives exactly this scene.
void LoadExampleScene(Scene& scene);

}  // namespace kelo::test
