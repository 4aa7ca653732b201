// Sources and sinks in the layout file: how they load, and what the check says about them.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "motion/LayoutWarnings.h"
#include "scene/LayoutCheck.h"
#include "scene/SceneLoading.h"
#include "tests/support/TempDir.h"

namespace kelo {
namespace {

using test::TempDir;

// One line from (0, 1) to (4, 1), a source at its start, a sink at its end.
std::string FlowFile(const std::string& sources, const std::string& sinks = R"([{"name": "out", "position": {"x": 4, "y": 1}}])") {
  return "{\"window\": {\"area\": {\"x\": 5, \"y\": 3}},\n"
         "\"ssx\": [{\"position\": {\"x\": 0, \"y\": 0}, \"start\": {\"x\": 0, \"y\": 1}, \"end\": {\"x\": 4, \"y\": 1},\n"
         "         \"static\": true, \"speed\": 2}],\n"
         "\"sources\": " + sources + ",\n\"sinks\": " + sinks + "}";
}

// Size, every, first and count all differ, so a value read into the wrong field fails the test
// below.
const std::string kGoodSource =
    R"([{"name": "in", "position": {"x": 0, "y": 1}, "size": 0.5, "every": 2, "first": 1, "count": 7, "random": true}])";

// Loads the plant as a reload does, all or nothing; the first failure, if any.
ConfigError LoadPlant(Scene& scene, const std::filesystem::path& path) {
  LayoutRecords records = ReadLayoutRecords(LoadOperation::kReload, path, nullptr);
  // Called even after a failed reading: the test of the malformed source relies on this call
  // leaving the scene alone then.
  ApplyLayoutRecords(records, scene);
  return records.load.errors.empty() ? ConfigError::kNone : records.load.errors.front();
}

// One line per diagnostic, so that a single comparison covers number, order, place and words. The
// fixed name c.json keeps the temporary folder's path out of the expected texts.
std::string Listing(const LayoutCheck& check) {
  std::string out;
  for (const Diagnostic& diagnostic : check.diagnostics) out += FormatDiagnostic("c.json", diagnostic) + "\n";
  return out;
}

TEST(FlowLoading, ReadsEveryKeyOfSourcesAndSinks) {
  const TempDir dir;
  Scene scene;
  ASSERT_EQ(LoadPlant(scene, dir.Write("config.json", FlowFile(kGoodSource))), ConfigError::kNone);
  ASSERT_EQ(scene.sources.size(), 1u);
  const Source& source = scene.sources[0];
  EXPECT_EQ(source.name, "in");
  EXPECT_EQ(source.position, (Point3{0, 1, 0}));
  EXPECT_EQ(source.size, 0.5);
  EXPECT_EQ(source.every, 2.0);
  EXPECT_EQ(source.first, 1.0);
  EXPECT_EQ(source.count, 7);
  EXPECT_TRUE(source.random);
  ASSERT_EQ(scene.sinks.size(), 1u);
  EXPECT_EQ(scene.sinks[0].name, "out");
  EXPECT_EQ(scene.sinks[0].position, (Point3{4, 1, 0}));
}

// The second file has a refused source and an empty list of sinks. Had its sinks been applied all
// the same, the one named "out" would be gone and the comparison with the copy would fail.
TEST(FlowLoading, AMalformedSourceLeavesLinesSourcesAndSinksAsTheyWere) {
  const TempDir dir;
  Scene scene;
  ASSERT_EQ(LoadPlant(scene, dir.Write("a.json", FlowFile(kGoodSource))), ConfigError::kNone);
  const Scene before = scene;
  const std::string bad = R"([{"position": {"x": 0, "y": 1}, "size": 0.5, "every": 0}])";
  EXPECT_EQ(LoadPlant(scene, dir.Write("b.json", FlowFile(bad, "[]"))), ConfigError::kMalformed);
  EXPECT_EQ(scene, before);
}

// Two lists to put into FlowFile, the error code that both the loading and the check must give,
// and the whole expected listing, empty when there is nothing to say.
struct FlowCase {
  const char* what;
  std::string sources;
  std::string sinks;
  ConfigError error;
  std::string listing;

  friend void PrintTo(const FlowCase& c, std::ostream* os) { *os << c.what; }
};

class FlowCheckTest : public ::testing::TestWithParam<FlowCase> {};

// The check agrees with the loading, and places and words each diagnostic.
TEST_P(FlowCheckTest, AgreesWithTheLoadingAndPlacesEachDiagnostic) {
  const TempDir dir;
  const FlowCase& c = GetParam();
  const auto path = dir.Write("config.json", FlowFile(c.sources, c.sinks));
  Scene scene;
  // The same file goes through the reload and through the check, and both codes are held against
  // the case. A file with warnings alone must still give kNone.
  EXPECT_EQ(LoadPlant(scene, path), c.error);
  const LayoutCheck check = CheckLayout(path, FindLayoutWarnings);
  EXPECT_EQ(check.error, c.error);
  EXPECT_EQ(Listing(check), c.listing);
}

// Stands at (4, 1), the end point of the one line, so it draws no warning of its own.
const std::string kSink = R"([{"name": "out", "position": {"x": 4, "y": 1}}])";

INSTANTIATE_TEST_SUITE_P(
    Cases, FlowCheckTest,
    ::testing::Values(
        FlowCase{"sound", kGoodSource, kSink, ConfigError::kNone, ""},
        FlowCase{"no sources and no sinks", "[]", "[]", ConfigError::kNone, ""},
        FlowCase{"every 0", R"([{"position": {"x": 0, "y": 1}, "size": 0.5, "every": 0}])", kSink,
                 ConfigError::kMalformed, "c.json:4:66: error: sources[0].every: must be above 0, found a number 0\n"},
        FlowCase{"size negative", R"([{"position": {"x": 0, "y": 1}, "size": -0.5, "every": 1}])", kSink,
                 ConfigError::kMalformed, "c.json:4:52: error: sources[0].size: must be above 0, found a number -0.5\n"},
        FlowCase{"every missing", R"([{"position": {"x": 0, "y": 1}, "size": 0.5}])", kSink, ConfigError::kMalformed,
                 "c.json:4:13: error: sources[0]: every must be above 0, found nothing (a missing key reads as 0)\n"},
        FlowCase{"every a string", R"([{"position": {"x": 0, "y": 1}, "size": 0.5, "every": "2"}])", kSink,
                 ConfigError::kMalformed, "c.json:4:66: error: sources[0].every: expected a number, found a string \"2\"\n"},
        FlowCase{"unknown key", R"([{"position": {"x": 0, "y": 1}, "size": 0.5, "every": 1, "evry": 2}])", kSink,
                 ConfigError::kNone,
                 "c.json:4:69: warning: sources[0].evry: unknown key, ignored; did you mean 'every'?\n"},
        FlowCase{"source on no line", R"([{"position": {"x": 0, "y": 2}, "size": 0.5, "every": 1}])", kSink,
                 ConfigError::kNone,
                 "c.json:4:26: warning: sources[0].position: the source at (0, 2, 0) lies on no line: its baskets never "
                 "move\n"},
        FlowCase{"two sources at one place",
                 R"([{"position": {"x": 1, "y": 1}, "size": 0.5, "every": 1}, {"position": {"x": 1, "y": 1}, "size": 0.5, "every": 3}])",
                 kSink, ConfigError::kNone,
                 "c.json:4:83: warning: sources[1].position: the source stands where sources[0] does, at (1, 1, 0): they "
                 "share one "
                 "place, and each waits while the other's basket stands there\n"},
        FlowCase{"sink at no end point", kGoodSource, R"([{"position": {"x": 3, "y": 1}}])", ConfigError::kNone,
                 "c.json:5:24: warning: sinks[0].position: the sink at (3, 1, 0) is at no line's end point: baskets stop only at "
                 "end points, so a basket leaves here only if it happens to stand on it at the end of a tick\n"}));

}  // namespace
}  // namespace kelo
