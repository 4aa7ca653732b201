/*
 * Holds the check that explains a layout file against the loading that accepts or refuses it, and
 * pins where diagnostics point and what they say. A table of files, the fuzzing corpus and
 * randomly damaged examples go through both CheckLayout and the start-up reading, which must give
 * the same error code and listing. Further tables compare places and texts with written
 * expectations, first for the file itself, then for the scene it loads to. A last random test
 * holds FindLayoutWarnings against a plain scan of lines and baskets. Seeds are fixed, so that a
 * failing round can be repeated.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <random>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "motion/Geometry.h"
#include "motion/LayoutWarnings.h"
#include "platform/Platform.h"
#include "scene/ConfigReader.h"
#include "scene/LayoutCheck.h"
#include "scene/SceneLoading.h"
#include "scene/Utf8.h"
#include "tests/scene/SceneTestSupport.h"
#include "tests/support/TempDir.h"

namespace kelo {
namespace {

using test::TempDir;

// The build must define the macro: the shipped example and the fuzzing corpus are read from the
// source tree through it.
const std::filesystem::path kSourceDir = KELO_SOURCE_DIR;

std::string Repeat(std::string_view text, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += text;
  return out;
}

// Binary mode keeps CRLF line ends and other bytes as they are on disk. A file that cannot be
// opened gives an empty string rather than a failure, so the caller must test for that.
std::string ReadBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// What the program's start-up makes of the file: the view, the lines and the baskets, each
// converted by jsoncpp itself, and the check of the same reading.
LayoutLoad LoadLikeTheProgram(const std::filesystem::path& path) {
  // The finder is passed as in Check below; without it the start-up would lack the scene's
  // warnings and the two listings would differ.
  return ReadLayoutRecords(LoadOperation::kStartUp, path, FindLayoutWarnings).load;
}

LayoutCheck Check(const std::filesystem::path& path) { return CheckLayout(path, FindLayoutWarnings); }

// Warnings do not count: a file with nothing but warnings still loads, and the result must be 0
// for it.
size_t CountErrors(const LayoutCheck& check) {
  return static_cast<size_t>(std::count_if(check.diagnostics.begin(), check.diagnostics.end(),
                                           [](const Diagnostic& d) { return d.severity == Severity::kError; }));
}

std::string Listing(const std::filesystem::path& path, const LayoutCheck& check) {
  std::string out;
  for (const Diagnostic& diagnostic : check.diagnostics) out += FormatDiagnostic(path, diagnostic) + "\n";
  return out;
}

// The checker explains; the loading decides, the first failure of the start-up deciding. Both
// must agree on every file, and the start-up's diagnostics are the check's.
void ExpectCheckAgreesWithLoading(const std::filesystem::path& path, std::string_view what) {
  // The file is read twice, once by each side, so it must not change in between. Only the first
  // start-up error is compared, as that is the one that decides.
  const LayoutLoad startUp = LoadLikeTheProgram(path);
  const ConfigError loaded = startUp.errors.empty() ? ConfigError::kNone : startUp.errors.front();
  const LayoutCheck check = Check(path);
  EXPECT_EQ(check.error, loaded) << what << "\n" << Listing(path, check);
  // Neither side may contradict the other: a refused file needs at least one error diagnostic, and
  // a file that loads may have warnings but no error.
  EXPECT_EQ(CountErrors(check) > 0, loaded != ConfigError::kNone) << what << "\n" << Listing(path, check);
  // The start-up's diagnostics are wrapped in a LayoutCheck so that both lists are formatted
  // alike; a difference in order, place or wording fails as much as a missing entry.
  EXPECT_EQ(Listing(path, {check.error, startUp.diagnostics}), Listing(path, check)) << what;
}

// No expected result is stored: the loading itself supplies it. The bytes are a std::string
// because some of the files hold NUL bytes.
struct FileCase {
  const char* what;
  std::string bytes;

  friend void PrintTo(const FileCase& c, std::ostream* os) { *os << c.what; }
};

class CheckAgreesWithLoadingTest : public ::testing::TestWithParam<FileCase> {
 protected:
  TempDir dir_;
};

TEST_P(CheckAgreesWithLoadingTest, SameErrorAndAnErrorDiagnosticExactlyWhenItFails) {
  ExpectCheckAgreesWithLoading(dir_.Write("config.json", GetParam().bytes), GetParam().what);
}

const std::string kLine = R"({"name": "a", "position": {"x": 0, "y": 0, "z": 0}, "start": {"x": 0, "y": 0},
  "end": {"x": 5, "y": 0}, "static": true, "speed": 1})";

// Files with a NUL are built with an explicit length, since a plain literal would end at the NUL:
// "{}", the NUL and "junk" make 7 bytes. Whoever changes such a text must change the number too.
// The nesting cases lie on both sides of the parser's limit of 1000 levels: 1200 brackets go
// beyond it, 900 inside an object stay within. The orders 2147483647 and -2147483649 likewise sit
// just inside and just outside 32 bits.
INSTANTIATE_TEST_SUITE_P(
    Files, CheckAgreesWithLoadingTest,
    ::testing::Values(
        FileCase{"empty", ""}, FileCase{"only empty lines", "\n\r\n\n"},
        FileCase{"only comments", "// a\n/* b */\n"}, FileCase{"empty object", "{}"},
        FileCase{"missing comma", "{\"ssx\": [" + kLine + "]\n\"lk\": []}"},
        FileCase{"unclosed object", "{\"window\": {\"name\": \"a\"}"},
        FileCase{"single quotes", "{'window': {}}"}, FileCase{"NaN", "{\"ssx\": [{\"speed\": NaN}]}"},
        FileCase{"numeric key", "{1: 2}"}, FileCase{"dropped value", "{\"ssx\": [1,,2]}"},
        FileCase{"comment alone in an array", "{\"ssx\": [ /* none */ ]}"},
        FileCase{"number too large for a double", "{\"lk\": [{\"size\": 1e400}]}"},
        FileCase{"nesting beyond the limit", Repeat("[", 1200) + Repeat("]", 1200)},
        FileCase{"nesting beyond the limit inside a key", "{\"x\": " + Repeat("{\"a\": ", 1100) + "1" + Repeat("}", 1101)},
        FileCase{"nesting within the limit", "{\"x\": " + Repeat("[", 900) + Repeat("]", 900) + "}"},
        FileCase{"top-level array", "[1, 2]"}, FileCase{"top-level empty array", "[]"},
        FileCase{"top-level number", "5"}, FileCase{"top-level string", "\"layout\""},
        FileCase{"top-level true", "true"}, FileCase{"top-level null", "null"},
        FileCase{"window a number", "{\"window\": 5}"}, FileCase{"window an array", "{\"window\": []}"},
        FileCase{"window name an object", "{\"window\": {\"name\": {}}}"},
        FileCase{"window name a number", "{\"window\": {\"name\": 12}}"},
        FileCase{"margin a number", "{\"window\": {\"margin\": 5}}"},
        FileCase{"margin x a string", "{\"window\": {\"margin\": {\"x\": \"80\"}}}"},
        FileCase{"margin x beyond 32 bits", "{\"window\": {\"margin\": {\"x\": 3000000000}}}"},
        FileCase{"margin x a fraction", "{\"window\": {\"margin\": {\"x\": 2.5}}}"},
        FileCase{"margin x a double beyond 32 bits", "{\"window\": {\"margin\": {\"x\": 3e9}}}"},
        FileCase{"showline negative", "{\"window\": {\"showline\": -2}}"},
        FileCase{"area x a string", "{\"window\": {\"area\": {\"x\": \"1\"}}}"},
        FileCase{"ssx an empty object", "{\"ssx\": {}}"}, FileCase{"ssx an object", "{\"ssx\": {\"a\": 1}}"},
        FileCase{"ssx a string", "{\"ssx\": \"x\"}"}, FileCase{"ssx entry a number", "{\"ssx\": [{}, 5]}"},
        FileCase{"ssx entry null", "{\"ssx\": [null]}"},
        FileCase{"speed a string", "{\"ssx\": [{\"speed\": \"fast\"}]}"},
        FileCase{"order beyond 32 bits", "{\"ssx\": [{\"order\": 3000000000}]}"},
        FileCase{"order below 32 bits", "{\"ssx\": [{\"order\": -2147483649}]}"},
        FileCase{"order at the top of 32 bits", "{\"ssx\": [{\"order\": 2147483647}]}"},
        FileCase{"static a string", "{\"ssx\": [{\"static\": \"true\"}]}"},
        FileCase{"static a number", "{\"ssx\": [{\"static\": 1}]}"},
        FileCase{"name an object", "{\"ssx\": [{\"name\": {}}]}"},
        FileCase{"pause a number", "{\"ssx\": [{\"pause\": 5}]}"},
        FileCase{"pause time a string", "{\"ssx\": [{\"pause\": {\"time\": \"1\"}}]}"},
        FileCase{"position an array", "{\"ssx\": [{\"position\": []}]}"},
        FileCase{"position x an object", "{\"ssx\": [{\"position\": {\"x\": {}}}]}"},
        FileCase{"misspelled key", "{\"ssx\": [{\"sped\": 1}]}"},
        FileCase{"lk an object", "{\"lk\": {\"a\": 1}}"}, FileCase{"lk entry an array", "{\"lk\": [[]]}"},
        FileCase{"id beyond 32 bits", "{\"lk\": [{\"id\": 1e10}]}"},
        FileCase{"size a string", "{\"lk\": [{\"size\": \"1\"}]}"},
        FileCase{"position z a string", "{\"lk\": [{\"position\": {\"z\": \"0\"}}]}"},
        FileCase{"errors in all three sections",
                 "{\"window\": {\"name\": []}, \"ssx\": [{\"speed\": \"x\"}], \"lk\": [{\"id\": {}}]}"},
        FileCase{"a key given twice: the later counts", "{\"ssx\": {\"a\": 1}, \"ssx\": []}"},
        FileCase{"a key given twice: the later is wrong", "{\"ssx\": [], \"ssx\": {\"a\": 1}}"},
        FileCase{"NUL inside the object", std::string("{\"ssx\":\0 []}", 12)},
        FileCase{"NUL after the object", std::string("{}\0junk", 7)},
        FileCase{"NUL first", std::string("\0{}", 3)},
        FileCase{"NUL inside a name", std::string("{\"window\": {\"name\": \"a\0b\"}}", 27)},
        FileCase{"code page 936", "{\"ssx\": [{\"name\": \"\xB7\xE2\xBF\xDA\"}]}"},
        FileCase{"code page 936 with a wrong value", "{\"ssx\": [{\"name\": \"\xB7\xE2\", \"speed\": \"\xBF\xDA\"}]}"},
        FileCase{"byte-order mark", "\xEF\xBB\xBF{\"lk\": []}"},
        FileCase{"byte-order mark and a wrong value", "\xEF\xBB\xBF{\"lk\": [{\"id\": \"1\"}]}"},
        FileCase{"text after the object", "{\"lk\": []} {\"lk\": 5}"},
        FileCase{"escaped surrogate in a name", "{\"window\": {\"name\": \"\\udc00\"}}"}));

TEST(CheckAgreesWithLoading, MissingFile) {
  const TempDir dir;
  ExpectCheckAgreesWithLoading(dir.Path() / "config.json", "missing");
  // Agreement alone would hold if both sides gave the same wrong code, so the code itself is
  // tested as well.
  EXPECT_EQ(Check(dir.Path() / "config.json").error, ConfigError::kMissing);
}

TEST(CheckAgreesWithLoading, DirectoryAndFifo) {
  const TempDir dir;
  std::filesystem::create_directory(dir.Path() / "dir.json");
  ExpectCheckAgreesWithLoading(dir.Path() / "dir.json", "directory");
  // Opening a FIFO for reading normally blocks until a writer opens it, and there is none here: a
  // reading that simply opened the path would hang the test instead of failing it.
  ASSERT_EQ(::mkfifo((dir.Path() / "fifo.json").c_str(), 0600), 0);
  ExpectCheckAgreesWithLoading(dir.Path() / "fifo.json", "fifo");
  const LayoutCheck check = Check(dir.Path() / "dir.json");
  // Exactly one diagnostic, asserted before the first is taken: a directory gets its own
  // explanation and no syntax error on top.
  ASSERT_EQ(check.diagnostics.size(), 1u);
  EXPECT_EQ(check.diagnostics[0].text, "is a directory, not a file");
}

// The fuzzer's seeds and saved findings: every kind of file the fuzzer has found interesting.
TEST(CheckAgreesWithLoading, FuzzCorpus) {
  // Counts the files of both folders together, so that a corpus that has emptied out does not pass
  // as a test of nothing.
  int files = 0;
  for (const char* folder : {"fuzz/corpus", "fuzz/regressions"}) {
    for (const auto& entry : std::filesystem::directory_iterator(kSourceDir / folder)) {
      if (!entry.is_regular_file()) continue;
      ExpectCheckAgreesWithLoading(entry.path(), entry.path().filename().string());
      ++files;
    }
  }
  EXPECT_GT(files, 0) << "no corpus under " << kSourceDir;
}

// Every line and column names a place that exists in the file as an editor shows it.
void ExpectPlacesInside(const std::string& bytes, const LayoutCheck& check, std::string_view what) {
  // Works out the length of each line straight from the bytes and holds the diagnostics against
  // it. The joined text serves only to decide the encoding here; the number stored in dropped is
  // not used.
  size_t dropped = 0;
  const std::string joined = JoinTextLines(bytes, dropped);
  // One decision for the whole file: a single sequence in the joined text that is not UTF-8 makes
  // all lines count as code page 936.
  const bool utf8 = IsValidUtf8(joined);
  std::vector<size_t> lineLengths;  // in characters, as decoded
  std::string_view rest(bytes);
  while (!rest.empty()) {
    const size_t end = std::min(rest.find('\n'), rest.size());
    std::string_view line = rest.substr(0, end);
    // A carriage return belongs to the line end only when a newline follows; at the very end of
    // the file it counts as a character. The bytes "ab", CR, LF, "cd" thus give the lengths 2 and
    // 2.
    if (end < rest.size() && line.ends_with('\r')) line.remove_suffix(1);
    // Validity was judged on the joined text and not on this raw line, so the UTF-8 branch still
    // replaces what is ill-formed.
    const std::string decoded = utf8 ? ReplaceIllFormedUtf8(line) : Cp936ToUtf8(line);
    lineLengths.push_back(CountUtf8Characters(decoded));
    // Steps over the newline too. The cap matters on a last line without one, where end + 1 would
    // lie past the end and remove_prefix would be undefined.
    rest.remove_prefix(std::min(end + 1, rest.size()));
  }
  for (const Diagnostic& d : check.diagnostics) {
    if (d.line == 0) continue;
    ASSERT_LE(static_cast<size_t>(d.line), lineLengths.size()) << what << ": " << d.text;
    EXPECT_GE(d.column, 1) << what << ": " << d.text;
    // One column past the last character is allowed, for a diagnostic at the line's end: a line of
    // 3 characters takes columns 1 to 4.
    EXPECT_LE(static_cast<size_t>(d.column), lineLengths[static_cast<size_t>(d.line) - 1] + 1) << what << ": " << d.text;
  }
}

// Thousands of small damages to the shipped example, the kind a hand editing the file makes.
TEST(CheckAgreesWithLoading, DamagedExamples) {
  const std::string example = ReadBytes(kSourceDir / "app/config.json");
  ASSERT_FALSE(example.empty());
  // The NUL is made with a count, since the literal alone would be an empty string. Among the
  // other pieces are stray syntax, bytes that are not UTF-8, numbers out of range, and keys that
  // are misspelled or given again.
  const std::vector<std::string> pieces = {
      "{", "}", "[", "]", ",", ":", "\"", "\\", " ", "\n", "\r\n", std::string(1, '\0'), "\xB7\xE2", "\x80",
      "\"sped\"", "1e999", "3000000000", "-2147483649", "2.5", "\"fast\"", "{}", "[]", "null", "true",
      "//", "/*", "*/", "'x'", "NaN", "\"$schema\": 1,", "\"ssx\": 5,", "\"lk\": {\"a\": 1},"};
  // The standard fixes the sequence mt19937 gives for a seed, and the code below takes remainders
  // rather than a library distribution, so round 17 is the same file everywhere as long as the
  // example is unchanged.
  std::mt19937 random(20240611);
  const TempDir dir;
  for (int round = 0; round < 600; ++round) {
    // Starts again from the undamaged example, so a file has only the damages of its own round,
    // one to three.
    std::string bytes = example;
    const int damages = 1 + static_cast<int>(random() % 3);
    for (int d = 0; d < damages; ++d) {
      // The + 1 lets a damage fall at the very end of the file, a position that insert, erase and
      // replace still accept.
      const size_t at = random() % (bytes.size() + 1);
      // Zero to three bytes, cut to what is left: with 100 bytes and at = 98 it is at most 2.
      const size_t length = std::min<size_t>(random() % 4, bytes.size() - at);
      switch (random() % 3) {
        case 0:
          // One byte more than length, so that something goes even when length is 0, unless at is
          // the end of the text; erase itself cuts the count there.
          bytes.erase(at, length + 1);
          break;
        case 1:
          bytes.insert(at, pieces[random() % pieces.size()]);
          break;
        default:
          bytes.replace(at, length, pieces[random() % pieces.size()]);
          break;
      }
    }
    const std::filesystem::path path = dir.Write("config.json", bytes);
    const std::string what = "round " + std::to_string(round);
    ExpectCheckAgreesWithLoading(path, what);
    ExpectPlacesInside(bytes, Check(path), what);
    // Stops at the first failing round and prints its bytes, since the next round would write
    // another file under the same name.
    if (HasFailure()) {
      ADD_FAILURE() << "the damaged file:\n" << bytes;
      return;
    }
  }
}

// --- Where each diagnostic points, and what it says --------------------------------------------

struct PlaceCase {
  const char* what;
  std::string bytes;
  Severity severity;
  // Line and column count from 1, and a column is one character as an editor shows it, not one
  // byte. Both are 0 for a diagnostic about the whole file.
  int line;
  int column;
  std::string text;  // the whole text, or the start of it when it ends with "..."

  friend void PrintTo(const PlaceCase& c, std::ostream* os) { *os << c.what; }
};

class DiagnosticPlaceTest : public ::testing::TestWithParam<PlaceCase> {
 protected:
  TempDir dir_;
};

// One matching diagnostic is enough, because some of these files also draw others, such as the
// warning for a window without an area. The places of all of them are tested at the end
// nonetheless.
TEST_P(DiagnosticPlaceTest, PointsAtTheValueAsTheEditorShowsIt) {
  const PlaceCase& c = GetParam();
  const std::filesystem::path path = dir_.Write("config.json", c.bytes);
  const LayoutCheck check = Check(path);
  const std::string listing = Listing(path, check);
  const auto matches = [&](const Diagnostic& d) {
    if (d.severity != c.severity || d.line != c.line || d.column != c.column) return false;
    if (c.text.ends_with("...")) return d.text.starts_with(c.text.substr(0, c.text.size() - 3));
    return d.text == c.text;
  };
  EXPECT_TRUE(std::any_of(check.diagnostics.begin(), check.diagnostics.end(), matches))
      << c.what << ": wanted " << c.line << ":" << c.column << " " << c.text << "\ngot:\n" << listing;
  ExpectPlacesInside(c.bytes, check, c.what);
}

// A view that gives a picture, for the layouts that are about something else.
const std::string kWindowWithArea = "\"window\": {\"area\": {\"x\": 10, \"y\": 8}}";

// Twenty-five lines, the comma at the end of line 20 left out: the parser stops at the key on
// line 21.
std::string MissingCommaOnLine20() {
  // These two lines come first, so the entry whose order is n stands on line n of the file.
  std::string text = "{\n  \"ssx\": [\n";
  for (int line = 3; line <= 24; ++line) {
    text += "    {\"order\": " + std::to_string(line) + "}" + (line == 20 || line == 24 ? "" : ",") + "\n";
  }
  return text + "  ]\n}\n";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DiagnosticPlaceTest,
    ::testing::Values(
        PlaceCase{"string where a number is read", "{\n  \"ssx\": [{\"speed\": \"fast\"}]\n}", Severity::kError, 2, 21,
                  "ssx[0].speed: expected a number, found a string \"fast\""},
        PlaceCase{"leading empty lines count", "\n\n\r\n{\"ssx\": [{\"speed\": \"fast\"}]}", Severity::kError, 4, 20,
                  "ssx[0].speed: expected a number, found a string \"fast\""},
        PlaceCase{"CRLF line ends", "{\r\n\r\n  \"lk\": [\r\n    {\"id\": {}}]}\r\n", Severity::kError, 4, 12,
                  "lk[0].id: expected an integer, found an object"},
        PlaceCase{"a tab is one column", "{\n\t\"lk\": [{\"id\": \"7\"}]}", Severity::kError, 2, 16,
                  "lk[0].id: expected an integer, found a string \"7\""},
        PlaceCase{"UTF-8 characters are one column each",
                  "{\"window\": {\"name\": \"输送线\", \"showline\": \"x\"}}", Severity::kError, 1, 40,
                  "window.showline: expected an integer, found a string \"x\""},
        PlaceCase{"code page 936 characters are one column each",
                  "{\"window\": {\"name\": \"\xCA\xE4\xCB\xCD\xCF\xDF\", \"showline\": \"x\"}}", Severity::kError, 1, 40,
                  "window.showline: expected an integer, found a string \"x\""},
        PlaceCase{"code page 936 file", "{\n\"window\": {\"name\": \"ab\xCA\xE4\xCB\xCD\"}}", Severity::kWarning, 2, 23,
                  "not valid UTF-8 (byte 0xE4); the whole file was read as code page 936 (GBK)"},
        PlaceCase{"code page 936 file, byte that cannot lead", "{\"window\": {\"name\": \"\xB7\xE2\"}}",
                  Severity::kWarning, 1, 22, "not valid UTF-8 (byte 0xB7); the whole file was read as code page 936 (GBK)"},
        PlaceCase{"a byte-order mark is no column", "\xEF\xBB\xBF{\"lk\": [{\"id\": \"1\"}]}", Severity::kError, 1, 16,
                  "lk[0].id: expected an integer, found a string \"1\""},
        PlaceCase{"missing comma on line 20", MissingCommaOnLine20(), Severity::kError, 21, 5,
                  "Missing ',' or ']' in array declaration (is a ',' missing at the end of line 20?)"},
        PlaceCase{"missing comma within line 20",
                  Repeat("\n", 19) + "{\"ssx\": [{\"static\": true \"frame\": true}]}", Severity::kError, 20, 26,
                  "Missing ',' or '}' in object declaration"},
        PlaceCase{"integer beyond 32 bits", "{\"ssx\": [{\"order\": 3000000000}]}", Severity::kError, 1, 20,
                  "ssx[0].order: expected an integer from -2147483648 to 2147483647, found a number 3000000000"},
        PlaceCase{"object where a number is read", "{\"ssx\": [{\"position\": {\"x\": {\"v\": 1}}}]}",
                  Severity::kError, 1, 29, "ssx[0].position.x: expected a number, found an object"},
        PlaceCase{"entry of ssx that is not an object", "{\"ssx\": [{},\n  7]}", Severity::kError, 2, 3,
                  "ssx[1]: expected an object, found a number 7"},
        PlaceCase{"ssx an object with members", "{\"ssx\": {\"a\": {}}}", Severity::kError, 1, 9,
                  "ssx: expected an array, found an object"},
        PlaceCase{"top-level array", "\n[{\"ssx\": []}]", Severity::kError, 2, 1,
                  "the top-level value: expected an object, found an array"},
        PlaceCase{"nesting too deep", "{\"ssx\": [\n  " + Repeat("[", 999) + Repeat("]", 999) + "]}", Severity::kError,
                  2, 1001, "nested deeper than 1000 levels, the parser's limit"},
        PlaceCase{"a NUL byte ends the text", std::string("{\n \"lk\": \0[]}", 13), Severity::kError, 2, 8,
                  "Syntax error: value, object or array expected."},
        PlaceCase{"a NUL byte after the object", std::string("{\"lk\": []}\n \0{\"lk\": 5}", 22), Severity::kWarning, 2,
                  2, "a NUL byte: the text ends here, and the rest of the file is ignored"},
        PlaceCase{"text after the object", "{\"lk\": []} // one\n, {\"lk\": 5}", Severity::kWarning, 2, 1,
                  "text after the top-level value is ignored"},
        PlaceCase{"unclosed object", "{\"window\": {\"name\": \"a\"}\n", Severity::kError, 1, 25,
                  "Missing ',' or '}' in object declaration"},
        PlaceCase{"syntax error after code page 936 text",
                  "{\"window\": {\"name\": \"\xB7\xE2\xBF\xDA\", 'x': 1}}", Severity::kError, 1, 27,
                  "Missing '}' or object member name"},
        PlaceCase{"empty file", "", Severity::kError, 0, 0, "the file is empty; a layout is one JSON object"},
        PlaceCase{"misspelled key", "{\"ssx\": [{\n  \"sped\": 0.5}]}", Severity::kWarning, 2, 3,
                  "ssx[0].sped: unknown key, ignored; did you mean 'speed'?"},
        PlaceCase{"misspelled key with a comment before its value", "{\"ssx\": [{\"sped\": /* c */ 0.5}]}",
                  Severity::kWarning, 1, 11, "ssx[0].sped: unknown key, ignored; did you mean 'speed'?"},
        PlaceCase{"key with escaped quotes", "{\"lk\": [{\"i\\\"d\\\\\": 1}]}", Severity::kWarning, 1, 10,
                  "lk[0].i\"d\\: unknown key, ignored; did you mean 'id'?"},
        PlaceCase{"key in the wrong case", "{\"ssx\": [{\"onlyOne\": true}]}", Severity::kWarning, 1, 11,
                  "ssx[0].onlyOne: unknown key, ignored; did you mean 'onlyone'? (keys are case-sensitive)"},
        PlaceCase{"key nothing like a known one", "{\"lk\": [{\"colour\": 1}]}", Severity::kWarning, 1, 10,
                  "lk[0].colour: unknown key, ignored; the keys read here are 'position', 'size', 'id'"},
        PlaceCase{"unknown key in a point", "{\"window\": {\"area\": {\"x\": 1, \"w\": 2}}}", Severity::kWarning, 1, 30,
                  "window.area.w: unknown key, ignored; did you mean 'x'?"},
        PlaceCase{"$schema below the top level", "{\"window\": {\"$schema\": \"x\"}}", Severity::kWarning, 1, 13,
                  "window.$schema: unknown key, ignored; the keys read here are 'name', 'margin', 'position', "
                  "'area', 'showline'"},
        PlaceCase{"fraction where an integer is read", "{\"window\": {\"margin\": {\"x\": 80.5}}}", Severity::kWarning,
                  1, 29, "window.margin.x: expected an integer, found a number 80.5; read as 80"},
        PlaceCase{"number where a flag is read", "{\"ssx\": [{\"static\": 1}]}", Severity::kWarning, 1, 21,
                  "ssx[0].static: expected true or false, found a number 1; read as true"},
        PlaceCase{"flag where a number is read", "{\"lk\": [{\"size\": false}]}", Severity::kWarning, 1, 18,
                  "lk[0].size: expected a number, found false; read as 0"},
        PlaceCase{"number where a text is read", "{\"window\": {\"name\": 1.50}}", Severity::kWarning, 1, 21,
                  "window.name: expected a string, found a number 1.50; read as \"1.5\""},
        PlaceCase{"ssx a string", "{\"ssx\": \"none\"}", Severity::kWarning, 1, 9,
                  "ssx: expected an array, found a string \"none\"; read as no entries"},
        PlaceCase{"a long string is shortened",
                  "{\"lk\": [{\"size\": \"" + Repeat("x", 60) + "\"}]}", Severity::kError, 1, 18,
                  "lk[0].size: expected a number, found a string \"" + Repeat("x", 39) + "..."},
        PlaceCase{"top-level null", "null", Severity::kWarning, 1, 1,
                  "the top-level value: expected an object, found null; read as an empty layout"},
        // A view that gives no picture, or one too large to draw whole.
        PlaceCase{"a window without an area", "{\"window\": {\"name\": \"t\"}, \"ssx\": [], \"lk\": []}",
                  Severity::kWarning, 1, 12,
                  "window.area: an area of 0 x 0 scene units gives a picture of 0 x 0 pixels, nothing to draw; the "
                  "window shows no scene"},
        PlaceCase{"no window at all", "\n{}", Severity::kWarning, 2, 1,
                  "window.area: an area of 0 x 0 scene units gives a picture of 0 x 0 pixels, nothing to draw; the "
                  "window shows no scene"},
        PlaceCase{"a negative area", "{\"window\": {\"area\": {\"x\": -8, \"y\": -3}}}", Severity::kWarning, 1, 21,
                  "window.area: an area of -8 x -3 scene units gives a picture of -800 x -300 pixels, nothing to draw; "
                  "the window shows no scene"},
        PlaceCase{"an area under one pixel", "{\"window\": {\"area\": {\"x\": 1e-320, \"y\": 1e-320}}}",
                  Severity::kWarning, 1, 21,
                  "window.area: an area of 1e-320 x 1e-320 scene units gives a picture of 0 x 0 pixels, nothing to "
                  "draw; the window shows no scene"},
        PlaceCase{"an area too wide to draw", "{\"window\": {\"area\": {\"x\": 400, \"y\": 8}}}", Severity::kWarning, 1,
                  21,
                  "window.area: an area of 400 x 8 scene units gives a picture of 40000 x 800 pixels, too large to draw "
                  "whole (at most 32767 pixels a side); the window shows it in parts, but --snapshot cannot draw it"},
        PlaceCase{"an area of too many pixels", "{\"window\": {\"area\": {\"x\": 200, \"y\": 200}}}",
                  Severity::kWarning, 1, 21,
                  "window.area: an area of 200 x 200 scene units gives a picture of 20000 x 20000 pixels, too large to "
                  "draw whole (at most 268435456 pixels in all); the window shows it in parts, but --snapshot cannot "
                  "draw it"},
        // What the parser lets pass without a word.
        PlaceCase{"a key given twice", "{\"ssx\": [{\"speed\": 1, \"speed\": 0}], " + kWindowWithArea + "}",
                  Severity::kWarning, 1, 11,
                  "ssx[0].speed: the key is given again; only the value at 1:32 counts, and this one is ignored"},
        PlaceCase{"a second ssx that drops every line",
                  "{\n  \"ssx\": [{\"end\": {\"x\": 5}}],\n  " + kWindowWithArea + ",\n  \"ssx\": []\n}", Severity::kWarning,
                  2, 3, "ssx: the key is given again; only the value at 4:10 counts, and this one is ignored"},
        PlaceCase{"a key given again with an escape", "{\"window\": {\"name\": \"a\", \"n\\u0061me\": \"b\"}}",
                  Severity::kWarning, 1, 13,
                  "window.name: the key is given again; only the value at 1:39 counts, and this one is ignored"},
        PlaceCase{"a key given twice in an entry of a list", "{\"lk\": [{}, {\"id\": 1, \"id\": 2}]}", Severity::kWarning, 1,
                  14, "lk[1].id: the key is given again; only the value at 1:29 counts, and this one is ignored"},
        PlaceCase{"a comma after the last member", "{\"window\": {\"area\": {\"x\": 1, \"y\": 1,}}}", Severity::kWarning,
                  1, 36,
                  "window.area: a comma after the last member; Kelo reads past it, but JSON has none there, so editors "
                  "and schema validators reject the file"},
        PlaceCase{"a comma after the last member of the layout", "{" + kWindowWithArea + ", \"ssx\": [],}",
                  Severity::kWarning, 1, 50,
                  "the top-level value: a comma after the last member; Kelo reads past it, but JSON has none there, so "
                  "editors and schema validators reject the file"},
        PlaceCase{"a comma after the last entry", "{\"ssx\": [{\"end\": {\"x\": 1}},\n  ], " + kWindowWithArea + "}",
                  Severity::kWarning, 1, 27,
                  "ssx: a comma after the last entry; Kelo reads past it, but JSON has none there, so editors and schema "
                  "validators reject the file"},
        PlaceCase{"a comma with comments around it", "{\"window\": {\"area\": {\"x\": 1, \"y\": 1} // the view\n  ,/* all */}}",
                  Severity::kWarning, 2, 3,
                  "window: a comma after the last member; Kelo reads past it, but JSON has none there, so editors and "
                  "schema validators reject the file"},
        // Sizes below zero.
        PlaceCase{"a basket of negative size",
                  "{\"ssx\": [{\"end\": {\"x\": 1}}], \"lk\": [{\"size\": -0.4}], " + kWindowWithArea + "}",
                  Severity::kWarning, 1, 46, "lk[0].size: the basket's edge is negative (-0.4); did you mean 0.4?"},
        PlaceCase{"a frame of negative width",
                  "{\"ssx\": [{\"end\": {\"x\": 1}, \"size\": {\"x\": -1, \"y\": 2}}], " + kWindowWithArea + "}",
                  Severity::kWarning, 1, 42,
                  "ssx[0].size.x: the frame's extent is negative (-1), so no click inside it switches the line; the frame "
                  "reaches right and down from position"},
        PlaceCase{"a frame of negative height",
                  "{\"ssx\": [{\"end\": {\"x\": 1}, \"size\": {\"y\": -0.5}}], " + kWindowWithArea + "}",
                  Severity::kWarning, 1, 42,
                  "ssx[0].size.y: the frame's extent is negative (-0.5), so no click inside it switches the line; the "
                  "frame reaches right and down from position"}));

// The sections stand in the file as lk, window, ssx, and the listing must follow that order; an
// error in one must not end the check of the others. The window has no area, but no warning about
// it is expected while the file has errors.
TEST(LayoutCheckTest, ErrorsInEverySectionAreAllReportedInFileOrder) {
  const TempDir dir;
  const std::filesystem::path path = dir.Write(
      "config.json", "{\"lk\": [{\"id\": {}}],\n \"window\": {\"name\": []},\n \"ssx\": [{\"speed\": \"x\", \"order\": 1e20}]}");
  const LayoutCheck check = Check(path);
  EXPECT_EQ(check.error, ConfigError::kMalformed);
  EXPECT_EQ(Listing("c.json", check),
            "c.json:1:16: error: lk[0].id: expected an integer, found an object\n"
            "c.json:2:21: error: window.name: expected a string, found an array\n"
            "c.json:3:20: error: ssx[0].speed: expected a number, found a string \"x\"\n"
            "c.json:3:34: error: ssx[0].order: expected an integer from -2147483648 to 2147483647, found a number 1e20\n");
}

TEST(LayoutCheckTest, AValueReadTwiceIsReportedOnce) {
  // "static" fills both running states; a wrong one is still one mistake.
  const TempDir dir;
  const LayoutCheck check = Check(dir.Write("config.json", "{\"ssx\": [{\"static\": \"yes\"}]}"));
  EXPECT_EQ(check.diagnostics.size(), 1u) << Listing("c.json", check);
}

// The number 5 has no members to read and the object under lk has two, yet each container gives
// one error, placed at the container's own value (1:23 and 1:34).
TEST(LayoutCheckTest, AContainerRefusedForEveryKeyIsReportedOnce) {
  const TempDir dir;
  const LayoutCheck check = Check(dir.Write("config.json", "{\"ssx\": [{\"position\": 5}], \"lk\": {\"a\": 1, \"b\": 2}}"));
  EXPECT_EQ(Listing("c.json", check),
            "c.json:1:23: error: ssx[0].position: expected an object, found a number 5\n"
            "c.json:1:34: error: lk: expected an array, found an object\n");
}

// The key is accepted at the top level alone: the table above has the same key inside window as an
// unknown one. The area is given because a layout without one draws a warning, and the listing
// must be empty.
TEST(LayoutCheckTest, SchemaKeyAtTheTopLevelIsNoUnknownKey) {
  const TempDir dir;
  const LayoutCheck check = Check(dir.Write(
      "config.json", "{\"$schema\": \"../docs/layout.schema.json\", \"lk\": [], \"window\": {\"area\": {\"x\": 1, \"y\": 1}}}"));
  EXPECT_EQ(check.error, ConfigError::kNone);
  EXPECT_TRUE(check.diagnostics.empty()) << Listing("c.json", check);
}

// Each earlier key is marked at its own place, 1:13 and 1:26, while both texts name the value of
// the last one, at 1:47. Sending the reader from the first to the second would mislead, since that
// one is ignored as well.
TEST(LayoutCheckTest, AKeyGivenThreeTimesNamesTheValueThatCountsTwice) {
  const TempDir dir;
  const LayoutCheck check =
      Check(dir.Write("config.json", "{\"window\": {\"name\": \"a\", \"name\": \"b\", \"name\": \"c\", \"area\": {\"x\": 1, \"y\": 1}}}"));
  EXPECT_EQ(Listing("c.json", check),
            "c.json:1:13: warning: window.name: the key is given again; only the value at 1:47 counts, and this one is "
            "ignored\n"
            "c.json:1:26: warning: window.name: the key is given again; only the value at 1:47 counts, and this one is "
            "ignored\n");
}

TEST(LayoutCheckTest, KeysThatTheParserTellsApartAreNotGivenTwice) {
  // To the parser "name", "Name" and "name\u0000" are three keys, and "n\u0061me" is "name".
  const TempDir dir;
  const LayoutCheck check = Check(dir.Write(
      "config.json", "{\"window\": {\"name\": \"a\", \"Name\": \"b\", \"name\\u0000\": \"c\", \"area\": {\"x\": 1, \"y\": 1}},\n"
                     " \"lk\": [], \"l\\u006b\": [], \"ssx\": [], \"ss\\u00e9\": []}"));
  const std::string listing = Listing("c.json", check);
  // Each diagnostic ends in one newline, so counting newlines counts the diagnostics.
  EXPECT_EQ(std::count(listing.begin(), listing.end(), '\n'), 4) << listing;  // three unknown keys, one given again
  EXPECT_NE(listing.find("c.json:2:2: warning: lk: the key is given again; only the value at 2:23 counts"), std::string::npos)
      << listing;
}

// The warning must come first although it stands further on, at column 23 against 21: it gives the
// reason for the parser's error at the opening quote, whose string the NUL leaves unclosed.
TEST(LayoutCheckTest, ANulByteInsideATextIsExplainedBeforeTheParsersError) {
  const TempDir dir;
  const LayoutCheck check = Check(dir.Write("config.json", std::string("{\"window\": {\"name\": \"a\0b\"}}", 27)));
  EXPECT_EQ(Listing("c.json", check),
            "c.json:1:23: warning: a NUL byte: the text ends here, and the rest of the file is ignored\n"
            "c.json:1:21: error: Syntax error: value, object or array expected.\n");
}

// Not even a warning is allowed. The same file is the starting point of DamagedExamples, so what
// the check says there comes of the damage.
TEST(LayoutCheckTest, TheShippedExampleIsClean) {
  const std::filesystem::path path = kSourceDir / "app/config.json";
  const LayoutCheck check = Check(path);
  EXPECT_EQ(check.error, ConfigError::kNone);
  EXPECT_TRUE(check.diagnostics.empty()) << Listing(path, check);
}

// --- Warnings about the scene the file loads to -------------------------------------------------

// Two lines meeting end to start, a pause point on the first, two baskets on it: nothing to say.
std::string SceneFile(const std::string& firstLineExtra, const std::string& baskets) {
  return "{\"ssx\": [\n"
         "  {\"position\": {\"x\": 1, \"y\": 1, \"z\": 0}, \"start\": {\"x\": 0, \"y\": 0.5}, \"end\": {\"x\": 6, \"y\": 0.5},\n"
         "   \"static\": true, \"speed\": 0.5" +
         firstLineExtra +
         "},\n"
         "  {\"position\": {\"x\": 7, \"y\": 1.5}, \"start\": {\"x\": 0, \"y\": 0}, \"end\": {\"x\": 0, \"y\": 4}, \"onlyone\": true}\n"
         "],\n"
         "\"lk\": [\n" +
         baskets + "\n],\n" + kWindowWithArea + "}";
}

const std::string kTwoBaskets =
    "  {\"position\": {\"x\": 1.5, \"y\": 1.5}, \"size\": 0.4, \"id\": 1},\n"
    "  {\"position\": {\"x\": 2.5, \"y\": 1.5}, \"size\": 0.4, \"id\": 2}";

struct SceneCase {
  const char* what;
  std::string bytes;
  std::string listing;  // every diagnostic, formatted for the file "c.json"

  friend void PrintTo(const SceneCase& c, std::ostream* os) { *os << c.what; }
};

class SceneWarningTest : public ::testing::TestWithParam<SceneCase> {
 protected:
  TempDir dir_;
};

// The whole listing is compared, unlike in DiagnosticPlaceTest, so a warning too many fails as
// well. That is why the layouts here carry a window with an area.
TEST_P(SceneWarningTest, NamesTheEntryAndPointsAtItsKey) {
  const LayoutCheck check = Check(dir_.Write("config.json", GetParam().bytes));
  EXPECT_EQ(check.error, ConfigError::kNone);
  EXPECT_EQ(Listing("c.json", check), GetParam().listing) << GetParam().what;
}

// A pause point counts from its line's position: (1, 1) + (4, 1.5) is (5, 2.5), off the line at y
// = 1.5. Baskets are squares around their position: at 2.5 and 3 with edges 0.4 and 0.6, the
// distance 0.5 is half the edges' sum, so they only touch; at 2.2 and 2.5 with 0.4 each, 0.3 is
// under 0.4 and they overlap. A difference of 0.0000001 still leaves a line without length, yet
// takes a basket off a line's end. An id that is not written has no place, so its warning points
// at the entry.
INSTANTIATE_TEST_SUITE_P(
    Layouts, SceneWarningTest,
    ::testing::Values(
        SceneCase{"a sound layout", SceneFile(", \"pause\": {\"position\": {\"x\": 3, \"y\": 0.5}, \"time\": 2}", kTwoBaskets),
                  ""},
        SceneCase{"pause point off its line",
                  SceneFile(", \"pause\": {\"position\": {\"x\": 4, \"y\": 1.5}, \"time\": 2}", kTwoBaskets),
                  "c.json:3:56: warning: ssx[0].pause.position: the pause point (5, 2.5, 0) (position + pause.position) "
                  "is not on the line from (1, 1.5, 0) to (7, 1.5, 0): no basket waits there\n"},
        SceneCase{"pause point off its line but no pause time",
                  SceneFile(", \"pause\": {\"position\": {\"x\": 4, \"y\": 1.5}, \"time\": 0}", kTwoBaskets), ""},
        SceneCase{"line without length",
                  "{\"ssx\": [{\"position\": {\"x\": 1, \"y\": 1}, \"start\": {\"x\": 2, \"y\": 2},\n"
                  "           \"end\": {\"x\": 2, \"y\": 2.0000001}}], " + kWindowWithArea + "}",
                  "c.json:2:19: warning: ssx[0].end: the line ends where it starts, at (3, 3.0000001, 0): it has no "
                  "direction and moves no basket\n"},
        SceneCase{"line without length and without any points",
                  "{\"ssx\": [\n  {\"name\": \"nothing\"}], " + kWindowWithArea + "}",
                  "c.json:2:3: warning: ssx[0].end: the line ends where it starts, at (0, 0, 0): it has no direction and "
                  "moves no basket\n"},
        SceneCase{"basket on no line",
                  SceneFile("", kTwoBaskets + ",\n  {\"position\": {\"x\": 4, \"y\": 3}, \"size\": 0.4, \"id\": 3}"),
                  "c.json:9:16: warning: lk[2].position: the basket at (4, 3, 0) lies on no line: it can never move\n"},
        SceneCase{"basket just off a line's end",
                  SceneFile("", "  {\"position\": {\"x\": 7, \"y\": 5.5000001}, \"size\": 0.4, \"id\": 1}"),
                  "c.json:7:16: warning: lk[0].position: the basket at (7, 5.5000001, 0) lies on no line: it can never "
                  "move\n"},
        SceneCase{"baskets overlapping where they start",
                  SceneFile("", kTwoBaskets + ",\n  {\"position\": {\"x\": 2.2, \"y\": 1.5}, \"size\": 0.4, \"id\": 3}"),
                  "c.json:9:16: warning: lk[2].position: the basket overlaps lk[1] where both start (at (2.2, 1.5, 0) and "
                  "(2.5, 1.5, 0)): each stands in the other's way\n"},
        SceneCase{"baskets that only touch do not overlap",
                  SceneFile("", kTwoBaskets + ",\n  {\"position\": {\"x\": 3, \"y\": 1.5}, \"size\": 0.6, \"id\": 3}"),
                  ""},
        SceneCase{"overlapping baskets that share an id",
                  SceneFile("", kTwoBaskets + ",\n  {\"position\": {\"x\": 2.6, \"y\": 1.5}, \"size\": 0.4, \"id\": 2}"),
                  "c.json:9:16: warning: lk[2].position: the basket overlaps lk[1] where both start (at (2.6, 1.5, 0) and "
                  "(2.5, 1.5, 0)): they share an id, so they pass through each other\n"
                  "c.json:9:57: warning: lk[2].id: id 2 is also the id of lk[1]: baskets that share an id never hold "
                  "each other back\n"},
        SceneCase{"baskets sharing an id that is not written",
                  SceneFile("", "  {\"position\": {\"x\": 1.5, \"y\": 1.5}, \"size\": 0.4},\n"
                                "  {\"position\": {\"x\": 2.5, \"y\": 1.5}, \"size\": 0.4}"),
                  "c.json:8:3: warning: lk[1].id: id 0 is also the id of lk[0]: baskets that share an id never hold "
                  "each other back\n"}));

TEST(SceneWarningTest, NoSceneWarningsWhileTheFileHasErrors) {
  // The baskets would lie on no line, but the file does not load: only the error is told.
  const TempDir dir;
  // A number for ssx is only a warning and stays in the listing; the string for size is the error
  // that holds the warnings about the scene back.
  const LayoutCheck check = Check(dir.Write("config.json", "{\"ssx\": 3, \"lk\": [{\"size\": \"big\"}]}"));
  EXPECT_EQ(Listing("c.json", check),
            "c.json:1:9: warning: ssx: expected an array, found a number 3; read as no entries\n"
            "c.json:1:28: error: lk[0].size: expected a number, found a string \"big\"\n");
}

TEST(SceneWarningTest, WithoutAFinderOnlyTheFileIsChecked) {
  const TempDir dir;
  // The basket has no line under it, which FindLayoutWarnings would report; with nullptr as the
  // finder only the misspelled key is left.
  const LayoutCheck check = CheckLayout(dir.Write("config.json", "{\"lk\": [{\"sze\": 1}], " + kWindowWithArea + "}"), nullptr);
  EXPECT_EQ(Listing("c.json", check),
            "c.json:1:10: warning: lk[0].sze: unknown key, ignored; did you mean 'size'?\n");
}

// A layout with baskets crowded on and beside random lines: overlapping, copied, of no or
// negative size, huge, far out, and not numbers at all.
Scene CrowdedScene(std::mt19937& random) {
  // The standard leaves a distribution's algorithm open, so another library may give other scenes
  // for the same seed.
  std::uniform_real_distribution<double> place(0.0, 10.0);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  Scene scene;
  for (int i = 0; i < 20; ++i) {
    ConveyorLine line;
    line.position = {place(random), place(random), 0.0};
    line.end = i % 7 == 0 ? Point3{} : Point3{place(random) - 5.0, place(random) - 5.0, 0.0};
    scene.lines.push_back(line);
  }
  for (int i = 0; i < 300; ++i) {
    Basket basket;
    // Ids run from 0 to 249 for 300 baskets, so some must repeat, and overlaps between baskets
    // that share an id can arise too.
    basket.id = static_cast<int32_t>(random() % 250);
    basket.size = 0.05 + unit(random);
    const ConveyorLine& line = scene.lines[random() % scene.lines.size()];
    const double along = unit(random);
    // A point part of the way to the line's end. Rounding can leave it a little beside the line,
    // so the test asks IsOnLine rather than counting on it.
    basket.position = {line.position.x + line.end.x * along, line.position.y + line.end.y * along, 0.0};
    switch (random() % 12) {
      case 0: basket.position = {place(random), place(random), 0.0}; break;
      // The guard avoids a remainder by zero for the first basket. The copied position puts this
      // basket exactly where an earlier one stands.
      case 1: if (!scene.baskets.empty()) basket.position = scene.baskets[random() % scene.baskets.size()].position; break;
      case 2: basket.size = random() % 2 == 0 ? 0.0 : -0.5; break;
      // Reaches 50 each way, more than the whole area in which the lines lie, so it covers the
      // ordinary baskets on them.
      case 3: basket.size = 100.0; break;
      // Far beyond the range of a 64-bit integer, so that converting it plainly to a cell number
      // would be undefined.
      case 4: basket.position.x = 1e150; break;
      // Ordered comparisons with NaN are false, so whether such a basket overlaps anything depends
      // on how the test is phrased; the warnings and the scan must still agree.
      case 5: basket.size = std::nan(""); break;
      case 6: basket.position.y = std::nan(""); break;
      default: break;
    }
    scene.baskets.push_back(basket);
  }
  return scene;
}

// A warning about the basket, of one of the kinds; with other given, one that names that basket.
bool HasWarning(const std::vector<EntryWarning>& warnings, size_t basket, const std::vector<DiagnosticKind>& kinds,
                const std::string& other = "") {
  // An index counts within its own list, so the list must match too: index 3 may be a basket or a
  // line. The other basket's name is the first of the warning's values, and the code makes sure
  // there is one before reading it.
  return std::any_of(warnings.begin(), warnings.end(), [&](const EntryWarning& w) {
    return w.list == LayoutList::kBaskets && w.index == basket &&
           std::find(kinds.begin(), kinds.end(), w.kind) != kinds.end() &&
           (other.empty() || (!w.values.empty() && w.values[0] == other));
  });
}

// The warnings about baskets come from the engine's grid; they must be those that a scan of
// every line, and of every earlier basket, gives.
TEST(SceneWarningTest, BasketWarningsAreThoseOfAScanOfEveryLineAndBasket) {
  std::mt19937 random(20240612);
  for (int round = 0; round < 30; ++round) {
    const Scene scene = CrowdedScene(random);
    const std::vector<EntryWarning> warnings = FindLayoutWarnings(scene);
    int overlaps = 0;
    for (size_t i = 0; i < scene.baskets.size(); ++i) {
      const Basket& basket = scene.baskets[i];
      // The plain scan that the warnings are held against: it asks each line in turn, with no grid
      // between.
      const bool onLine = std::any_of(scene.lines.begin(), scene.lines.end(),
                                      [&](const ConveyorLine& line) { return IsOnLine(line, basket.position); });
      // Both sides are compared as truth values, so a warning too many fails just as a missing one
      // does.
      EXPECT_EQ(HasWarning(warnings, i, {DiagnosticKind::kBasketOnNoLine}), !onLine) << "round " << round << ", basket " << i;
      // Ends at the lowest earlier basket that overlaps this one, or at i when there is none. With
      // baskets 2 and 4 both in the way of basket 5, it is 2.
      size_t first = 0;
      while (first < i && !SquaresOverlap(scene.baskets[first], basket, basket.position)) ++first;
      const std::vector<DiagnosticKind> kOverlaps = {DiagnosticKind::kOverlappingBaskets,
                                                     DiagnosticKind::kOverlappingBasketsSharingId};
      EXPECT_EQ(HasWarning(warnings, i, kOverlaps), first < i) << "round " << round << ", basket " << i;
      if (first < i) {
        ++overlaps;
        // The warning must name that first basket, not just some basket that overlaps: a search by
        // cells does not meet its neighbours in the order of the list, so this order is easily
        // lost in a change.
        EXPECT_TRUE(HasWarning(warnings, i, kOverlaps, "lk[" + std::to_string(first) + "]"))
            << "round " << round << ", basket " << i << " overlaps lk[" << first << "] first";
      }
    }
    // Without a single overlap the round would have tested only that no overlap is reported.
    EXPECT_GT(overlaps, 0) << "round " << round;
    if (HasFailure()) return;
  }
}

// --- The form of a diagnostic --------------------------------------------------------------------

TEST(FormatDiagnosticTest, AsCompilersPrintThem) {
  EXPECT_EQ(FormatDiagnostic("dir/config.json", {Severity::kError, 20, 5, "ssx[2].speed: x"}),
            "dir/config.json:20:5: error: ssx[2].speed: x");
  EXPECT_EQ(FormatDiagnostic("config.json", {Severity::kWarning, 3, 1, "w"}), "config.json:3:1: warning: w");
  EXPECT_EQ(FormatDiagnostic("config.json", {Severity::kWarning, 3, 0, "w"}), "config.json:3: warning: w");
  EXPECT_EQ(FormatDiagnostic("config.json", {Severity::kError, 0, 0, "no such file"}), "config.json: error: no such file");
}

}  // namespace
}  // namespace kelo
