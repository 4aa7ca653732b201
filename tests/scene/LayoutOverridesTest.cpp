// --set KEY=VALUE: what the option accepts, what an override does to the layout that loads, and
// what the check says about it, at the option, when it names nothing or sets a wrong value.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "motion/LayoutWarnings.h"
#include "scene/LayoutCheck.h"
#include "scene/LayoutOverrides.h"
#include "scene/SceneLoading.h"
#include "tests/scene/SceneTestSupport.h"
#include "tests/support/CaseName.h"
#include "tests/support/TempDir.h"

namespace kelo {
namespace {

using test::CaseName;
using test::TempDir;

// Turns an argument that the calling test takes to be valid into an override. A refusal is
// recorded as a failure with the parser's own error, and an empty override is returned so that the
// caller can go on. EXPECT is used because GoogleTest's ASSERT macros return without a value and
// so do not compile in a function that returns one.
LayoutOverride Parsed(const std::string& argument) {
  std::string error;
  std::optional<LayoutOverride> override = ParseLayoutOverride(argument, error);
  EXPECT_TRUE(override.has_value()) << argument << ": " << error;
  return override.value_or(LayoutOverride{});
}

// One argument and what parsing must make of it. With a null path the test expects a refusal and
// does not look at valueJson.
struct ParseCase {
  const char* argument;
  const char* path;       // as diagnostics spell it; nullptr: malformed
  const char* valueJson;  // canonical
};

class ParseOverrideTest : public ::testing::TestWithParam<ParseCase> {};

TEST_P(ParseOverrideTest, ReadsKeyPathAndValueOrRefusesTheOption) {
  const ParseCase& c = GetParam();
  std::string error;
  const std::optional<LayoutOverride> override = ParseLayoutOverride(c.argument, error);
  if (c.path == nullptr) {
    // The message reads override->path although the test expects no value. That holds because
    // GoogleTest evaluates the streamed text only when the assertion fails, which here means that
    // a value exists.
    EXPECT_FALSE(override.has_value()) << "accepted " << c.argument << " as " << override->path;
    EXPECT_FALSE(error.empty());
    // Leaving here keeps the null path and valueJson of a malformed case out of the string
    // comparisons below, where a null char pointer would be undefined behaviour.
    return;
  }
  // ASSERT rather than EXPECT: the lines below dereference the optional.
  ASSERT_TRUE(override.has_value()) << error;
  EXPECT_EQ(override->path, c.path);
  EXPECT_EQ(override->valueJson, c.valueJson);
  // The option text must repeat the argument as typed, not its canonical form. For
  // "ssx[02].pause.time=1e-3" the path becomes ssx[2].pause.time and the value 0.001, yet the text
  // is still "--set ssx[02].pause.time=1e-3", so an override has to keep the original spelling
  // beside the parsed one.
  EXPECT_EQ(OverrideOptionText(*override), std::string("--set ") + c.argument);
}

// The first '=' ends the path, so "window.name=a=b" sets window.name to "a=b". Canonical values
// drop spacing and trailing zeros (2.50 becomes 2.5) and sort object keys (y, x becomes x, y).
// Text that is not JSON becomes a string, but text that opens with a quote, brace or bracket and
// then fails to parse is refused, as is an object with the same key twice.
INSTANTIATE_TEST_SUITE_P(
    Arguments, ParseOverrideTest,
    ::testing::Values(ParseCase{"ssx[2].speed=0.8", "ssx[2].speed", "0.8"},
                      ParseCase{"ssx[02].pause.time=1e-3", "ssx[2].pause.time", "0.001"},
                      ParseCase{"lk[0].position.x=2.50", "lk[0].position.x", "2.5"},
                      ParseCase{"sources[0].every=3", "sources[0].every", "3"},
                      ParseCase{"ssx[1].static=true", "ssx[1].static", "true"},
                      ParseCase{"window.name=\"quoted\"", "window.name", "\"quoted\""},
                      // Not JSON, and not meant as a JSON text: the text as written.
                      ParseCase{"window.name=Test", "window.name", "\"Test\""},
                      ParseCase{"window.name=", "window.name", "\"\""},
                      ParseCase{"window.name=a=b", "window.name", "\"a=b\""},
                      ParseCase{"window.name=say \"hi\"", "window.name", "\"say \\\"hi\\\"\""},
                      ParseCase{"window.area={\"y\": 2, \"x\": 1}", "window.area", "{\"x\":1,\"y\":2}"},
                      ParseCase{"window.showline=null", "window.showline", "null"},
                      // Malformed: no '=', no path, or a path that is none.
                      ParseCase{"ssx[0].speed", nullptr, nullptr}, ParseCase{"=3", nullptr, nullptr},
                      ParseCase{"ssx[-1].speed=1", nullptr, nullptr}, ParseCase{"ssx[].speed=1", nullptr, nullptr},
                      ParseCase{"ssx[0]speed=1", nullptr, nullptr}, ParseCase{"a..b=1", nullptr, nullptr},
                      ParseCase{"a.=1", nullptr, nullptr}, ParseCase{".a=1", nullptr, nullptr},
                      ParseCase{"a]=1", nullptr, nullptr}, ParseCase{"ssx[0=1", nullptr, nullptr},
                      ParseCase{"ssx[99999999999].speed=1", nullptr, nullptr},
                      // Meant as JSON but not JSON, or JSON beyond what a double holds.
                      ParseCase{"window.name=\"open", nullptr, nullptr},
                      ParseCase{"window.area={\"x\": 1,}", nullptr, nullptr},
                      ParseCase{"window.area={\"x\": 1, \"x\": 2}", nullptr, nullptr},
                      ParseCase{"ssx=[1] [2]", nullptr, nullptr},
                      // Beyond a double: no number, so the text (which the check then refuses).
                      ParseCase{"ssx[0].speed=1e999", "ssx[0].speed", "\"1e999\""}),
    [](const ::testing::TestParamInfo<ParseCase>& info) {
      // GoogleTest needs unique names within a suite; the index provides that even if CaseName
      // gives two arguments the same text.
      return std::to_string(info.index) + "_" + CaseName(info.param.argument, 30);
    });

TEST(OverridesOverlapTest, APathInsideAnotherOrTheSamePathOverlaps) {
  // Paths are compared step by step, not as text: "ssx[0].speed" is a textual prefix of
  // "ssx[0].speedy", yet the two are different keys and do not overlap. "ssx[0]" does contain
  // "ssx[0].speed", while two siblings such as area.x and area.y can be set side by side.
  const struct {
    const char* a;
    const char* b;
    bool overlap;
  } cases[] = {
      {"ssx[0].speed=1", "ssx[0].speed=2", true},  {"ssx[0]={}", "ssx[0].speed=1", true},
      {"ssx[0].speed=1", "ssx[1].speed=1", false}, {"ssx[0].speed=1", "ssx[0].speedy=1", false},
      {"window.area.x=1", "window.area.y=1", false},
  };
  for (const auto& c : cases) {
    // Both argument orders are tried, since containment has to be found whichever of the two paths
    // is the outer one.
    EXPECT_EQ(OverridesOverlap(Parsed(c.a), Parsed(c.b)), c.overlap) << c.a << " / " << c.b;
    EXPECT_EQ(OverridesOverlap(Parsed(c.b), Parsed(c.a)), c.overlap) << c.b << " / " << c.a;
  }
}

// Two lines, one basket; line 0 has no "onlyone" and the window no "margin".
constexpr const char* kLayout = R"({
  "window": {"name": "base", "position": {"x": 30, "y": 80}, "area": {"x": 15, "y": 8}},
  "ssx": [
    {"name": "a", "position": {"x": 0, "y": 0}, "size": {"x": 5, "y": 1}, "start": {"x": 0, "y": 0.5},
     "end": {"x": 5, "y": 0.5}, "static": true, "speed": 1},
    {"name": "b", "position": {"x": 5, "y": 0}, "size": {"x": 5, "y": 1}, "start": {"x": 0, "y": 0.5},
     "end": {"x": 5, "y": 0.5}, "static": true, "speed": 1}
  ],
  "lk": [{"position": {"x": 1, "y": 0.5}, "size": 0.5, "id": 1}],
  "sources": [{"name": "in", "position": {"x": 0.5, "y": 0.5}, "size": 0.5, "every": 2}],
  "sinks": [{"name": "out", "position": {"x": 10, "y": 0.5}}]
})";

class OverrideLoadingTest : public ::testing::Test {
 protected:
  // Loads the fixture's layout as at start-up, with the arguments applied in the given order, then
  // runs the standalone check on the same file and overrides. Each test that calls this therefore
  // also verifies that loading and checking agree, before it looks at the returned records.
  LayoutRecords Load(const std::vector<std::string>& arguments) {
    LayoutOverrides overrides;
    for (const std::string& argument : arguments) overrides.push_back(Parsed(argument));
    LayoutRecords records = ReadLayoutRecords(LoadOperation::kStartUp, layout_, FindLayoutWarnings, overrides);
    // The check on its own says the same as the check of the loading.
    const LayoutCheck check = CheckLayout(layout_, FindLayoutWarnings, overrides);
    // Both listings are given check.error, so a difference here can come only from the
    // diagnostics. Whether the two agree on failure is compared separately below.
    EXPECT_EQ(test::Listing(layout_, check), test::Listing(layout_, {check.error, records.load.diagnostics}));
    EXPECT_EQ(check.error != ConfigError::kNone, !records.load.errors.empty()) << test::Listing(layout_, check);
    return records;
  }
  // Passes kNone so that the expected texts deal with diagnostics alone; Load has already compared
  // the error state.
  std::string Listing(const LayoutRecords& records) const {
    return test::Listing(layout_, {ConfigError::kNone, records.load.diagnostics});
  }

  TempDir dir_;
  // Must stay declared after dir_: members are initialised in declaration order, and this
  // initialiser writes the file through dir_.
  std::filesystem::path layout_ = dir_.Write("layout.json", kLayout);
};

TEST_F(OverrideLoadingTest, ValuesReachTheSceneWhetherWrittenInTheFileOrNot) {
  // Mixes keys the file has (speed, position.x, name, every) with keys it lacks (onlyone, margin,
  // pause, random). For "window.margin.x=7" the enclosing margin object is missing too, and pause
  // arrives as a whole object in one option.
  const LayoutRecords records =
      Load({"ssx[1].speed=0.25", "lk[0].position.x=2.5", "window.name=Test", "ssx[0].onlyone=true",
            "window.margin.x=7", "ssx[0].pause={\"position\": {\"x\": 2, \"y\": 0.5}, \"time\": 3}",
            "sources[0].every=3", "sources[0].random=true"});
  ASSERT_TRUE(records.load.errors.empty()) << Listing(records);
  EXPECT_EQ(Listing(records), "");
  // The checks below dereference these three, so the test has to stop here if one of them was not
  // loaded.
  ASSERT_TRUE(records.lines && records.baskets && records.view);
  // Exact comparison works because 0.25, like the other fractions used in this test, has an exact
  // binary representation.
  EXPECT_EQ((*records.lines)[1].speed, 0.25);
  EXPECT_EQ((*records.lines)[0].speed, 1.0);  // the file's
  EXPECT_EQ((*records.lines)[0].onlyOne, 1);
  EXPECT_EQ((*records.lines)[0].pauseTime, 3.0);
  EXPECT_EQ((*records.lines)[0].pausePosition.x, 2.0);
  EXPECT_EQ(records.baskets->baskets[0].position.x, 2.5);
  // The last drawn position has to start from the overridden 2.5 as well, not from the 1 in the
  // file.
  EXPECT_EQ(records.baskets->lastDrawn[0].x, 2.5);
  EXPECT_EQ(records.view->title, "Test");
  EXPECT_EQ(records.view->margin.x, 7);
  EXPECT_EQ(records.view->position.x, 30);  // the rest of the window section stays
  // The size is part of the ASSERT because sources[0] is indexed right after it.
  ASSERT_TRUE(records.flow && records.flow->sources.size() == 1);
  EXPECT_EQ(records.flow->sources[0].every, 3.0);
  EXPECT_TRUE(records.flow->sources[0].random);
  EXPECT_EQ(records.flow->sources[0].size, 0.5);
}

// A case that gives just loads = false also gets namesNothing = true from the default. The
// wrong-type cases therefore spell out "false, false": they report errors, but the test makes no
// claim about which records are present.
struct RefusedCase {
  std::vector<std::string> arguments;
  std::string listing;  // what the check says, one diagnostic a line
  bool loads;           // warnings only
  // The override names nothing: the file is not read at all. (A value of a wrong type fails
  // as it would in the file: at start-up, the window section loads without the lines.)
  bool namesNothing = !loads;
};

// The parameter comes in through WithParamInterface because the fixture already derives from
// ::testing::Test; TestWithParam would add that base a second time.
class OverrideDiagnosticsTest : public OverrideLoadingTest, public ::testing::WithParamInterface<RefusedCase> {};

TEST_P(OverrideDiagnosticsTest, AreReportedAtTheOptionAndAnErrorLoadsNothing) {
  const RefusedCase& c = GetParam();
  const LayoutRecords records = Load(c.arguments);
  // The whole text is compared, so a missing, additional or reordered diagnostic fails the case.
  EXPECT_EQ(Listing(records), c.listing);
  EXPECT_EQ(records.load.errors.empty(), c.loads);
  if (c.namesNothing) {
    // Nothing of the file reaches the scene: it stays as it was.
    EXPECT_FALSE(records.view || records.lines || records.baskets);
  }
}

// A diagnostic names the path up to the step that fails: "windw.margin.x" is reported as windw,
// and ssx[5] without its speed, since the two entries are 0 and 1. A near miss gets a suggestion,
// a distant name the list of keys. That list belongs to the section: every can be set on a source
// but not on a sink. An unknown key in the path is an error, whereas one inside VALUE, like q, is
// a warning and the layout still loads.
INSTANTIATE_TEST_SUITE_P(
    Cases, OverrideDiagnosticsTest,
    ::testing::Values(
        RefusedCase{{"ssx[0].sped=0.8"},
                    "--set ssx[0].sped=0.8: error: ssx[0].sped: no such key to set; did you mean 'speed'?\n", false},
        RefusedCase{{"windw.margin.x=3"},
                    "--set windw.margin.x=3: error: windw: no such key to set; did you mean 'window'?\n", false},
        RefusedCase{{"ssx[0].zzzzzzzzzz=1"},
                    "--set ssx[0].zzzzzzzzzz=1: error: ssx[0].zzzzzzzzzz: no such key to set; the keys read here are "
                    "'name', 'position', 'size', 'start', 'end', 'pause', 'static', 'frame', 'onlyone', 'speed', "
                    "'order'\n",
                    false},
        RefusedCase{{"sinks[0].every=1"},
                    "--set sinks[0].every=1: error: sinks[0].every: no such key to set; the keys read here are "
                    "'name', 'position'\n",
                    false},
        RefusedCase{{"ssx[5].speed=1"}, "--set ssx[5].speed=1: error: ssx[5]: no such entry to set; ssx has 2 entries\n",
                    false},
        RefusedCase{{"window.name.x=1"},
                    "--set window.name.x=1: error: window.name.x: cannot be set: window.name is a string, not an "
                    "object\n",
                    false},
        RefusedCase{{"window[0]=1"},
                    "--set window[0]=1: error: window[0]: cannot be set: window is an object, not a list\n", false},
        RefusedCase{{"ssx[1].speed=\"fast\""},
                    "--set ssx[1].speed=\"fast\": error: ssx[1].speed: expected a number, found a string \"fast\"\n",
                    false, false},
        RefusedCase{{"ssx[1].order=3000000000"},
                    "--set ssx[1].order=3000000000: error: ssx[1].order: expected an integer from -2147483648 to "
                    "2147483647, found a number 3000000000\n",
                    false, false},
        // Every option is told about, and the file's own diagnostics beside them.
        RefusedCase{{"ssx[9].speed=1", "ssx[0].sped=1"},
                    "--set ssx[9].speed=1: error: ssx[9]: no such entry to set; ssx has 2 entries\n"
                    "--set ssx[0].sped=1: error: ssx[0].sped: no such key to set; did you mean 'speed'?\n",
                    false},
        // Warnings: a key inside VALUE that nothing reads, a converted value, what the layout's
        // geometry finds about a value set there.
        RefusedCase{{"lk[0].position={\"x\": 1, \"y\": 0.5, \"q\": 2}"},
                    "--set lk[0].position={\"x\": 1, \"y\": 0.5, \"q\": 2}: warning: lk[0].position.q: unknown key, "
                    "ignored; did you mean 'x'?\n",
                    true},
        RefusedCase{{"ssx[0].static=1"},
                    "--set ssx[0].static=1: warning: ssx[0].static: expected true or false, found a number 1; read as "
                    "true\n",
                    true},
        RefusedCase{{"lk[0].size=-0.5"},
                    "--set lk[0].size=-0.5: warning: lk[0].size: the basket's edge is negative (-0.5); did you mean "
                    "0.5?\n",
                    true}),
    [](const ::testing::TestParamInfo<RefusedCase>& info) {
      return std::to_string(info.index) + "_" + CaseName(info.param.arguments.front(), 30);
    });

TEST(OverrideFileErrorsTest, AFileThatIsNotJsonIsExplainedAsWithoutOverrides) {
  TempDir dir;
  // The list is closed by a brace, so the file cannot be parsed and ssx[0] cannot be looked up in
  // it.
  const std::filesystem::path layout = dir.Write("broken.json", "{\"ssx\": [}");
  std::string error;
  const LayoutOverrides overrides = {*ParseLayoutOverride("ssx[0].speed=1", error)};
  // The expected text comes from a second check without overrides. The override must add nothing,
  // such as a missing entry, to the JSON error, and the test does not depend on how that error is
  // worded.
  EXPECT_EQ(test::Listing(layout, CheckLayout(layout, FindLayoutWarnings, overrides)),
            test::Listing(layout, CheckLayout(layout, FindLayoutWarnings)));
}

}  // namespace
}  // namespace kelo
