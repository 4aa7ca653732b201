// libFuzzer target: arbitrary bytes as config.json, through every step the program takes with
// the file (see ConfigPipeline.h). Built by tools/fuzz.sh.
#include <QGuiApplication>
#include <QImage>

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "fuzz/ConfigPipeline.h"
#include "render/Canvas.h"

namespace {

std::filesystem::path configPath;

void RemoveWorkDirectory() {
  std::error_code ignored;
  std::filesystem::remove_all(configPath.parent_path(), ignored);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/) {
  // Text is drawn with Qt's fonts, which need an application; the offscreen platform needs no
  // display. Both must live as long as the process.
  static char program[] = "kelo_config_fuzzer";
  static char platformOption[] = "-platform";
  static char platform[] = "offscreen";
  static char* qtArgv[] = {program, platformOption, platform, nullptr};
  static int qtArgc = 3;
  static QGuiApplication app(qtArgc, qtArgv);

  // Fonts are found and cached at the first text; do it here, not inside the first input.
  QImage warmUp(64, 32, QImage::Format_RGB32);
  kelo::Canvas(warmUp).TextOut(0, 0, "封口 LK1 x:1.000000");

  std::string directory = (std::filesystem::temp_directory_path() / "kelo-fuzz-XXXXXX").string();
  if (::mkdtemp(directory.data()) == nullptr) {
    std::perror("mkdtemp");
    std::abort();
  }
  configPath = std::filesystem::path(directory) / "config.json";
  std::atexit(RemoveWorkDirectory);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  {
    std::ofstream out(configPath, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    if (!out) {
      std::perror("writing the fuzzer's config.json");
      std::abort();
    }
  }
  const kelo::fuzz::PipelineResult result = kelo::fuzz::RunConfigPipeline(configPath);
  if (!result.violations.empty()) {
    for (const std::string& violation : result.violations) std::fprintf(stderr, "violation: %s\n", violation.c_str());
    std::abort();
  }
  return 0;
}
