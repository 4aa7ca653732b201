#pragma once

// Helpers of the scene tests: a scene full of values no loading would produce, and the
// diagnostics of a layout check listed as the command line prints them.

#include <filesystem>
#include <string>

#include "scene/LayoutCheck.h"
#include "scene/Scene.h"

namespace kelo::test {

// A scene in the middle of a run, with values no configuration of these tests produces, so that a
// change of any field shows.
inline void FillBusyScene(Scene& scene) {
  ConveyorLine line;
  line.position = {9.5, 8.5, 7.5};
  line.size = {6.5, 5.5, 4.5};
  line.active = 1;
  line.running = 0;
  line.frame = 1;
  line.onlyOne = 1;
  line.name = "旧线";
  line.start = {0.25, 0.5, 0.75};
  line.end = {3.25, 3.5, 3.75};
  line.pausePosition = {1.25, 1.5, 1.75};
  line.pauseTime = 4.5;
  line.order = 77;
  line.speed = -0.75;
  scene.lines = {line, line};
  scene.lines[1].name = "second";
  scene.baskets = {Basket{{11.0, 12.0, 13.0}, 0.75, 41, 500},
                   Basket{{14.0, 15.0, 16.0}, 0.5, 42, 0},
                   Basket{{-1.0, -2.0, -3.0}, 0.25, 43, 999}};
  scene.lastDrawn = {{10.0, 12.0, 13.0}, {14.0, 15.0, 16.0}, {-1.5, -2.0, -3.0}};
  scene.view.title = "旧标题";
  scene.view.margin = {17, 19};
  scene.view.position = {23, 29};
  scene.view.area = {31.5, 37.25};
  scene.view.showLine = 41;
  scene.lastStepTick = 123456;
}

// Every diagnostic of check, one a line as `file:line:column: severity: text`, for the
// message of a failed assertion.
inline std::string Listing(const std::filesystem::path& path, const LayoutCheck& check) {
  std::string out;
  for (const Diagnostic& diagnostic : check.diagnostics) out += FormatDiagnostic(path, diagnostic) + "\n";
  return out;
}

}  // namespace kelo::test
