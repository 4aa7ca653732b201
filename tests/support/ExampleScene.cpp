/*
 * Fills the caller's scene in memory with fixed values: the view, two conveyor lines, then two
 * baskets with their last drawn points.
 */
#include "tests/support/ExampleScene.h"

#include <utility>

namespace kelo::test {

void BuildExampleScene(Scene& scene) {
  scene.view.title = "输送线料筐运转模拟示例";
  scene.view.margin = {80, 150};
  scene.view.position = {30, 80};
  scene.view.area = {15.0, 8.0};
  scene.view.showLine = 3;

  ConveyorLine sealing;
  sealing.name = "封口";
  sealing.position = {1.0, 1.0, 0.0};
  sealing.size = {6.0, 1.0, 0.0};
  sealing.start = {0.0, 0.5, 0.0};
  sealing.end = {6.0, 0.5, 0.0};
  sealing.pausePosition = {3.0, 0.5, 0.0};
  sealing.pauseTime = 2.0;
  sealing.active = sealing.running = 1;
  sealing.frame = 1;
  sealing.onlyOne = 0;
  sealing.speed = 0.5;
  sealing.order = 1;

  ConveyorLine weighing;
  weighing.name = "检量";
  // Position plus start gives (7.0, 1.5), which is also the first line's position plus its end:
  // 1.0 + 6.0 and 1.0 + 0.5.
  weighing.position = {6.5, 1.0, 0.0};
  weighing.size = {1.0, 5.5, 0.0};
  weighing.start = {0.5, 0.5, 0.0};
  weighing.end = {0.5, 5.0, 0.0};
  weighing.active = weighing.running = 1;
  weighing.frame = 1;
  weighing.onlyOne = 1;
  weighing.speed = 0.5;
  weighing.order = 2;

  scene.lines = {sealing, weighing};
  // The lines are assigned but baskets and lastDrawn are appended, so baskets already in the scene
  // would stay in front.
  for (const auto& [x, id] : {std::pair{1.5, 1}, std::pair{2.5, 2}}) {
    Basket basket;
    basket.position = {x, 1.5, 0.0};
    basket.size = 0.4;
    basket.id = id;
    scene.baskets.push_back(basket);
    scene.lastDrawn.push_back(basket.position);
  }
}

}  // namespace kelo::test
