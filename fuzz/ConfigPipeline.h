#pragma once

// The whole road of one config.json through the program, without a window: the simulation core
// the window drives loads it at start-up, the layout check reaches the loading's verdict, the
// basket commands and a reload read it again between motion ticks on a hand-set clock, and one
// frame is composed. Shared by the fuzzer and by the test that replays its corpus and its saved
// findings, so both run exactly the same steps.

#include <filesystem>
#include <string>
#include <vector>

namespace kelo::fuzz {

// The largest side of the frame the pipeline composes, pixels. Larger configured areas are
// shrunk to it before the frame (see RunConfigPipeline).
inline constexpr int kFrameSideLimit = 128;

// At most this many lines and baskets take part in the ticks: the tick's cost grows with
// their product, and a slow input teaches the fuzzer nothing about faults.
inline constexpr size_t kTickedItemLimit = 48;

struct PipelineResult {
  bool layoutLoaded = false;      // the start-up loaded view, lines and baskets without a failure
  bool frameComposed = false;     // ComposeFrame returned an image
  std::vector<std::string> violations;  // broken promises; empty when all held
};

// Runs every step on the file at configPath. Never throws; everything the program promises
// about a loading that fails (error reported, scene exactly as before) and about the scene's
// invariants is checked and every breach is described in violations.
// A QGuiApplication must exist (the frame draws text).
PipelineResult RunConfigPipeline(const std::filesystem::path& configPath);

}  // namespace kelo::fuzz
