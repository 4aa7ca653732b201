/*
 * Checks how the bytes of a configuration file become a JSON document or an error. The text steps
 * are tested alone first: joining lines, telling UTF-8 from code page 936, replacing ill-formed
 * sequences and decoding code page 936. The later tests write files into a temporary directory and
 * send them through ReadConfigDocument, where those steps and the JSON parser work together. Most
 * checks are tables of cases run by one parameterized body. Tests share no files, because gtest
 * builds a new fixture, and with it a new directory, for each test.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <ostream>
#include <string>
#include <string_view>

#include <json/writer.h>

#include "scene/ConfigReader.h"
#include "scene/Utf8.h"
#include "platform/Platform.h"
#include "tests/support/CaseName.h"
#include "tests/support/TempDir.h"

namespace kelo {
namespace {

using test::TempDir;

// The three UTF-8 bytes of U+FFFD, the replacement character. It is a std::string so that expected
// texts can be put together with +.
const std::string kFffd = "\xEF\xBF\xBD";

std::string Repeat(const std::string& text, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += text;
  return out;
}

// The texts are compared byte for byte, so the full stop that ends the first message and is absent
// from the second counts. Success has an empty message.
TEST(ConfigErrorMessageTest, NamesTheMissingAndTheMalformedFile) {
  EXPECT_EQ(ConfigErrorMessage(ConfigError::kMissing), "缺少config.json文件。");
  EXPECT_EQ(ConfigErrorMessage(ConfigError::kMalformed), "config.json文件错误");
  EXPECT_EQ(ConfigErrorMessage(ConfigError::kNone), "");
}

// One row for the conversions from text to text; three suites below use it. A plain literal turned
// into a std::string stops at its first zero byte, so a row with a zero inside would need the s
// suffix that ZeroByteEndsTheText uses.
struct TextCase {
  const char* what;
  std::string input;
  std::string expected;

  // gtest finds this function by argument-dependent lookup when it prints a parameter. Without it,
  // the output would show the raw bytes of the struct instead of the case's description.
  friend void PrintTo(const TextCase& c, std::ostream* os) { *os << c.what; }
};

class JoinTextLinesTest : public ::testing::TestWithParam<TextCase> {};

// The cases fit one rule: LF ends a line, one CR directly before it is dropped, and CR LF goes in
// front of a line only when the result so far is not empty. "a\n\n" is the lines "a" and "", which
// gives "a\r\n"; in "\n\r\n\n{}\n" the three empty lines add nothing, which leaves "{}".
TEST_P(JoinTextLinesTest, FollowsTextModeLineRules) {
  EXPECT_EQ(JoinTextLines(GetParam().input), GetParam().expected) << GetParam().what;
}

INSTANTIATE_TEST_SUITE_P(
    Lines, JoinTextLinesTest,
    ::testing::Values(
        TextCase{"empty file", "", ""},
        TextCase{"leading empty lines leave no trace", "\n\r\n\n{}\n", "{}"},
        TextCase{"LF ends", "a\nb\n", "a\r\nb"},
        TextCase{"CRLF ends", "a\r\nb\r\n", "a\r\nb"},
        TextCase{"last line without a line end", "a\nb", "a\r\nb"},
        TextCase{"inner empty line adds one break", "a\n\nb", "a\r\n\r\nb"},
        TextCase{"trailing empty line adds one break", "a\n\n", "a\r\n"},
        TextCase{"only the CR directly before LF goes", "a\r\r\nb", "a\r\r\nb"},
        TextCase{"a lone CR is not a line end", "a\rb\r", "a\rb\r"},
        TextCase{"only empty lines", "\n\r\n\n", ""}),
    test::NameByWhat());

struct Utf8TestCase {
  const char* what;
  std::string text;
  bool valid;

  friend void PrintTo(const Utf8TestCase& c, std::ostream* os) { *os << c.what; }
};

class IsValidUtf8Test : public ::testing::TestWithParam<Utf8TestCase> {};

// The lead byte alone decides how many continuation bytes must follow: three for 0xF4, four for
// 0xF8, 0xFE and 0xFF, five for 0xFC. Overlong forms, surrogates and values beyond U+10FFFF
// therefore pass. The code page 936 text fails at its first byte, since 0xB7 is a continuation
// byte with no lead before it.
TEST_P(IsValidUtf8Test, ChecksLeadAndContinuationBytesOnly) {
  EXPECT_EQ(IsValidUtf8(GetParam().text), GetParam().valid) << GetParam().what;
}

INSTANTIATE_TEST_SUITE_P(
    Bytes, IsValidUtf8Test,
    ::testing::Values(
        Utf8TestCase{"empty", "", true}, Utf8TestCase{"ASCII", "{\"a\": 1}", true},
        Utf8TestCase{"Chinese", "封口", true},
        Utf8TestCase{"0xFE lead with four continuation bytes", "\xFE\x80\x80\x80\x80", true},
        Utf8TestCase{"0xFF lead with four continuation bytes", "\xFF\xBF\xBF\xBF\xBF", true},
        Utf8TestCase{"0xFE lead with three continuation bytes", "\xFE\x80\x80\x80", false},
        Utf8TestCase{"0xFC lead with five continuation bytes", "\xFC\x80\x80\x80\x80\x80", true},
        Utf8TestCase{"0xF8 lead with four continuation bytes", "\xF8\x80\x80\x80\x80", true},
        Utf8TestCase{"overlong passes", "\xC0\x80", true},
        Utf8TestCase{"encoded surrogate passes", "\xED\xA0\x80", true},
        Utf8TestCase{"beyond U+10FFFF passes", "\xF4\x90\x80\x80", true},
        Utf8TestCase{"stray continuation byte", "a\x80", false},
        Utf8TestCase{"continuation byte first", "\xBF", false},
        Utf8TestCase{"lead cut off at the end", "a\xE5\xB0", false},
        Utf8TestCase{"lead followed by ASCII", "\xC3(", false},
        Utf8TestCase{"code page 936 text", "\xB7\xE2\xBF\xDA", false}),
    test::NameByWhat());

class ReplaceIllFormedUtf8Test : public ::testing::TestWithParam<TextCase> {};

// Stricter than IsValidUtf8: sequences that pass there are replaced here. 0xE5 0xB0 is a proper
// beginning of a three-byte character, so the cut-off pair gives one U+FFFD. After 0xED only 0x80
// to 0x9F may follow, so in 0xED 0xA0 0x80 no two bytes belong together and each gives its own,
// three in all.
TEST_P(ReplaceIllFormedUtf8Test, KeepsWellFormedTextAndReplacesTheRest) {
  const std::string result = ReplaceIllFormedUtf8(GetParam().input);
  EXPECT_EQ(result, GetParam().expected) << GetParam().what;
}

// One U+FFFD for each maximal part of an ill-formed sequence, the usual Unicode practice.
INSTANTIATE_TEST_SUITE_P(
    Sequences, ReplaceIllFormedUtf8Test,
    ::testing::Values(
        TextCase{"ASCII unchanged", "{\"a\": [1, 2]}", "{\"a\": [1, 2]}"},
        TextCase{"Chinese unchanged", "输送线料筐", "输送线料筐"},
        TextCase{"four-byte character unchanged", "\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
        TextCase{"byte-order mark unchanged", "\xEF\xBB\xBF{}", "\xEF\xBB\xBF{}"},
        TextCase{"overlong", "a\xC0\x80z", "a" + Repeat(kFffd, 2) + "z"},
        TextCase{"overlong three bytes", "\xE0\x80\xAF", Repeat(kFffd, 3)},
        TextCase{"encoded surrogate", "\xED\xA0\x80", Repeat(kFffd, 3)},
        TextCase{"beyond U+10FFFF", "\xF4\x90\x80\x80", Repeat(kFffd, 4)},
        TextCase{"0xFE lead", "x\xFE\x80\x80\x80\x80y", "x" + Repeat(kFffd, 5) + "y"},
        TextCase{"0xF8 lead", "\xF8\x88\x80\x80\x80", Repeat(kFffd, 5)},
        TextCase{"cut-off sequence is one part", "\xE5\xB0" "A", kFffd + "A"},
        TextCase{"good after bad", "\xC0\xAF封", Repeat(kFffd, 2) + "封"}),
    test::NameByWhat());

class Cp936ToUtf8Test : public ::testing::TestWithParam<TextCase> {};

// A byte that cannot be decoded costs only itself. In "\x81 x" the space is no valid second byte,
// so the lead becomes U+FFFD and the space is still read as a character. Losing it would matter in
// JSON, where the swallowed byte could be a closing quote.
TEST_P(Cp936ToUtf8Test, DecodesCodePage936) {
  EXPECT_EQ(Cp936ToUtf8(GetParam().input), GetParam().expected) << GetParam().what;
}

// The literal "a\xFF" "b" is split because a hex escape takes every hex digit that follows, and b
// is one. The long case turns 6,000 bytes into 9,000, as each two-byte character takes three bytes
// in UTF-8.
INSTANTIATE_TEST_SUITE_P(
    Bytes, Cp936ToUtf8Test,
    ::testing::Values(
        TextCase{"ASCII unchanged", "{\"a\": 1}", "{\"a\": 1}"},
        TextCase{"two characters", "\xB7\xE2\xBF\xDA", "封口"},
        TextCase{"second byte 0x5C is no backslash", "\x81\x5C", "乗"},
        TextCase{"euro sign", "\x80", "€"},
        TextCase{"0xFF is no character", "a\xFF" "b", "a" + kFffd + "b"},
        TextCase{"bad second byte keeps the ASCII after it", "\x81 x", kFffd + " x"},
        TextCase{"lead cut off at the end", "ab\xB7", "ab" + kFffd},
        TextCase{"long text crosses the output buffer",
                 Repeat("\xB1\xED", 3000), Repeat("表", 3000)}),
    test::NameByWhat());

class ReadConfigDocumentTest : public ::testing::Test {
 protected:
  // The view carries its length, so zero bytes inside a std::string argument are passed on too; a
  // bare literal would end at the first one. Calls within one test reuse the file name, and each
  // must read only what it has just written.
  ConfigDocument ReadText(std::string_view bytes) {
    return ReadConfigDocument(dir_.Write("config.json", bytes));
  }

  TempDir dir_;
};

// A file that cannot be read as a configuration at all. make puts it in place and returns its
// path, or returns an empty path and says in skipReason why it cannot be made here.
struct UnusableFile {
  // Handed to gtest unchanged as the name of the test, so it may hold only letters, digits and
  // underscores and must differ from the other rows' names.
  const char* name;
  ConfigError error;
  // Runs inside the test body, not when the table is built, so it can use the fixture's directory
  // and find out on the spot whether this process can have such a file.
  std::function<std::filesystem::path(const TempDir& dir, std::string& skipReason)> make;

  friend void PrintTo(const UnusableFile& c, std::ostream* os) { *os << c.name; }
};

class UnusableFileTest : public ::testing::TestWithParam<UnusableFile> {
 protected:
  TempDir dir_;
};

TEST_P(UnusableFileTest, GivesItsErrorAndNoDocument) {
  std::string skipReason;
  const std::filesystem::path file = GetParam().make(dir_, skipReason);
  // Must come before the read: an empty path means that the file could not be made, and reading it
  // would test something else.
  if (file.empty()) GTEST_SKIP() << skipReason;
  const ConfigDocument document = ReadConfigDocument(file);
  EXPECT_EQ(document.error, GetParam().error);
  // An error leaves the root null, so a caller can't pick up values from a half-read file.
  EXPECT_TRUE(document.root.isNull());
}

INSTANTIATE_TEST_SUITE_P(
    Files, UnusableFileTest,
    ::testing::Values(
        UnusableFile{"Missing", ConfigError::kMissing,
                     [](const TempDir& dir, std::string&) { return dir.Path() / "config.json"; }},
        UnusableFile{"Directory", ConfigError::kMalformed,
                     [](const TempDir& dir, std::string&) {
                       // Something does exist at the path, so the expected error is kMalformed;
                       // kMissing is for a path with nothing there.
                       std::filesystem::create_directory(dir.Path() / "config.json");
                       return dir.Path() / "config.json";
                     }},
        // No writer ever opens it: reading it as a file would wait for ever.
        UnusableFile{"Fifo", ConfigError::kMalformed,
                     [](const TempDir& dir, std::string&) {
                       const std::filesystem::path fifo = dir.Path() / "config.json";
                       // EXPECT and not ASSERT: a failing ASSERT does a plain return, which does
                       // not compile in a lambda that returns a path.
                       EXPECT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
                       return fifo;
                     }},
        // Root, or anyone with CAP_DAC_OVERRIDE, reads it all the same; ReadError covers an
        // unreadable file for them.
        UnusableFile{"NoReadPermission", ConfigError::kMalformed,
                     [](const TempDir& dir, std::string& skipReason) {
                       const std::filesystem::path file = dir.Write("config.json", "{\"a\": 1}");
                       EXPECT_EQ(::chmod(file.c_str(), 0), 0);
                       // Tries the open itself instead of looking at the user id, so any privilege
                       // that gets past mode 0 is noticed, and the case is skipped rather than
                       // failed.
                       if (const int descriptor = ::open(file.c_str(), O_RDONLY); descriptor >= 0) {
                         ::close(descriptor);
                         skipReason = "permissions do not stop this process from reading (running as root)";
                         // The type is spelled out because the lambda's return type is deduced,
                         // and both returns must give the same one.
                         return std::filesystem::path();
                       }
                       return file;
                     }},
        // A regular file whose first read fails with an I/O error.
        UnusableFile{"ReadError", ConfigError::kMalformed,
                     [](const TempDir&, std::string& skipReason) {
                       // This is the process's own memory. It opens normally, but a read at offset
                       // 0 meets an unmapped address and fails with an I/O error, for root as
                       // well.
                       const std::filesystem::path unreadable = "/proc/self/mem";
                       if (std::filesystem::exists(unreadable)) return unreadable;
                       skipReason = "no /proc/self/mem";
                       return std::filesystem::path();
                     }}),
    [](const ::testing::TestParamInfo<UnusableFile>& info) { return std::string(info.param.name); });

TEST_F(ReadConfigDocumentTest, LineEndsReachStringsAsCrLf) {
  // A raw line break inside a string shows how the lines were joined.
  for (const std::string_view ending : {"\n", "\r\n"}) {
    // Two line ends in a row put an empty line inside the string, so both kinds of ending must
    // give "a", CR LF, CR LF, "b". The two empty lines in front must vanish, and the closing
    // comment must parse without a line end after it.
    const std::string text = "\n\n{\"n\": \"a" + std::string(ending) + std::string(ending) +
                             "b\"}" + std::string(ending) + "// last line, no end";
    const ConfigDocument document = ReadText(text);
    // The message shows the ending's length, 1 for LF and 2 for CR LF, since the characters
    // themselves would be invisible in the output.
    ASSERT_EQ(document.error, ConfigError::kNone) << "ending " << ending.size();
    EXPECT_EQ(document.root["n"].asString(), "a\r\n\r\nb");
  }
}

// Rows that expect an error leave expectedA out, and its default of 0 is then never compared.
struct ParseCase {
  const char* what;
  std::string text;
  ConfigError error;
  int expectedA = 0;  // the value of "a" when the text parses

  friend void PrintTo(const ParseCase& c, std::ostream* os) { *os << c.what; }
};

class ParserSettingsTest : public ::testing::TestWithParam<ParseCase> {
 protected:
  TempDir dir_;
};

TEST_P(ParserSettingsTest, AcceptsWhatTheDefaultReaderAccepts) {
  const ParseCase& c = GetParam();
  const ConfigDocument document = ReadConfigDocument(dir_.Write("config.json", c.text));
  // ASSERT ends the test on a wrong error code, so the root is looked into only when the outcome
  // is the expected one.
  ASSERT_EQ(document.error, c.error) << c.what;
  if (c.error == ConfigError::kNone) {
    EXPECT_EQ(document.root["a"].asInt(), c.expectedA) << c.what;
  } else {
    EXPECT_TRUE(document.root.isNull()) << c.what;
  }
}

// The rows pin the parser's settings, so a change of its options shows here. [1, 2,] passes while
// [1,,2] fails, and text after the top-level object is ignored. JsonCpp's default nesting limit is
// 1,000: 900 arrays inside one object stay below it, while 5,000 exceed it and must come back as
// kMalformed, not as an exception.
INSTANTIATE_TEST_SUITE_P(
    Texts, ParserSettingsTest,
    ::testing::Values(
        ParseCase{"line comments", "// head\n{ // x\n\"a\": 1 // y\n}\n// tail", ConfigError::kNone, 1},
        ParseCase{"block comments", "/* h */{/* x */\"a\":/* z */2/* w */,\"b\":[/* v */1/* u */]}/* t */",
                  ConfigError::kNone, 2},
        ParseCase{"single quotes", "{'a': 1}", ConfigError::kMalformed},
        ParseCase{"NaN", "{\"a\": NaN}", ConfigError::kMalformed},
        ParseCase{"infinity", "{\"a\": -Infinity}", ConfigError::kMalformed},
        ParseCase{"numeric key", "{1: 2, \"a\": 3}", ConfigError::kMalformed},
        ParseCase{"duplicate key: the later counts", "{\"a\": 1, \"a\": 5}", ConfigError::kNone, 5},
        ParseCase{"text after the top-level object", "{\"a\": 6} trailing }{ text",
                  ConfigError::kNone, 6},
        ParseCase{"dropped value between commas", "{\"a\": 1, \"b\": [1,,2]}",
                  ConfigError::kMalformed},
        ParseCase{"trailing comma (library default)", "{\"a\": 7, \"b\": [1, 2,],}",
                  ConfigError::kNone, 7},
        ParseCase{"byte-order mark (library default)", "\xEF\xBB\xBF{\"a\": 8}", ConfigError::kNone, 8},
        ParseCase{"empty file", "", ConfigError::kMalformed},
        ParseCase{"only empty lines", "\n\r\n\n", ConfigError::kMalformed},
        ParseCase{"only comments", "// one\n/* two */\n", ConfigError::kMalformed},
        ParseCase{"nesting within the limit",
                  "{\"a\": 9, \"b\": " + Repeat("[", 900) + Repeat("]", 900) + "}",
                  ConfigError::kNone, 9},
        ParseCase{"nesting beyond the limit", Repeat("[", 5000) + Repeat("]", 5000),
                  ConfigError::kMalformed},
        ParseCase{"unclosed object", "{\"a\": 1", ConfigError::kMalformed}),
    test::NameByWhat());

// The twin files hold the same names, once in UTF-8 and once in code page 936. "乗" ends in
// the byte 0x5C, which a parser reading the raw bytes would take for an escape.
TEST_F(ReadConfigDocumentTest, CodePage936FileAndItsUtf8TwinGiveTheSameNames) {
  const std::string utf8 =
      "{\"window\": {\"name\": \"输送线\"}, \"ssx\": [{\"name\": \"封口\"}, {\"name\": \"乗表\"}]}";
  const std::string cp936 =
      "{\"window\": {\"name\": \"\xCA\xE4\xCB\xCD\xCF\xDF\"}, \"ssx\": [{\"name\": "
      "\"\xB7\xE2\xBF\xDA\"}, {\"name\": \"\x81\x5C\xB1\xED\"}]}";
  // The twins have different file names, so both files exist side by side in the one directory.
  const ConfigDocument fromUtf8 = ReadConfigDocument(dir_.Write("utf8.json", utf8));
  const ConfigDocument fromCp936 = ReadConfigDocument(dir_.Write("cp936.json", cp936));
  ASSERT_EQ(fromUtf8.error, ConfigError::kNone);
  ASSERT_EQ(fromCp936.error, ConfigError::kNone);
  // The names are checked against literals first. The comparison of the two roots alone would also
  // hold if both files were misread in the same way.
  EXPECT_EQ(fromCp936.root["window"]["name"].asString(), "输送线");
  EXPECT_EQ(fromCp936.root["ssx"][0]["name"].asString(), "封口");
  EXPECT_EQ(fromCp936.root["ssx"][1]["name"].asString(), "乗表");
  EXPECT_EQ(fromCp936.root, fromUtf8.root);
}

// All three sequences pass the loose check of IsValidUtf8, so the file counts as UTF-8 and not as
// code page 936. Only then are they replaced, one U+FFFD for each byte here: five, three and two.
TEST_F(ReadConfigDocumentTest, LooseUtf8IsConvertedWithReplacements) {
  const ConfigDocument document =
      ReadText("{\"a\": \"x\xFE\x80\x80\x80\x80y\", \"b\": \"\xED\xA0\x80\", \"c\": \"\xC0\x80\"}");
  ASSERT_EQ(document.error, ConfigError::kNone);
  EXPECT_EQ(document.root["a"].asString(), "x" + Repeat(kFffd, 5) + "y");
  EXPECT_EQ(document.root["b"].asString(), Repeat(kFffd, 3));
  EXPECT_EQ(document.root["c"].asString(), Repeat(kFffd, 2));
}

TEST_F(ReadConfigDocumentTest, OneStrayByteMakesTheWholeFileCodePage936) {
  // The decision is made once for the whole text, so the UTF-8 name is decoded as 936 too.
  const ConfigDocument document = ReadText("{\"a\": \"封口\", \"b\": \"\x80\"}");
  ASSERT_EQ(document.error, ConfigError::kNone);
  // The expected text is computed, not written out. The six UTF-8 bytes of the name pair up as
  // three two-byte characters, 0xE5B0, 0x81E5 and 0x8FA3, so none of them takes the closing quote
  // and the JSON still parses.
  EXPECT_EQ(document.root["a"].asString(), Cp936ToUtf8("封口"));
  // Makes sure that decoding really changed the name; otherwise the line above could hold without
  // showing which encoding was chosen.
  EXPECT_NE(document.root["a"].asString(), "封口");
  EXPECT_EQ(document.root["b"].asString(), "€");
}

// The text ends at the file's first zero byte, as it did for the original's strings: what
// follows neither reaches the parser nor decides the encoding.
TEST_F(ReadConfigDocumentTest, ZeroByteEndsTheText) {
  using namespace std::string_literals;
  // Cut inside a string: the rest of the object is gone, and the text does not parse.
  EXPECT_EQ(ReadText("{\"window\": {\"name\": \"ab\0cd\"}}"s).error, ConfigError::kMalformed);
  // A byte after the zero that is no UTF-8 does not make the UTF-8 text before it code page 936.
  const ConfigDocument utf8 = ReadText("{\"a\": \"封口\"}\0\x80\xFF"s);
  ASSERT_EQ(utf8.error, ConfigError::kNone);
  EXPECT_EQ(utf8.root["a"].asString(), "封口");
  // A zero on a later line ends the text there, lines before it joined as usual.
  const ConfigDocument lines = ReadText("{\"a\":\n\"x\"}\n\0{\"b\": 2}\n"s);
  // What remains before the zero is a complete object. Its line break falls between the colon and
  // the value, where JSON allows white space, so joining the lines does not alter the value.
  ASSERT_EQ(lines.error, ConfigError::kNone);
  EXPECT_EQ(lines.root["a"].asString(), "x");
  EXPECT_FALSE(lines.root.isMember("b"));
  // A zero first leaves an empty text.
  EXPECT_EQ(ReadText("\0{\"a\": 1}"s).error, ConfigError::kMalformed);
}

TEST_F(ReadConfigDocumentTest, ShippedExampleReads) {
  // The build places app/config.json beside this test's executable.
  const ConfigDocument document = ReadConfigDocument(DefaultConfigPath());
  ASSERT_EQ(document.error, ConfigError::kNone);
  // These values repeat the contents of app/config.json, so a new window name there, or another
  // number of entries in ssx or lk, has to be followed here.
  EXPECT_EQ(document.root["window"]["name"].asString(), "输送线料筐运转模拟示例");
  EXPECT_EQ(document.root["ssx"].size(), 2u);
  EXPECT_EQ(document.root["lk"].size(), 2u);
}

}  // namespace
}  // namespace kelo
