// The layout's documentation: the JSON Schema that editors use agrees with the shipped layouts
// and with the check, and the worked layouts of docs/layout.md are the example files.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include <json/writer.h>

#include "motion/LayoutWarnings.h"
#include "scene/ConfigReader.h"
#include "scene/LayoutCheck.h"
#include "tests/scene/SceneTestSupport.h"
#include "tests/support/TempDir.h"

namespace kelo {
namespace {

using test::Listing;
using test::ReadFile;
using test::TempDir;

const std::filesystem::path kSourceDir = KELO_SOURCE_DIR;
const std::filesystem::path kSchema = kSourceDir / "docs/layout.schema.json";

// A directory iterator gives its entries in no fixed order, so the paths are sorted to keep runs
// and messages alike from one machine to another. Subdirectories are not entered.
std::vector<std::filesystem::path> WorkedLayouts() {
  std::vector<std::filesystem::path> files;
  for (const auto& entry : std::filesystem::directory_iterator(kSourceDir / "docs/examples")) {
    if (entry.path().extension() == ".json") files.push_back(entry.path());
  }
  std::sort(files.begin(), files.end());
  return files;
}

// Runs the schema validator of Debian's Python over layouts given as strict JSON.
class SchemaValidator {
 public:
  // The program's own reader turns each layout into strict JSON first: layouts may hold
  // comments, which a JSON Schema validator does not read.
  std::filesystem::path AddLayout(const std::filesystem::path& layout) {
    const ConfigDocument document = ReadConfigDocument(layout);
    // GoogleTest's ASSERT macros return without a value, so they cannot stand in a function that
    // returns a path. After a failure the root is still written and added, which keeps the
    // verdicts in step with the caller's list.
    EXPECT_EQ(document.error, ConfigError::kNone) << layout;
    Json::StreamWriterBuilder writer;
    // jsoncpp can keep comments with the values it reads and write them out again; "None" leaves
    // them out.
    writer["commentStyle"] = "None";
    writer["emitUTF8"] = true;
    return AddJson(Json::writeString(writer, document.root));
  }

  // Takes the text as it is, so a case may break the schema on purpose. The count so far makes the
  // name, layout0.json and then layout1.json, so no file replaces an earlier one.
  std::filesystem::path AddJson(const std::string& json) {
    const std::filesystem::path file = dir_.Write("layout" + std::to_string(files_.size()) + ".json", json);
    files_.push_back(file);
    return file;
  }

  // "valid" or "invalid: why" for each file, in order; empty with skipReason set when the
  // validator cannot run here.
  std::vector<std::string> Validate(std::string& skipReason) const {
    std::string command = std::string(KELO_SYSTEM_PYTHON) + " " + (kSourceDir / "tests/scene/validate_layouts.py").string() +
                          " " + kSchema.string();
    for (const std::filesystem::path& file : files_) command += " " + file.string();
    // The shell joins the error stream to the output, so that a skip or a failure can show what
    // the command complained about.
    FILE* const pipe = ::popen((command + " 2>&1").c_str(), "r");
    if (pipe == nullptr) {
      skipReason = "cannot start " + command;
      return {};
    }
    std::string output;
    char buffer[4096];
    while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) output += buffer;
    // pclose waits for the command and returns its status in the form of wait(), so WEXITSTATUS
    // means something only once WIFEXITED holds.
    const int status = ::pclose(pipe);
    // A shell ends with 127 when it cannot find the command, so a missing interpreter shows here
    // and not as a null pipe. The script's status 3 is taken as "no validator". Both skip the test
    // instead of failing it.
    if (WIFEXITED(status) && (WEXITSTATUS(status) == 3 || WEXITSTATUS(status) == 127)) {
      skipReason = "no schema validator: " + output + " (tools/setup.sh installs python3-jsonschema)";
      return {};
    }
    // An invalid layout is a verdict, not a failed run: the script must still exit with 0 for it.
    // Any other status, or an end by a signal, fails the test.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << command << "\n" << output;
    std::vector<std::string> verdicts;
    std::istringstream lines(output);
    for (std::string line; std::getline(lines, line);) verdicts.push_back(line);
    // Callers match verdicts to layouts by index, so a missing line, or an extra one from the
    // error stream, must be noticed.
    EXPECT_EQ(verdicts.size(), files_.size()) << output;
    return verdicts;
  }

 private:
  TempDir dir_;
  // The order of adding is the order on the command line, and so the order of the verdicts.
  std::vector<std::filesystem::path> files_;
};

TEST(LayoutSchemaTest, ShippedLayoutsFollowTheSchema) {
  SchemaValidator validator;
  std::vector<std::filesystem::path> layouts = WorkedLayouts();
  // The exact number keeps an emptied examples directory from passing as nothing to check. Adding
  // an example means raising it.
  ASSERT_EQ(layouts.size(), 3u);
  layouts.push_back(kSourceDir / "app/config.json");
  for (const std::filesystem::path& layout : layouts) validator.AddLayout(layout);
  std::string skipReason;
  const std::vector<std::string> verdicts = validator.Validate(skipReason);
  if (!skipReason.empty()) GTEST_SKIP() << skipReason;
  // Validate reports a wrong number of verdicts but still returns them, so the loop is bounded by
  // both lists.
  for (size_t i = 0; i < verdicts.size() && i < layouts.size(); ++i) EXPECT_EQ(verdicts[i], "valid") << layouts[i];
}

TEST(LayoutSchemaTest, WorkedLayoutsLoadWithoutAWord) {
  for (const std::filesystem::path& layout : WorkedLayouts()) {
    const LayoutCheck check = CheckLayout(layout, FindLayoutWarnings);
    EXPECT_EQ(check.error, ConfigError::kNone) << layout;
    EXPECT_TRUE(check.diagnostics.empty()) << Listing(layout, check);
  }
}

TEST(LayoutSchemaTest, LayoutDocumentShowsTheExampleFilesAsTheyAre) {
  const std::string document = ReadFile(kSourceDir / "docs/layout.md");
  ASSERT_FALSE(document.empty());
  for (const std::filesystem::path& layout : WorkedLayouts()) {
    // The opening fence must stand directly before the file's first character and the closing one
    // directly after its last. The newline at the end of the file is what puts the closing fence
    // on a line of its own.
    EXPECT_NE(document.find("```jsonc\n" + ReadFile(layout) + "```\n"), std::string::npos)
        << layout.filename() << " is not shown verbatim in docs/layout.md";
  }
}

// The schema says in the editor what the check says on the command line: everything it
// refuses, the check reports, and what it accepts loads without a word.
struct SchemaCase {
  const char* what;
  std::string json;
  // What both sides must say: "valid" from the schema, and from the check no diagnostic at all,
  // warnings included.
  bool valid;

  friend void PrintTo(const SchemaCase& c, std::ostream* os) { *os << c.what; }
};

TEST(LayoutSchemaTest, SchemaAndCheckAgree) {
  // A view that gives a picture, and one line with a basket on it, for the cases about other keys.
  const std::string area = "\"window\": {\"area\": {\"x\": 10, \"y\": 8}}";
  const std::string line = "\"ssx\": [{\"end\": {\"x\": 1}}]";
  // Cases about other keys carry an area, since a layout without one is refused for that alone and
  // would hide what the case is about. The limits of the view follow from 100 pixels to a scene
  // unit: a width of 327.67 gives 32767 pixels, the most a side may have, while 400 gives 40000.
  const std::vector<SchemaCase> cases = {
      {"smallest layout", "{" + area + "}", true},
      {"editor's schema key", "{\"$schema\": \"docs/layout.schema.json\", \"ssx\": [], \"lk\": [], " + area + "}", true},
      {"keys left out", "{\"window\": {\"area\": {\"x\": 2, \"y\": 1}}, " + line + ", \"lk\": [{\"position\": {}}]}", true},
      {"integers at the ends of 32 bits",
       "{\"window\": {\"margin\": {\"x\": -2147483648, \"y\": 2147483647}, \"area\": {\"x\": 1, \"y\": 1}}}", true},
      {"integral number written with a fraction", "{\"window\": {\"showline\": 3.0, \"area\": {\"x\": 1, \"y\": 1}}}", true},
      {"misspelled key", "{\"ssx\": [{\"sped\": 0.5, \"end\": {\"x\": 1}}], " + area + "}", false},
      {"unknown key at the top", "{\"windows\": {}, " + area + "}", false},
      {"unknown key in a point", "{\"window\": {\"area\": {\"x\": 1, \"y\": 1, \"z\": 1}}}", false},
      {"string where a number belongs", "{\"ssx\": [{\"speed\": \"fast\", \"end\": {\"x\": 1}}], " + area + "}", false},
      {"integer beyond 32 bits", "{\"ssx\": [{\"order\": 3000000000, \"end\": {\"x\": 1}}], " + area + "}", false},
      {"fraction where an integer belongs", "{" + line + ", \"lk\": [{\"id\": 1.5}], " + area + "}", false},
      {"number where a flag belongs", "{\"ssx\": [{\"static\": 1, \"end\": {\"x\": 1}}], " + area + "}", false},
      {"flag where a number belongs", "{" + line + ", \"lk\": [{\"size\": true}], " + area + "}", false},
      {"number where a name belongs", "{\"window\": {\"name\": 5, \"area\": {\"x\": 1, \"y\": 1}}}", false},
      {"ssx an object", "{\"ssx\": {}, " + area + "}", false},
      {"entry of lk not an object", "{\"lk\": [5], " + area + "}", false},
      {"margin a number", "{\"window\": {\"margin\": 80, \"area\": {\"x\": 1, \"y\": 1}}}", false},
      {"top-level array", "[]", false},
      // The view must give a picture that can be drawn whole.
      {"empty layout: no view", "{}", false},
      {"a window without an area", "{\"window\": {\"name\": \"t\"}, \"ssx\": [], \"lk\": []}", false},
      {"an area without a height", "{\"window\": {\"area\": {\"x\": 2}}}", false},
      {"a negative area", "{\"window\": {\"area\": {\"x\": -8, \"y\": -3}}}", false},
      {"an area under one pixel", "{\"window\": {\"area\": {\"x\": 1e-320, \"y\": 1e-320}}}", false},
      {"the smallest area", "{\"window\": {\"area\": {\"x\": 0.01, \"y\": 0.01}}}", true},
      {"the widest area", "{\"window\": {\"area\": {\"x\": 327.67, \"y\": 1}}}", true},
      {"an area too wide to draw", "{\"window\": {\"area\": {\"x\": 400, \"y\": 8}}}", false},
      // Sizes are not negative.
      {"a basket of no size", "{" + line + ", \"lk\": [{\"size\": 0}], " + area + "}", true},
      {"a basket of negative size", "{" + line + ", \"lk\": [{\"size\": -0.5}], " + area + "}", false},
      {"a frame of negative width", "{\"ssx\": [{\"end\": {\"x\": 1}, \"size\": {\"x\": -1, \"y\": 1}}], " + area + "}", false},
      {"a frame of negative height", "{\"ssx\": [{\"end\": {\"x\": 1}, \"size\": {\"y\": -1}}], " + area + "}", false},
      {"a frame of negative depth, which is never used",
       "{\"ssx\": [{\"end\": {\"x\": 1}, \"size\": {\"x\": 1, \"y\": 1, \"z\": -1}}], " + area + "}", true},
      // Sources and sinks: arrivals need a size and a time between them above 0.
      {"a source and a sink",
       "{" + line + ", \"sources\": [{\"name\": \"in\", \"size\": 0.5, \"every\": 2, \"first\": 1, \"count\": 3, "
       "\"random\": true}], \"sinks\": [{\"name\": \"out\", \"position\": {\"x\": 1}}], " + area + "}", true},
      {"a source arriving every 0 s", "{" + line + ", \"sources\": [{\"size\": 0.5, \"every\": 0}], " + area + "}", false},
      {"a source without its time between arrivals", "{" + line + ", \"sources\": [{\"size\": 0.5}], " + area + "}", false},
      {"a source of baskets of no size", "{" + line + ", \"sources\": [{\"size\": 0, \"every\": 1}], " + area + "}", false},
      {"an unknown key in a sink", "{" + line + ", \"sinks\": [{\"position\": {\"x\": 1}, \"time\": 1}], " + area + "}", false},
  };
  SchemaValidator validator;
  const TempDir dir;
  std::vector<LayoutCheck> checks;
  for (const SchemaCase& c : cases) {
    validator.AddJson(c.json);
    // The same file name serves for each case, so the check runs before the next text is written,
    // and just its result is kept for the comparison below.
    checks.push_back(CheckLayout(dir.Write("config.json", c.json), FindLayoutWarnings));
  }
  // The check's half is compared before the validator runs, so a machine without the validator
  // still tests it and skips only the schema's half.
  for (size_t i = 0; i < cases.size(); ++i) {
    EXPECT_EQ(checks[i].diagnostics.empty(), cases[i].valid) << cases[i].what << "\n" << Listing("c.json", checks[i]);
  }
  std::string skipReason;
  const std::vector<std::string> verdicts = validator.Validate(skipReason);
  if (!skipReason.empty()) GTEST_SKIP() << skipReason;
  // An invalid verdict carries its reason, so it is compared with "valid" as a yes or no, and the
  // reason appears in the message.
  for (size_t i = 0; i < verdicts.size() && i < cases.size(); ++i) {
    EXPECT_EQ(verdicts[i] == "valid", cases[i].valid) << cases[i].what << ": " << verdicts[i];
  }
}

}  // namespace
}  // namespace kelo
