/*
 * Loads layout texts into a scene through the four operations, start-up, reload, reset and add,
 * and checks what each changes and what it leaves alone. The fixture writes the text to a
 * temporary file, reads it into records without touching the scene, and then applies the records,
 * which gives the scene, the window settings and the load's errors and diagnostics to compare.
 * Many tests first fill the scene with other values, so that a value left over from before cannot
 * pass for one that was read. Tests of failures copy the scene beforehand and compare it with the
 * copy afterwards.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <limits>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Platform.h"
#include "scene/SceneLoading.h"
#include "tests/scene/SceneTestSupport.h"
#include "tests/support/CaseName.h"
#include "tests/support/ExampleScene.h"
#include "tests/support/SceneComparison.h"
#include "tests/support/TempDir.h"

namespace kelo {
namespace {

using test::ExpectSameBasket;
using test::ExpectSameBaskets;
using test::ExpectSameLines;
using test::ExpectSamePoints;
using test::ExpectSameScene;
using test::ExpectSameView;
using test::FillBusyScene;
using test::TempDir;

constexpr int32_t kIntMax = std::numeric_limits<int32_t>::max();
constexpr int32_t kIntMin = std::numeric_limits<int32_t>::min();

// GoogleTest makes a new fixture for each test and each parameter, so the scene starts afresh
// there. Within one test the scene lasts from load to load, while window_ and load_ show the
// latest load alone.
class SceneLoadingTest : public ::testing::Test {
 protected:
  // One file name serves for all texts, so a test that loads several times replaces the file
  // before each reading.
  std::filesystem::path Config(const std::string& text) { return dir_.Write("config.json", text); }

  // Reads the file for operation and puts what it read into scene_, as the core does while it
  // holds the scene's lock; window_ is then what the main window is to show. The first
  // failure, or kNone.
  ConfigError Load(LoadOperation operation, const std::filesystem::path& path) {
    // Reading is not given the scene, so whatever goes wrong here cannot change it; the scene
    // changes only when the records are applied.
    LayoutRecords records = ReadLayoutRecords(operation, path, nullptr);
    window_ = ApplyLayoutRecords(records, scene_);
    load_ = records.load;
    // A start-up can collect two errors, one for the lines and one for the baskets. Tests that
    // care about the number look at load_.errors.
    return load_.errors.empty() ? ConfigError::kNone : load_.errors.front();
  }

  // The view as a reload reads it, with the rest of the file, all of it or nothing.
  ConfigError LoadView(const std::string& text) { return Load(LoadOperation::kReload, Config(text)); }
  // The lines as the start-up reads them, with the rest of the file.
  ConfigError LoadLines(const std::string& text) { return Load(LoadOperation::kStartUp, Config(text)); }
  ConfigError Reset(const std::string& text) { return Load(LoadOperation::kReset, Config(text)); }
  ConfigError Add(const std::string& text) { return Load(LoadOperation::kAdd, Config(text)); }

  TempDir dir_;
  Scene scene_;
  // Empty when the load gave the main window nothing to show, as after a failed reload.
  std::optional<WindowSettings> window_;
  LayoutLoad load_;
};

// ---- The view ----------------------------------------------------------------------------

TEST_F(SceneLoadingTest, ViewReadsEveryKeyThenSetsCaptionAndSize) {
  // Values unlike those in the text below, so that a key that is not read shows up as a
  // difference.
  FillBusyScene(scene_);
  ASSERT_EQ(LoadView(R"({"window": {"name": "输送线料筐运转模拟示例",
      "margin": {"x": 80, "y": 150}, "position": {"x": 30, "y": 81},
      "area": {"x": 15.0, "y": 8.0}, "showline": 4}})"),
            ConfigError::kNone);
  ViewSettings expected;
  expected.title = "输送线料筐运转模拟示例";
  expected.margin = {80, 150};
  expected.position = {30, 81};
  expected.area = {15.0, 8.0};
  expected.showLine = 4;
  ExpectSameView(expected, scene_.view);
  ASSERT_TRUE(window_.has_value());
  EXPECT_EQ(window_->caption, "输送线料筐运转模拟示例");
  // The drawing's size in pixels plus the margin: 15.0 at 100 pixels a unit is 1500, and 80 makes
  // 1580; 8.0 gives 800, and 150 makes 950. The position does not count.
  EXPECT_EQ(window_->outerSize.x, 1580);
  EXPECT_EQ(window_->outerSize.y, 950);
}

TEST_F(SceneLoadingTest, ViewWithMissingKeysReadsZeroNotTheEarlierValues) {
  // A missing key, an empty object and null all read alike, and so does a whole document that is
  // null. The area with nothing but a z has neither x nor y, so both read as zero.
  for (const std::string text :
       {"{}", R"({"window": {}})", R"({"window": null})", "null",
        R"({"window": {"margin": null, "position": {}, "area": {"z": 5}}, "ssx": []})"}) {
    SCOPED_TRACE(text);
    FillBusyScene(scene_);
    ASSERT_EQ(LoadView(text), ConfigError::kNone);
    ViewSettings expected;
    // Zero is not what the start-up sets before it reads, such as a margin of 80 and 150: a file
    // that loads replaces those defaults even where it says nothing.
    expected.margin = {0, 0};
    expected.position = {0, 0};
    expected.area = {0.0, 0.0};
    expected.showLine = 0;
    ExpectSameView(expected, scene_.view);
    ASSERT_TRUE(window_.has_value());
    EXPECT_EQ(window_->caption, "");
    EXPECT_EQ(window_->outerSize.x, 0);
    EXPECT_EQ(window_->outerSize.y, 0);
  }
}

struct OuterSizeCase {
  const char* what;
  std::string area;    // JSON of "area"
  std::string margin;  // JSON of "margin"
  int width;
  int height;

  friend void PrintTo(const OuterSizeCase& c, std::ostream* os) { *os << c.what; }
};

class OuterSizeTest : public SceneLoadingTest, public ::testing::WithParamInterface<OuterSizeCase> {};

// The margin is added in floating point and the sum is truncated once. 4.35 units make
// 434.99999999999994 pixels; with 80 added the sum rounds to 515, where truncating first would
// give 514. With no margin the same drawing gives 434.
TEST_P(OuterSizeTest, TruncatesAfterAddingTheMargin) {
  const OuterSizeCase& c = GetParam();
  ASSERT_EQ(LoadView(R"({"window": {"area": )" + c.area + R"(, "margin": )" + c.margin + "}}"),
            ConfigError::kNone);
  ASSERT_TRUE(window_.has_value());
  EXPECT_EQ(window_->outerSize.x, c.width) << c.what;
  EXPECT_EQ(window_->outerSize.y, c.height) << c.what;
}

// Truncation goes toward zero, so -0.1 pixels become 0 and -435 less a trace becomes -434. In the
// last case the drawing alone, 2147483647 by -2147483648, still fits 32 bits, and it is the margin
// that takes the sum past both ends.
INSTANTIATE_TEST_SUITE_P(
    Sizes, OuterSizeTest,
    ::testing::Values(
        OuterSizeCase{"the example", R"({"x": 15.0, "y": 8.0})", R"({"x": 80, "y": 150})", 1580, 950},
        OuterSizeCase{"434.99999999999994 + 80", R"({"x": 4.35, "y": 4.35})", R"({"x": 80, "y": 0})",
                      515, 434},
        OuterSizeCase{"toward zero when negative", R"({"x": -4.35, "y": -0.001})",
                      R"({"x": 0, "y": 0})", -434, 0},
        OuterSizeCase{"saturates instead of overflowing", R"({"x": 1e300, "y": -1e300})",
                      R"({"x": 0, "y": 0})", kIntMax, kIntMin},
        OuterSizeCase{"saturates when the drawing is infinite", R"({"x": 1.7e308, "y": -1.7e308})",
                      R"({"x": 5, "y": 5})", kIntMax, kIntMin},
        OuterSizeCase{"saturates when the margin tips it over", R"({"x": 21474836.47, "y": -21474836.48})",
                      R"({"x": 2147483647, "y": -2147483648})", kIntMax, kIntMin}),
    test::NameByWhat());

struct ViewConversionCase {
  const char* what;
  std::string window;  // JSON of "window"
  // A function and not an expected view, because a case looks at just the one or two fields it is
  // about.
  std::function<void(const ViewSettings&)> check;

  friend void PrintTo(const ViewConversionCase& c, std::ostream* os) { *os << c.what; }
};

class ViewConversionTest : public SceneLoadingTest,
                           public ::testing::WithParamInterface<ViewConversionCase> {};

TEST_P(ViewConversionTest, FollowsJsoncppConversions) {
  // With other values in the view beforehand, a 0 or an empty title can come only from this load.
  FillBusyScene(scene_);
  ASSERT_EQ(LoadView(R"({"window": )" + GetParam().window + "}"), ConfigError::kNone);
  SCOPED_TRACE(GetParam().what);
  GetParam().check(scene_.view);
}

INSTANTIATE_TEST_SUITE_P(
    Values, ViewConversionTest,
    ::testing::Values(
        ViewConversionCase{"negative showline stores 0", R"({"showline": -2})",
                           [](const ViewSettings& v) { EXPECT_EQ(v.showLine, 0); }},
        ViewConversionCase{"showline from a double", R"({"showline": 2.9})",
                           [](const ViewSettings& v) { EXPECT_EQ(v.showLine, 2); }},
        ViewConversionCase{"showline from a boolean", R"({"showline": true})",
                           [](const ViewSettings& v) { EXPECT_EQ(v.showLine, 1); }},
        ViewConversionCase{"margin truncated toward zero", R"({"margin": {"x": -2.9, "y": 1e9}})",
                           [](const ViewSettings& v) {
                             // The fraction is cut off toward zero, so -2.9 gives -2 and not -3. A
                             // number written as 1e9 is a whole number in range and converts like
                             // any other.
                             EXPECT_EQ(v.margin.x, -2);
                             EXPECT_EQ(v.margin.y, 1000000000);
                           }},
        ViewConversionCase{"position at the ends of the int range",
                           R"({"position": {"x": 2147483647, "y": -2147483648}})",
                           [](const ViewSettings& v) {
                             // The last values that convert: -2147483649 in a margin is a failure
                             // in ViewFailureTest.
                             EXPECT_EQ(v.position.x, kIntMax);
                             EXPECT_EQ(v.position.y, kIntMin);
                           }},
        ViewConversionCase{"area from a boolean and an integer", R"({"area": {"x": true, "y": 3}})",
                           [](const ViewSettings& v) {
                             EXPECT_EQ(v.area.x, 1.0);
                             EXPECT_EQ(v.area.y, 3.0);
                           }},
        ViewConversionCase{"name from a number", R"({"name": 12})",
                           [](const ViewSettings& v) { EXPECT_EQ(v.title, "12"); }},
        ViewConversionCase{"name from a boolean", R"({"name": false})",
                           [](const ViewSettings& v) { EXPECT_EQ(v.title, "false"); }},
        ViewConversionCase{"name ends at its first zero", R"({"name": "前\u0000后"})",
                           [](const ViewSettings& v) { EXPECT_EQ(v.title, "前"); }},
        ViewConversionCase{"a lone surrogate escape becomes U+FFFD", R"({"name": "a\uDC00b"})",
                           [](const ViewSettings& v) {
                             // Three replacement characters stand for the one escape, as many as
                             // the bytes a surrogate would take in UTF-8. The literal is split
                             // before the b because b is a hexadecimal digit and would otherwise
                             // be read as part of the last escape.
                             EXPECT_EQ(v.title, "a\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD" "b");
                           }},
        ViewConversionCase{"keys are case-sensitive", R"({"ShowLine": 5, "Name": "x"})",
                           [](const ViewSettings& v) {
                             // The differently written keys count as unknown, so both values read
                             // as missing and the load still succeeds.
                             EXPECT_EQ(v.showLine, 0);
                             EXPECT_EQ(v.title, "");
                           }},
        ViewConversionCase{"scale is never read", R"({"scale": 1.0})",
                           [](const ViewSettings& v) { EXPECT_EQ(v.scale, 0.01); }}),
    test::NameByWhat());

// A window section with a value that cannot be converted: the error, and neither the scene nor
// the window touched.
class ViewFailureTest : public SceneLoadingTest, public ::testing::WithParamInterface<std::string> {};

// The window settings must be absent and not merely unchanged, since a value there would make the
// main window take on a caption and a size.
TEST_P(ViewFailureTest, LeavesViewAndWindowAlone) {
  FillBusyScene(scene_);
  const Scene before = scene_;
  EXPECT_EQ(LoadView(GetParam()), ConfigError::kMalformed);
  ExpectSameScene(before, scene_);
  EXPECT_FALSE(window_.has_value());
}

// A wrong kind of value fails where a missing one reads as zero: the string "80" is not turned
// into a number, and 3000000000 does not fit 32 bits. Of the documents that are no object, null
// alone loads, as ViewWithMissingKeysReadsZeroNotTheEarlierValues shows.
INSTANTIATE_TEST_SUITE_P(
    Documents, ViewFailureTest,
    ::testing::Values(
        "[1, 2]", R"("text")", "5", "true", R"({"window": 5})", R"({"window": []})",
        R"({"window": [1]})", R"({"window": "x"})", R"({"window": {"name": {}}})",
        R"({"window": {"name": ["a"]}})", R"({"window": {"margin": {"x": "80"}}})",
        R"({"window": {"margin": {"x": 3000000000}}})", R"({"window": {"margin": {"y": -2147483649}}})",
        R"({"window": {"margin": {"x": {}}}})", R"({"window": {"margin": [80, 150]}})",
        R"({"window": {"margin": 80}})", R"({"window": {"position": {"y": 1e10}}})",
        R"({"window": {"area": {"x": "15"}}})", R"({"window": {"area": {"y": []}}})",
        R"({"window": {"showline": "3"}})", R"({"window": {"showline": 2147483648}})",
        // Good values first: nothing of them may be stored.
        R"({"window": {"name": "好", "margin": {"x": 1, "y": 2}, "showline": null, "area": {"x": "1"}}})"),
    [](const ::testing::TestParamInfo<std::string>& info) { return test::CaseName(info.param); });

// ---- The lines ---------------------------------------------------------------------------

TEST_F(SceneLoadingTest, LinesReadEveryKeyAndNothingCarriesOver) {
  // The second entry has nothing but a name, so its other fields show whether anything is carried
  // over from the entry before it or from the line that stood in the scene. The unknown key does
  // not stop the load, although the layout check reports such keys.
  FillBusyScene(scene_);
  ASSERT_EQ(LoadLines(R"({"ssx": [
      {"name": "封口", "position": {"x": 1.5, "y": 2.5, "z": 3.5},
       "size": {"x": 4.5, "y": 5.5, "z": 6.5}, "start": {"x": 0.125, "y": 0.25, "z": 0.375},
       "end": {"x": 7.5, "y": 8.5, "z": 9.5},
       "pause": {"position": {"x": 1.25, "y": 2.25, "z": 3.25}, "time": 2.75},
       "static": true, "frame": true, "onlyone": true, "speed": -0.5, "order": -7,
       "unknown": {"ignored": [1, 2]}},
      {"name": "检量"}]})"),
            ConfigError::kNone);
  ConveyorLine first;
  first.name = "封口";
  first.position = {1.5, 2.5, 3.5};
  first.size = {4.5, 5.5, 6.5};
  first.start = {0.125, 0.25, 0.375};
  first.end = {7.5, 8.5, 9.5};
  first.pausePosition = {1.25, 2.25, 3.25};
  first.pauseTime = 2.75;
  // The one key "static" sets both active and running.
  first.active = 1;
  first.running = 1;
  first.frame = 1;
  first.onlyOne = 1;
  first.speed = -0.5;
  first.order = -7;
  // A default line is what missing keys read as, so only the name needs setting.
  ConveyorLine second;
  second.name = "检量";
  ExpectSameLines({first, second}, scene_.lines);
}

struct FlagCase {
  const char* json;  // the value given to "static", "frame" and "onlyone"
  int32_t expected;
  friend void PrintTo(const FlagCase& c, std::ostream* os) { *os << c.json; }
};

class LineFlagTest : public SceneLoadingTest, public ::testing::WithParamInterface<FlagCase> {};

// The same value goes to all three keys. Since "static" fills two fields, four fields are
// compared.
TEST_P(LineFlagTest, FlagsAreZeroOrOne) {
  const std::string v = GetParam().json;
  ASSERT_EQ(LoadLines(R"({"ssx": [{"static": )" + v + R"(, "frame": )" + v + R"(, "onlyone": )" +
                      v + "}]}"),
            ConfigError::kNone);
  ASSERT_EQ(scene_.lines.size(), 1u);
  const ConveyorLine& line = scene_.lines[0];
  EXPECT_EQ(line.active, GetParam().expected) << v;
  EXPECT_EQ(line.running, GetParam().expected) << v;
  EXPECT_EQ(line.frame, GetParam().expected) << v;
  EXPECT_EQ(line.onlyOne, GetParam().expected) << v;
}

// A number other than zero counts as true, negative or fractional ones included. 4294967296 is 2
// to the power of 32, whose low 32 bits are all zero, so a conversion that first narrowed it to 32
// bits would give 0. The schema refuses numbers here, but the load converts them.
INSTANTIATE_TEST_SUITE_P(Values, LineFlagTest,
                         ::testing::Values(FlagCase{"true", 1}, FlagCase{"false", 0},
                                           FlagCase{"null", 0}, FlagCase{"1", 1},
                                           FlagCase{"0", 0}, FlagCase{"-3", 1},
                                           FlagCase{"0.5", 1}, FlagCase{"0.0", 0},
                                           FlagCase{"4294967296", 1}),
                         [](const ::testing::TestParamInfo<FlagCase>& info) {
                           // GoogleTest allows only letters, digits and underscores in the name of
                           // a case, so -3 becomes minus3 and 0.5 becomes 0_5. The names must also
                           // differ from one another.
                           std::string name;
                           for (const char c : std::string_view(info.param.json)) {
                             name += c == '-' ? std::string("minus") : c == '.' ? std::string("_") : std::string(1, c);
                           }
                           return name;
                         });

TEST_F(SceneLoadingTest, LineEntriesWithMissingKeysReadAsZero) {
  FillBusyScene(scene_);
  // A null entry counts as a line with every key missing, whereas an entry such as 5 is a failure
  // in FailureCases.
  ASSERT_EQ(LoadLines(R"({"ssx": [{"pause": {"time": 3}}, {"pause": {}}, null]})"),
            ConfigError::kNone);
  ConveyorLine pauseOnlyTime;
  pauseOnlyTime.pauseTime = 3.0;
  ExpectSameLines({pauseOnlyTime, ConveyorLine{}, ConveyorLine{}}, scene_.lines);
}

TEST_F(SceneLoadingTest, LinesFromAnythingButAnArrayOrObjectAreNone) {
  // None of these is an error, and the earlier lines go all the same. The object must be empty,
  // though: one with a member, {"a": {}}, is refused in FailureCases. "SSX" is an unknown key, as
  // case matters.
  for (const std::string text :
       {"{}", R"({"ssx": []})", R"({"ssx": {}})", R"({"ssx": "text"})", R"({"ssx": 5})",
        R"({"ssx": true})", R"({"ssx": null})", R"({"SSX": [{}]})"}) {
    SCOPED_TRACE(text);
    FillBusyScene(scene_);
    ASSERT_EQ(LoadLines(text), ConfigError::kNone);
    EXPECT_TRUE(scene_.lines.empty());
  }
}

TEST_F(SceneLoadingTest, ShippedExampleLoadsItsTwoLines) {
  // This is the configuration that the build puts beside the test executable, not a text written
  // by the fixture.
  ASSERT_EQ(Load(LoadOperation::kStartUp, DefaultConfigPath()), ConfigError::kNone);
  ASSERT_EQ(scene_.lines.size(), 2u);
  Scene example;
  test::BuildExampleScene(example);
  ExpectSameLines(example.lines, scene_.lines);
}

// The example scene the render tests draw is the one the shipped file gives.
TEST_F(SceneLoadingTest, ShippedExampleIsTheExampleScene) {
  EXPECT_EQ(Load(LoadOperation::kStartUp, DefaultConfigPath()), ConfigError::kNone);
  // Beyond the equal scene, the shipped file must load without a single diagnostic.
  EXPECT_TRUE(load_.viewLoaded);
  EXPECT_TRUE(load_.diagnostics.empty());
  Scene example;
  test::BuildExampleScene(example);
  ExpectSameScene(example, scene_);
}

// ---- The start-up and the reload -----------------------------------------------------------

// The view's defaults, which the start-up sets before anything of the file.
void ExpectViewDefaults(const ViewSettings& view) {
  // The title is not compared here, because a start-up that stops at the defaults keeps the
  // earlier one, which the caller checks itself.
  EXPECT_EQ(view.margin, (IntPair{80, 150}));
  EXPECT_EQ(view.position, (IntPair{30, 80}));
  EXPECT_EQ(view.area, (DoublePair{15.0, 8.0}));
  EXPECT_EQ(view.scale, 0.01);
}

TEST_F(SceneLoadingTest, StartUpWithoutAUsableViewStopsAtTheDefaults) {
  // Three ways to have no usable view: no file, a window that does not convert beside good lines
  // and baskets, and a text that breaks off.
  for (const std::string& text : {std::string("<missing>"), std::string("{\"window\": 5, \"ssx\": [{}], \"lk\": [{}]}"),
                                 std::string("{\"ssx\": [")}) {
    SCOPED_TRACE(text);
    FillBusyScene(scene_);
    const Scene before = scene_;
    const std::filesystem::path path = text == "<missing>" ? dir_.Path() / "none.json" : Config(text);
    EXPECT_EQ(Load(LoadOperation::kStartUp, path), text == "<missing>" ? ConfigError::kMissing : ConfigError::kMalformed);
    // One error and not three: without a view the start-up does not go on to the lines and
    // baskets.
    EXPECT_EQ(load_.errors.size(), 1u);
    EXPECT_FALSE(load_.viewLoaded);
    EXPECT_FALSE(window_.has_value());
    ExpectViewDefaults(scene_.view);
    EXPECT_EQ(scene_.view.title, before.view.title);
    // The second text has one good line and one good basket. If the load went on past the bad
    // window, they would replace the earlier ones here.
    ExpectSameLines(before.lines, scene_.lines);
    ExpectSameBaskets(before.baskets, scene_.baskets);
    ExpectSamePoints(before.lastDrawn, scene_.lastDrawn);
  }
}

// Lines and baskets are each loaded when they convert, whatever the other part gives.
TEST_F(SceneLoadingTest, StartUpLoadsEachPartThatConverts) {
  FillBusyScene(scene_);
  Scene before = scene_;
  // The speed spoils the lines alone. The view and the basket still load, the basket with position
  // and id zero because the file gives neither.
  ASSERT_EQ(LoadLines(R"({"window": {"name": "v"}, "ssx": [{"speed": "x"}], "lk": [{"size": 0.5}]})"),
            ConfigError::kMalformed);
  EXPECT_EQ(load_.errors, std::vector<ConfigError>{ConfigError::kMalformed});
  EXPECT_TRUE(load_.viewLoaded);
  EXPECT_EQ(scene_.view.title, "v");
  ExpectSameLines(before.lines, scene_.lines);
  ExpectSameBaskets({Basket{{0.0, 0.0, 0.0}, 0.5, 0, 0}}, scene_.baskets);

  // The load above has replaced the baskets and the view, so the scene is filled again and copied
  // anew before the opposite case, good lines and bad baskets.
  FillBusyScene(scene_);
  before = scene_;
  ASSERT_EQ(LoadLines(R"({"ssx": [{"name": "a"}], "lk": [{"size": "x"}]})"), ConfigError::kMalformed);
  EXPECT_EQ(load_.errors.size(), 1u);
  ASSERT_EQ(scene_.lines.size(), 1u);
  EXPECT_EQ(scene_.lines[0].name, "a");
  ExpectSameBaskets(before.baskets, scene_.baskets);
  ExpectSamePoints(before.lastDrawn, scene_.lastDrawn);

  FillBusyScene(scene_);
  before = scene_;
  // The key "ssx" stands here twice and the later value counts: 7 alone would read as no lines and
  // no error, while the name that is an array fails. With the baskets failing too there are two
  // errors, and the window is still set, since a missing "window" reads as an empty view.
  ASSERT_EQ(LoadLines(R"({"ssx": 7, "ssx": [{"name": []}], "lk": [[]]})"), ConfigError::kMalformed);
  EXPECT_EQ(load_.errors, (std::vector<ConfigError>{ConfigError::kMalformed, ConfigError::kMalformed}));
  EXPECT_TRUE(window_.has_value());
  ExpectSameLines(before.lines, scene_.lines);
  ExpectSameBaskets(before.baskets, scene_.baskets);
}

// Each failure comes with the check's explanation from the same reading.
TEST_F(SceneLoadingTest, EveryFailureIsExplainedByAnErrorDiagnostic) {
  for (const LoadOperation operation :
       {LoadOperation::kStartUp, LoadOperation::kReload, LoadOperation::kReset, LoadOperation::kAdd}) {
    // The bad id is in the first entry, so that an add, which reads no further, meets it as well.
    // It fails although an add gives the basket a number of its own and does not use the id.
    ASSERT_EQ(Load(operation, Config(R"({"lk": [{"id": "1"}]})")), ConfigError::kMalformed);
    ASSERT_EQ(load_.diagnostics.size(), 1u);
    // Line and column count from one and point at the value, not at its key: the opening quote of
    // "1" is the 16th character.
    EXPECT_EQ(FormatDiagnostic("c.json", load_.diagnostics[0]),
              "c.json:1:16: error: lk[0].id: expected an integer, found a string \"1\"");
  }
}

TEST_F(SceneLoadingTest, ReloadIsAllOrNothing) {
  FillBusyScene(scene_);
  const Scene before = scene_;
  // The fault lies in the last value of the file, after a good window, a good line and a good
  // basket, so anything stored along the way would show.
  EXPECT_EQ(LoadView(R"({"window": {"name": "new"}, "ssx": [{"name": "a"}], "lk": [{}, {"id": "x"}]})"),
            ConfigError::kMalformed);
  ExpectSameScene(before, scene_);
  EXPECT_FALSE(window_.has_value());
  EXPECT_FALSE(load_.viewLoaded);

  ASSERT_EQ(LoadView(R"({"window": {"name": "new"}, "ssx": [{"name": "a"}], "lk": [{}, {"id": 2}]})"),
            ConfigError::kNone);
  EXPECT_EQ(scene_.view.title, "new");
  EXPECT_EQ(scene_.lines.size(), 1u);
  EXPECT_EQ(scene_.baskets.size(), 2u);
  // One last drawn point goes with each basket; a load that replaces the baskets must replace
  // these too.
  EXPECT_EQ(scene_.lastDrawn.size(), 2u);
  EXPECT_EQ(scene_.lastStepTick, before.lastStepTick);  // motion goes on smoothly
}

// ---- ResetBaskets ----------------------------------------------------------------------

TEST_F(SceneLoadingTest, ResetAfterChangesRestoresTheConfiguredBaskets) {
  FillBusyScene(scene_);  // three moved baskets, two of them waiting
  const Scene before = scene_;
  ASSERT_EQ(Reset(R"({"lk": [
      {"position": {"x": 1.5, "y": 1.25, "z": 0.5}, "size": 0.4, "id": 7},
      {"position": {"x": 2.5}, "id": 2.9},
      {"size": true, "id": true, "extra": "ignored"}]})"),
            ConfigError::kNone);
  // The values convert as elsewhere: the id 2.9 is cut to 2, and true gives a size of 1.0 and an
  // id of 1. The last field is 0 throughout, so a basket that was waiting before the reset does
  // not go on waiting.
  const std::vector<Basket> expected = {Basket{{1.5, 1.25, 0.5}, 0.4, 7, 0},
                                        Basket{{2.5, 0.0, 0.0}, 0.0, 2, 0},
                                        Basket{{0.0, 0.0, 0.0}, 1.0, 1, 0}};
  ExpectSameBaskets(expected, scene_.baskets);
  // The last drawn points start at the new positions, not where the replaced baskets stood.
  ExpectSamePoints({{1.5, 1.25, 0.5}, {2.5, 0.0, 0.0}, {0.0, 0.0, 0.0}}, scene_.lastDrawn);
  // The running states and everything else of the lines stay as the user left them.
  ExpectSameLines(before.lines, scene_.lines);
  ExpectSameView(before.view, scene_.view);
  EXPECT_EQ(before.lastStepTick, scene_.lastStepTick);
}

TEST_F(SceneLoadingTest, RepeatedResetsDoNotAccumulate) {
  const std::string text = R"({"lk": [{"id": 1}, {"id": 2}, {"id": 3}]})";
  // The baskets are replaced and not appended, so three rounds leave three and not nine.
  for (int i = 0; i < 3; ++i) ASSERT_EQ(Reset(text), ConfigError::kNone);
  EXPECT_EQ(scene_.baskets.size(), 3u);
  EXPECT_EQ(scene_.lastDrawn.size(), 3u);
}

TEST_F(SceneLoadingTest, ResetWithoutBasketsEmptiesBoth) {
  // An "lk" that is missing, empty or a plain number means no baskets, and a reset then clears
  // those in the scene. An add with the same texts leaves them, as
  // AddWithoutBasketsInTheFileDoesNothing shows.
  for (const std::string text : {"{}", R"({"lk": []})", R"({"lk": {}})", R"({"lk": 3})"}) {
    SCOPED_TRACE(text);
    FillBusyScene(scene_);
    ASSERT_EQ(Reset(text), ConfigError::kNone);
    EXPECT_TRUE(scene_.baskets.empty());
    EXPECT_TRUE(scene_.lastDrawn.empty());
  }
}

// ---- AddBasket -------------------------------------------------------------------------

TEST_F(SceneLoadingTest, AddPutsBasketOneAtTheFirstPlaceOnce) {
  const std::string text = R"({"lk": [{"position": {"x": 1.5, "y": 1.5, "z": 0.0}, "size": 0.4,
      "id": 9}, {"position": {"x": 5.0}, "size": 0.4, "id": 10}]})";
  ASSERT_EQ(Add(text), ConfigError::kNone);
  // The id is 1, the number of baskets before the add plus one, and not the 9 of the file. The
  // second entry plays no part.
  ExpectSameBaskets({Basket{{1.5, 1.5, 0.0}, 0.4, 1, 0}}, scene_.baskets);
  ExpectSamePoints({{1.5, 1.5, 0.0}}, scene_.lastDrawn);
  // The first basket still stands there: the place is taken, and that is no error.
  ASSERT_EQ(Add(text), ConfigError::kNone);
  EXPECT_EQ(scene_.baskets.size(), 1u);
  EXPECT_EQ(scene_.lastDrawn.size(), 1u);
}

struct PlaceCase {
  const char* what;
  Basket existing;
  std::string firstEntry;  // JSON of lk[0]
  // False means that the place is taken, which is no error: the load still gives kNone.
  bool added;

  friend void PrintTo(const PlaceCase& c, std::ostream* os) { *os << c.what; }
};

class AddPlaceTest : public SceneLoadingTest, public ::testing::WithParamInterface<PlaceCase> {};

// The reach is the sum of half of each size, and a basket whose centre lies exactly that far away
// does not block the place. Sizes 0.75 and 0.25 reach 0.375 + 0.125 = 0.5, so 0.5 along y is free,
// while 0.4921875 is taken. Two baskets of size 0 have no reach and may share a place.
TEST_P(AddPlaceTest, AddsOnlyWhereNoBasketReaches) {
  const PlaceCase& c = GetParam();
  scene_.baskets = {c.existing};
  // The scene must hold one last drawn point for each basket. The test sets the baskets by hand,
  // so it has to keep the two lists together itself.
  scene_.lastDrawn = {c.existing.position};
  ASSERT_EQ(Add(R"({"lk": [)" + c.firstEntry + "]}"), ConfigError::kNone);
  ASSERT_EQ(scene_.baskets.size(), c.added ? 2u : 1u) << c.what;
  ASSERT_EQ(scene_.lastDrawn.size(), scene_.baskets.size());
  ExpectSameBasket(c.existing, scene_.baskets[0]);
  if (c.added) {
    // One basket is there already, so the new one gets 1 + 1 = 2.
    EXPECT_EQ(scene_.baskets[1].id, 2);
    EXPECT_EQ(scene_.baskets[1].pauseStart, 0);
  }
}

// Positions and sizes are exact binary fractions, so "exactly the sum of the halves" is exact.
INSTANTIATE_TEST_SUITE_P(
    Places, AddPlaceTest,
    ::testing::Values(
        PlaceCase{"overlapping", Basket{{1.0, 1.0, 0.0}, 0.5, 1, 0},
                  R"({"position": {"x": 1.25, "y": 0.75, "z": 0.25}, "size": 0.5})", false},
        PlaceCase{"touching along x", Basket{{1.0, 1.0, 0.0}, 0.5, 1, 0},
                  R"({"position": {"x": 1.5, "y": 1.0, "z": 0.0}, "size": 0.5})", true},
        PlaceCase{"touching along y, sizes differ", Basket{{1.0, 1.0, 0.0}, 0.75, 1, 0},
                  R"({"position": {"x": 1.0, "y": 0.5, "z": 0.0}, "size": 0.25})", true},
        PlaceCase{"just inside along y", Basket{{1.0, 1.0, 0.0}, 0.75, 1, 0},
                  R"({"position": {"x": 1.0, "y": 0.5078125, "z": 0.0}, "size": 0.25})", false},
        PlaceCase{"directly above, exactly the reach", Basket{{1.0, 1.0, 0.0}, 0.5, 1, 0},
                  R"({"position": {"x": 1.0, "y": 1.0, "z": 0.5}, "size": 0.5})", true},
        PlaceCase{"directly below, further than the reach", Basket{{1.0, 1.0, 0.0}, 0.5, 1, 0},
                  R"({"position": {"x": 1.0, "y": 1.0, "z": -2.0}, "size": 0.5})", true},
        PlaceCase{"above but within the reach", Basket{{1.0, 1.0, 0.0}, 0.5, 1, 0},
                  R"({"position": {"x": 1.0, "y": 1.0, "z": 0.25}, "size": 0.5})", false},
        PlaceCase{"size 0 on a size-0 basket", Basket{{1.0, 1.0, 0.0}, 0.0, 1, 0},
                  R"({"position": {"x": 1.0, "y": 1.0, "z": 0.0}, "size": 0})", true},
        PlaceCase{"size 0 inside a basket", Basket{{1.0, 1.0, 0.0}, 1.0, 1, 0},
                  R"({"position": {"x": 1.0, "y": 1.0, "z": 0.0}, "size": 0})", false}),
    test::NameByWhat());

TEST_F(SceneLoadingTest, AddWithSizeZeroAppendsAtTheSamePlaceEveryTime) {
  const std::string text = R"({"lk": [{"position": {"x": 2.0, "y": 3.0}, "size": 0}]})";
  // Two baskets of size 0 have a reach of 0, and a distance of 0 is not less than that, so the
  // place stays free however often it is used. The numbers go on by count: 1, 2, 3.
  for (int i = 0; i < 3; ++i) ASSERT_EQ(Add(text), ConfigError::kNone);
  ExpectSameBaskets({Basket{{2.0, 3.0, 0.0}, 0.0, 1, 0}, Basket{{2.0, 3.0, 0.0}, 0.0, 2, 0},
                     Basket{{2.0, 3.0, 0.0}, 0.0, 3, 0}},
                    scene_.baskets);
  ExpectSamePoints({{2.0, 3.0, 0.0}, {2.0, 3.0, 0.0}, {2.0, 3.0, 0.0}}, scene_.lastDrawn);
}

TEST_F(SceneLoadingTest, AddWithoutBasketsInTheFileDoesNothing) {
  for (const std::string text : {"{}", R"({"lk": []})", R"({"lk": {}})", R"({"lk": "x"})",
                                 R"({"lk": 5})", R"({"lk": null})"}) {
    SCOPED_TRACE(text);
    FillBusyScene(scene_);
    const Scene before = scene_;
    ASSERT_EQ(Add(text), ConfigError::kNone);
    ExpectSameScene(before, scene_);
  }
}

TEST_F(SceneLoadingTest, AddAfterResetNumbersByCountNotByConfiguredIds) {
  ASSERT_EQ(Reset(R"({"lk": [{"position": {"x": 1.0}, "size": 0.5, "id": 2},
                             {"position": {"x": 3.0}, "size": 0.5, "id": 3}]})"),
            ConfigError::kNone);
  // This frees the configured place at x = 1.0. The new basket reaches 0.25 + 0.25 = 0.5, and its
  // nearest neighbour is now 1.0 away.
  scene_.baskets[0].position.x = 2.0;  // the first basket has moved on
  ASSERT_EQ(Add(R"({"lk": [{"position": {"x": 1.0}, "size": 0.5, "id": 2}]})"), ConfigError::kNone);
  ASSERT_EQ(scene_.baskets.size(), 3u);
  EXPECT_EQ(scene_.baskets[2].id, 3);  // the same id as the second basket
  // The first point is still 1.0, because the test moved the basket without drawing it. The new
  // basket's point comes last, in the same order as the baskets.
  ExpectSamePoints({{1.0, 0.0, 0.0}, {3.0, 0.0, 0.0}, {1.0, 0.0, 0.0}}, scene_.lastDrawn);
}

TEST_F(SceneLoadingTest, AddReadsOnlyTheFirstEntry) {
  const std::string text = R"({"lk": [{"size": 0.5}, {"size": "not a number"}]})";
  // The second entry has a size that does not convert, but an add stops after the first and so
  // does not notice.
  EXPECT_EQ(Add(text), ConfigError::kNone);
  EXPECT_EQ(scene_.baskets.size(), 1u);
  EXPECT_EQ(Reset(text), ConfigError::kMalformed);  // the reset reads them all
  // The one basket is that of the add: the failed reset has neither removed it nor stored the good
  // first entry in its place.
  EXPECT_EQ(scene_.baskets.size(), 1u);
}

// ---- Failures of the file operations ---------------------------------------------------

struct FailureCase {
  LoadOperation operation;
  std::string text;  // the file's content; "<missing>" and "<directory>" stand for no file
  ConfigError error;
};

// In the order of LoadOperation.
std::string OperationName(LoadOperation operation) {
  // Indexed by the value of the operation, so a new LoadOperation needs its name here at the
  // matching place.
  constexpr const char* kNames[] = {"StartUp", "Reload", "Reset", "Add"};
  return kNames[static_cast<int>(operation)];
}

// The text is cut short because one case is 6000 brackets long.
void PrintTo(const FailureCase& c, std::ostream* os) {
  *os << OperationName(c.operation) << " on " << c.text.substr(0, 80);
}

class FileFailureTest : public SceneLoadingTest, public ::testing::WithParamInterface<FailureCase> {
 protected:
  // "<missing>" works because the fixture is new for each case and nothing has been written yet.
  // For "<directory>" a directory takes the name of the file, so the path exists but holds no text
  // to read.
  std::filesystem::path Prepare(const std::string& text) {
    const std::filesystem::path path = dir_.Path() / "config.json";
    if (text == "<missing>") return path;
    if (text == "<directory>") {
      std::filesystem::create_directory(path);
      return path;
    }
    return Config(text);
  }
};

// One body serves for all operations: it copies a filled scene, loads the bad file and compares,
// more narrowly for the start-up, which may change the view and the baskets even when it fails.
TEST_P(FileFailureTest, ErrorAndSceneExactlyAsItWas) {
  const FailureCase& c = GetParam();
  SCOPED_TRACE(OperationName(c.operation) + " on " + c.text.substr(0, 120));
  FillBusyScene(scene_);
  const Scene before = scene_;
  EXPECT_EQ(Load(c.operation, Prepare(c.text)), c.error);
  if (c.operation == LoadOperation::kStartUp) {
    // The start-up sets the view's defaults whatever the file holds, and loads the baskets of
    // a file whose lines fail: the lines are what it must leave alone.
    ExpectSameLines(before.lines, scene_.lines);
  } else {
    ExpectSameScene(before, scene_);
  }
}

std::vector<FailureCase> FailureCases() {
  // Three thousand arrays one inside the other: deep nesting must end in an error like any other
  // bad text.
  const std::string deep = std::string(3000, '[') + std::string(3000, ']');
  std::vector<FailureCase> cases;
  constexpr LoadOperation kEveryOperation[] = {LoadOperation::kStartUp, LoadOperation::kReload, LoadOperation::kReset,
                                               LoadOperation::kAdd};
  // What makes every reading fail.
  for (const LoadOperation operation : kEveryOperation) {
    cases.push_back({operation, "<missing>", ConfigError::kMissing});
    // A file must hold a value, so an empty text and a comment alone both fail, and that value
    // must not be an array, a string or a number. A path that exists but cannot be read as a file
    // counts as malformed, not as missing.
    for (const std::string& text :
         {std::string("<directory>"), std::string(""), std::string("// nothing\n"),
          std::string("{\"ssx\": [], \"lk\": [}"), std::string("{'lk': []}"), deep,
          std::string("[{\"ssx\": [], \"lk\": []}]"), std::string("\"text\""), std::string("7")}) {
      cases.push_back({operation, text, ConfigError::kMalformed});
    }
  }
  // Bad lines matter to the two operations that load lines. The last text has two good entries
  // before the bad one, and neither may be stored.
  for (const std::string text :
       {R"({"ssx": {"a": {}}})", R"({"ssx": [5]})", R"({"ssx": ["x"]})", R"({"ssx": [[1]]})",
        R"({"ssx": [{"name": {}}]})", R"({"ssx": [{"position": {"x": "1"}}]})",
        R"({"ssx": [{"position": 5}]})", R"({"ssx": [{"size": [1, 2, 3]}]})",
        R"({"ssx": [{"speed": "3"}]})", R"({"ssx": [{"speed": []}]})",
        R"({"ssx": [{"order": 3000000000}]})", R"({"ssx": [{"order": -1e10}]})",
        R"({"ssx": [{"order": "1"}]})", R"({"ssx": [{"static": "yes"}]})",
        R"({"ssx": [{"frame": {}}]})", R"({"ssx": [{"onlyone": [true]}]})",
        R"({"ssx": [{"pause": {"time": "2"}}]})", R"({"ssx": [{"pause": 2}]})",
        R"({"ssx": [{"pause": {"position": {"z": {}}}}]})",
        R"({"ssx": [{"name": "good"}, {"name": "good"}, {"speed": "3"}]})"}) {
    cases.push_back({LoadOperation::kStartUp, text, ConfigError::kMalformed});
    cases.push_back({LoadOperation::kReload, text, ConfigError::kMalformed});
  }
  // Start-up is left out on purpose. These texts have no "ssx", so a start-up would load that part
  // as no lines and clear the earlier ones, while the test expects a failed start-up to keep them.
  for (const std::string text :
       {R"({"lk": {"a": {}}})", R"({"lk": [5]})", R"({"lk": [[]]})", R"({"lk": [{"size": "1"}]})",
        R"({"lk": [{"size": {"x": 1}}]})", R"({"lk": [{"id": 2147483648}]})",
        R"({"lk": [{"id": "1"}]})", R"({"lk": [{"id": 1e12}]})", R"({"lk": [{"position": []}]})",
        R"({"lk": [{"position": {"z": []}}]})"}) {
    // The add is among them because the fault is in the first entry, the one it reads.
    for (const LoadOperation operation : {LoadOperation::kReload, LoadOperation::kReset, LoadOperation::kAdd}) {
      cases.push_back({operation, text, ConfigError::kMalformed});
    }
  }
  // With the fault in the third entry an add would succeed, so this is a case for the reset, which
  // must not store the two good entries.
  cases.push_back({LoadOperation::kReset, R"({"lk": [{}, {}, {"size": "x"}]})", ConfigError::kMalformed});
  return cases;
}

// Named by operation, place in the table and the file's content, as far as it makes a name.
std::string FailureCaseName(const ::testing::TestParamInfo<FailureCase>& info) {
  // The index keeps the names apart when two texts shorten to the same letters. It also means that
  // a case put into the middle of the table renames those after it.
  std::string name = OperationName(info.param.operation) + "_" + std::to_string(info.index);
  // A text may leave nothing that can stand in a name; the operation and the index are then
  // enough.
  if (const std::string content = test::CaseName(info.param.text, 32); !content.empty()) name += "_" + content;
  return name;
}

INSTANTIATE_TEST_SUITE_P(Cases, FileFailureTest, ::testing::ValuesIn(FailureCases()), FailureCaseName);

}  // namespace
}  // namespace kelo
