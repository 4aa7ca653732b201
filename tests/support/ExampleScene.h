#pragma once

#include "scene/Scene.h"

namespace kelo::test {

// The scene that app/config.json loads, built from records: its view, its two lines and its
// two baskets.
void LoadExampleScene(Scene& scene);

}  // namespace kelo::test
