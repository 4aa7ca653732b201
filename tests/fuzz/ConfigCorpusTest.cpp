#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "fuzz/ConfigPipeline.h"

namespace kelo::fuzz {
namespace {

// Every file of a directory of fuzz/, in name order.
std::vector<std::filesystem::path> FilesIn(const std::string& directory) {
  std::vector<std::filesystem::path> files;
  for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::path(KELO_FUZZ_DIR) / directory)) {
    if (entry.is_regular_file() && entry.path().filename().string()[0] != '.') files.push_back(entry.path());
  }
  std::sort(files.begin(), files.end());
  return files;
}

void ExpectNoViolations(const std::filesystem::path& file) {
  SCOPED_TRACE(file.filename().string());
  const PipelineResult result = RunConfigPipeline(file);
  for (const std::string& violation : result.violations) ADD_FAILURE() << violation;
}

// The seed configurations go the whole way through; the sanitizer builds of this suite check
// them for undefined behaviour as the fuzzer does.
TEST(ConfigCorpusTest, SeedsRunWithoutBrokenPromises) {
  const std::vector<std::filesystem::path> seeds = FilesIn("corpus");
  ASSERT_FALSE(seeds.empty());
  for (const std::filesystem::path& seed : seeds) ExpectNoViolations(seed);
}

TEST(ConfigCorpusTest, TheExampleIsReadAndDrawn) {
  const PipelineResult result = RunConfigPipeline(std::filesystem::path(KELO_FUZZ_DIR) / "corpus" / "example.json");
  EXPECT_TRUE(result.layoutLoaded);
  EXPECT_TRUE(result.frameComposed);
  EXPECT_TRUE(result.violations.empty());
}

// Inputs the fuzzer once broke the program with, kept after the fix.
TEST(ConfigCorpusTest, SavedFindingsStayFixed) {
  const std::vector<std::filesystem::path> findings = FilesIn("regressions");
  if (findings.empty()) GTEST_SKIP() << "fuzz/regressions/ holds no finding yet";
  for (const std::filesystem::path& finding : findings) ExpectNoViolations(finding);
}

}  // namespace
}  // namespace kelo::fuzz
