// Reading the command line: which mode, which layout, how many ticks, and a one-line reason
// for every command line that is wrong.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include <QStringList>

#include "cli/CommandLine.h"
#include "tests/cli/CliTestSupport.h"

namespace kelo {
namespace {

using Mode = CommandLine::Mode;
using test::TempDir;

// Each test gets a fresh fixture: a temporary directory holding two small layout files and a
// subdirectory. Tests hand a list of arguments to Parse and check the ParsedCommandLine that comes
// back. That is either a commandLine with the options filled in, or no commandLine and a one-line
// error; the help text stands beside both. Tables of cases carry most of the tests, and Describe
// names the failing row in the test's output.
class CommandLineTest : public ::testing::Test {
 protected:
  // The overwrite cases name these files as outputs, so both exist before anything is parsed. The
  // subdirectory must exist too: a path such as sub/../layout.json leads to the file on disk only
  // when sub is really there.
  void SetUp() override {
    test::WriteFile(layout, "{}");
    test::WriteFile(defaultLayout, "{}");
    std::filesystem::create_directory(directory / "sub");
  }

  // Puts a program name in front, as argv has it, so the cases list only what a user types after
  // it. The default layout is handed over every time, and a case that names no layout is expected
  // to end up with that path.
  ParsedCommandLine Parse(const std::vector<std::string>& arguments) const {
    QStringList list{QStringLiteral("/usr/bin/kelo")};
    for (const std::string& argument : arguments) list.append(QString::fromStdString(argument));
    return ParseCommandLine(list, defaultLayout);
  }

  // Quotes each argument on its own, so that empty ones and ones with blanks can be told apart in
  // a failure: {"--run", ""} becomes kelo '--run' ''. Quotes inside an argument are not escaped,
  // so the text is for reading, not for pasting into a shell.
  static std::string Describe(const std::vector<std::string>& arguments) {
    std::string text = "kelo";
    for (const std::string& argument : arguments) text += " '" + argument + "'";
    return text;
  }

  // Must stay above the two paths: members are initialised in the order of their declaration, and
  // both paths are built from this directory.
  TempDir directory;
  const std::filesystem::path layout = directory / "layout.json";
  // Has another name than layout, so a test can tell whether the named layout or the fallback was
  // taken.
  const std::filesystem::path defaultLayout = directory / "config.json";
};

// A second is 100 ticks, and the product is rounded to the nearest whole tick: 2.5 gives 250, and
// 0.016 gives 1.6 and so 2. Modes other than a run are expected to have 0 ticks.
TEST_F(CommandLineTest, ModesLayoutAndTicks) {
  const std::string named = layout.string();
  const struct {
    std::vector<std::string> arguments;
    Mode mode;
    bool layoutGiven;
    // 64 bits are needed: the longest run, 1e9 s, is 100000000000 ticks, which does not fit into
    // 32.
    int64_t ticks;
  } cases[] = {
      {{}, Mode::kWindow, false, 0},
      {{named}, Mode::kWindow, true, 0},
      {{"--watch", named}, Mode::kWatch, true, 0},
      {{"--watch"}, Mode::kWatch, false, 0},
      {{"--check", named}, Mode::kCheck, true, 0},
      {{"--check"}, Mode::kCheck, false, 0},
      {{"--run", "0", named}, Mode::kRun, true, 0},
      {{"--run", "1", named}, Mode::kRun, true, 100},
      {{"--run=2.5", named}, Mode::kRun, true, 250},
      {{named, "--run", "3"}, Mode::kRun, true, 300},  // options may follow the layout
      {{"--run", "0.016"}, Mode::kRun, false, 2},      // round(1.6)
      {{"--run", "0.004"}, Mode::kRun, false, 0},      // round(0.4): no tick at all
      {{"--run", "1e3"}, Mode::kRun, false, 100000},
      {{"--run", "3600"}, Mode::kRun, false, 360000},
      {{"--run", "1e9"}, Mode::kRun, false, 100000000000},  // the longest run accepted
      {{"--run", "-0"}, Mode::kRun, false, 0},
      {{"--help"}, Mode::kHelp, false, 0},
      {{"-h"}, Mode::kHelp, false, 0},
      {{"--version"}, Mode::kVersion, false, 0},
      {{"--check", "--help"}, Mode::kHelp, false, 0},  // help wins over everything that parses
      {{"--", "--odd-name.json"}, Mode::kWindow, true, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Describe(c.arguments));
    const ParsedCommandLine parsed = Parse(c.arguments);
    // An ASSERT, because the next lines dereference the optional. It leaves the whole test, so the
    // rows after a failing one are not tried.
    ASSERT_TRUE(parsed.commandLine.has_value()) << parsed.error;
    EXPECT_TRUE(parsed.error.empty());
    const CommandLine& commandLine = *parsed.commandLine;
    EXPECT_EQ(commandLine.mode, c.mode);
    // For help and version only the mode counts. The false and 0 in their rows fill the columns
    // and are compared with nothing.
    if (c.mode == Mode::kHelp || c.mode == Mode::kVersion) continue;
    EXPECT_EQ(commandLine.layoutGiven, c.layoutGiven);
    // Only the fallback can be checked the same way for every row; the paths of named layouts are
    // checked after the loop.
    if (!c.layoutGiven) {
      EXPECT_EQ(commandLine.layout, defaultLayout);
    }
    EXPECT_EQ(commandLine.ticks, c.ticks);
  }
  // The path is kept as typed, relative and with its dashes. No file of that name is created here,
  // so parsing does not depend on the layout being there. Both command lines below are also rows
  // of the table, where they were asserted to parse, hence the dereference without another check.
  EXPECT_EQ(Parse({"--", "--odd-name.json"}).commandLine->layout, std::filesystem::path("--odd-name.json"));
  EXPECT_EQ(Parse({named}).commandLine->layout, layout);
}

// Values are given both as a separate argument and joined with '=', as both spellings have to mean
// the same. Each block parses one command line and asserts that it succeeded before looking
// inside.
TEST_F(CommandLineTest, RunOptionsAndOutputs) {
  const ParsedCommandLine parsed =
      Parse({"--run", "5", "--all-on", "--report", "r.json", "--trace", "-", "--snapshot=s.png", layout.string()});
  ASSERT_TRUE(parsed.commandLine.has_value()) << parsed.error;
  const CommandLine& commandLine = *parsed.commandLine;
  EXPECT_EQ(commandLine.ticks, 500);
  EXPECT_TRUE(commandLine.allOn);
  EXPECT_EQ(commandLine.report, std::filesystem::path("r.json"));
  EXPECT_EQ(commandLine.trace, std::filesystem::path("-"));
  EXPECT_EQ(commandLine.snapshot, std::filesystem::path("s.png"));

  // The same mode with nothing else given pins the defaults: no outputs, not quiet, seed 1 and no
  // warm-up.
  const ParsedCommandLine bare = Parse({"--run", "5"});
  ASSERT_TRUE(bare.commandLine.has_value());
  EXPECT_FALSE(bare.commandLine->allOn);
  // An output that was not asked for is an empty optional, not an empty path; an empty file name
  // on the command line is an error of its own.
  EXPECT_FALSE(bare.commandLine->report || bare.commandLine->trace || bare.commandLine->snapshot ||
               bare.commandLine->video || bare.commandLine->series);
  EXPECT_FALSE(bare.commandLine->quiet);
  EXPECT_EQ(bare.commandLine->seed, 1u);
  EXPECT_EQ(bare.commandLine->warmupSeconds, 0.0);

  // The seed is 2^64 - 1, the largest a uint64_t holds. A double could not carry all its digits,
  // so this fails if seeds are ever read as floating point. One more, ...616, is among the wrong
  // command lines.
  const ParsedCommandLine study = Parse({"--run", "660", "--seed", "18446744073709551615", "--warmup=60.5", layout.string()});
  ASSERT_TRUE(study.commandLine.has_value()) << study.error;
  EXPECT_EQ(study.commandLine->seed, 18446744073709551615u);
  EXPECT_EQ(study.commandLine->warmupSeconds, 60.5);
  // Neither option was given above, so these two are the defaults: intervals of 10 s, and stuck
  // after 30 s.
  EXPECT_EQ(study.commandLine->intervalSeconds, 10.0);
  EXPECT_EQ(study.commandLine->stuckAfterSeconds, 30.0);
  const ParsedCommandLine series =
      Parse({"--run", "60", "--interval", "0.01", "--stuck-after", "0", "--series", "-", layout.string()});
  ASSERT_TRUE(series.commandLine.has_value()) << series.error;
  // The shortest interval accepted is one tick, 0.01 s; 0.001 and 0 are refused. For
  // --stuck-after, 0 is a valid value.
  EXPECT_EQ(series.commandLine->intervalSeconds, 0.01);
  EXPECT_EQ(series.commandLine->stuckAfterSeconds, 0.0);
  EXPECT_EQ(series.commandLine->series, std::filesystem::path("-"));
  // --set in the order given, with the window, --check and --run alike.
  for (const char* mode : {"--check", "--watch", "--run=1"}) {
    // The mode has to be a single argument here, hence --run=1 and not two strings. In
    // --set=window.name=Test the first '=' ends the option's name and the second parts the key
    // from its value.
    const ParsedCommandLine set = Parse({mode, "--set", "ssx[1].speed=0.25", "--set=window.name=Test", layout.string()});
    ASSERT_TRUE(set.commandLine.has_value()) << set.error;
    ASSERT_EQ(set.commandLine->overrides.size(), 2u);
    EXPECT_EQ(set.commandLine->overrides[0].path, "ssx[1].speed");
    // A value that is plain text becomes a JSON string, so Test arrives with its quotes added.
    // Text that starts out as JSON but is broken, such as {"x": 1, is refused instead.
    EXPECT_EQ(set.commandLine->overrides[1].valueJson, "\"Test\"");
  }
  // In this mode the positional arguments are reports, and several are allowed, while a second
  // layout is an error in the other modes. They are kept in the order given and as typed, the
  // trailing slash included.
  const ParsedCommandLine summarize = Parse({"--summarize", "--csv", "a.json", "reports/"});
  ASSERT_TRUE(summarize.commandLine.has_value()) << summarize.error;
  EXPECT_EQ(summarize.commandLine->mode, CommandLine::Mode::kSummarize);
  EXPECT_TRUE(summarize.commandLine->csv);
  EXPECT_EQ(summarize.commandLine->reports,
            (std::vector<std::filesystem::path>{"a.json", "reports/"}));
  // The window takes a seed too.
  const ParsedCommandLine window = Parse({"--seed", "7", layout.string()});
  ASSERT_TRUE(window.commandLine.has_value()) << window.error;
  EXPECT_EQ(window.commandLine->seed, 7u);
}

// The rows stand on the limits that are still accepted: 1 and 1000 frames a second, and speeds of
// 0.01 and 1e9. The values just outside are among the wrong command lines. The file's extension
// counts in either case while the name keeps its spelling, blanks around a number are ignored, and
// --quiet needs a run but no film.
TEST_F(CommandLineTest, FilmOptions) {
  const struct {
    std::vector<std::string> arguments;
    // Null when the row asks for no film.
    const char* video;
    int fps;
    double speed;
    bool quiet;
  } cases[] = {
      {{"--run", "60", "--video", "run.mp4"}, "run.mp4", 25, 1.0, false},  // the defaults
      {{"--run", "60", "--video=run.webm", "--fps", "30", "--speed", "60"}, "run.webm", 30, 60.0, false},
      {{"--run", "60", "--video", "RUN.MP4", "--fps=1", "--speed=0.01"}, "RUN.MP4", 1, 0.01, false},
      {{"--run", "60", "--video", "Run.WebM", "--fps", "1000", "--speed", "1e9"}, "Run.WebM", 1000, 1e9, false},
      {{"--run", "60", "--quiet", "--video", "run.mp4", "--speed", " 2.5 "}, "run.mp4", 25, 2.5, true},
      {{"--run", "60", "--quiet"}, nullptr, 25, 1.0, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Describe(c.arguments));
    const ParsedCommandLine parsed = Parse(c.arguments);
    ASSERT_TRUE(parsed.commandLine.has_value()) << parsed.error;
    const CommandLine& commandLine = *parsed.commandLine;
    EXPECT_EQ(commandLine.video.has_value(), c.video != nullptr);
    // A path must not be built from a null pointer, so the row without a film stops at the
    // has_value check.
    if (c.video != nullptr) {
      EXPECT_EQ(commandLine.video, std::filesystem::path(c.video));
    }
    EXPECT_EQ(commandLine.fps, c.fps);
    // Exact comparison works even for 0.01, which no double holds exactly: the text and the
    // literal round to the same nearest value.
    EXPECT_EQ(commandLine.speed, c.speed);
    EXPECT_EQ(commandLine.quiet, c.quiet);
  }
}

// Each row breaks a rule, and the reason has to contain the row's word, upper and lower case told
// apart. Limits come in pairs with the accepted rows of the other tests: --run takes 1e9 but not
// 1e10, and --fps takes 1000 but not 1001.
TEST_F(CommandLineTest, WrongCommandLinesSayWhyInOneLine) {
  const std::string named = layout.string();
  // Leads to the same file as named but differs as text, so comparing the two strings would not
  // notice that an output replaces the layout.
  const std::string otherSpelling = (directory.Path() / "sub" / ".." / "layout.json").string();
  const struct {
    std::vector<std::string> arguments;
    const char* reasonHas;  // a word the reason must name
  } cases[] = {
      {{"--bogus"}, "bogus"},
      {{"-x", named}, "x"},
      {{"--run"}, "run"},  // no value at all
      {{"--run", "-1", named}, "SECONDS"},
      {{"--run", "nan", named}, "SECONDS"},
      {{"--run", "NaN", named}, "SECONDS"},
      {{"--run", "inf", named}, "SECONDS"},
      {{"--run", "abc", named}, "SECONDS"},
      {{"--run", "", named}, "SECONDS"},
      {{"--run", "5s", named}, "SECONDS"},
      {{"--run", "0x10", named}, "SECONDS"},
      {{"--run", "1e10", named}, "SECONDS"},  // beyond the longest run
      {{"--run", "-1e-9", named}, "SECONDS"},
      {{"--report", "r.json", named}, "--run"},
      {{"--trace", "t.csv"}, "--run"},
      {{"--snapshot", "s.png"}, "--run"},
      {{"--all-on", named}, "--run"},
      {{"--check", "--seed", "2", named}, "--seed"},
      {{"--warmup", "60", named}, "--run"},
      {{"--run", "1", "--seed", "-1", named}, "--seed"},
      {{"--run", "1", "--seed", "1.5", named}, "--seed"},
      {{"--run", "1", "--seed", "18446744073709551616", named}, "--seed"},
      {{"--run", "1", "--seed", "", named}, "--seed"},
      {{"--run", "1", "--warmup", "-1", named}, "--warmup"},
      {{"--run", "1", "--warmup", "nan", named}, "--warmup"},
      {{"--run", "1", "--warmup", "1e10", named}, "--warmup"},
      {{"--interval", "5", named}, "--run"},
      {{"--stuck-after", "5", named}, "--run"},
      {{"--series", "s.csv", named}, "--run"},
      {{"--run", "1", "--interval", "0", named}, "--interval"},
      {{"--run", "1", "--interval", "0.001", named}, "--interval"},  // shorter than a tick
      {{"--run", "1", "--interval", "inf", named}, "--interval"},
      {{"--run", "1", "--stuck-after", "-1", named}, "--stuck-after"},
      {{"--run", "1", "--stuck-after", "x", named}, "--stuck-after"},
      {{"--run", "1", "--series", "", named}, "--series"},
      {{"--run", "1", "--series", named, named}, "overwrite"},
      {{"--run", "1", "--report", "-", "--series", "-", named}, "standard output"},
      {{"--check", "--report", "r.json", named}, "--run"},
      {{"--check", "--run", "1", named}, "exclude"},
      {{"--watch", "--check", named}, "exclude"},
      {{named, named}, "LAYOUT"},
      {{"--run", "1", "--report", named, named}, "overwrite"},
      {{"--run", "1", "--trace", otherSpelling, named}, "overwrite"},  // the same file by another name
      {{"--run", "1", "--snapshot", named, named}, "overwrite"},
      {{"--run", "1", "--report", defaultLayout.string()}, "overwrite"},  // the layout nobody named
      {{"--run", "1", "--report=", named}, "FILE"},
      {{"--run", "1", "--snapshot", "-", named}, "PNG"},
      {{"--run", "1", "--report", "-", "--trace", "-", named}, "standard output"},
      // Two outputs into one file: the later one would replace the earlier without a word.
      {{"--run", "1", "--report", "out.json", "--trace", "out.json", named}, "same file"},
      {{"--run", "1", "--trace", (directory / "t").string(), "--snapshot", (directory / "sub" / ".." / "t").string(),
        named},
       "same file"},
      {{"--run", "1", "--report", named + ".out", "--snapshot", named + ".out", named}, "same file"},
      // Films: the container comes from the name; the rate and the speed need a film.
      {{"--run", "1", "--video", "run.avi", named}, ".mp4"},
      {{"--run", "1", "--video", "run", named}, ".webm"},
      {{"--run", "1", "--video", "-", named}, ".mp4"},
      {{"--run", "1", "--video=", named}, "FILE"},
      {{"--run", "1", "--video", named, named}, "overwrite"},
      {{"--run", "1", "--report", "out.mp4", "--video", "out.mp4", named}, "same file"},
      {{"--run", "1", "--snapshot", (directory / "f.mp4").string(), "--video", (directory / "sub" / ".." / "f.mp4").string(),
        named},
       "same file"},
      {{"--video", "run.mp4", named}, "--run"},
      {{"--quiet", named}, "--run"},
      {{"--check", "--quiet", named}, "--run"},
      {{"--run", "1", "--fps", "30", named}, "--video"},
      {{"--run", "1", "--speed", "60", named}, "--video"},
      {{"--run", "1", "--video", "v.mp4", "--fps", "0", named}, "--fps"},
      {{"--run", "1", "--video", "v.mp4", "--fps", "-5", named}, "--fps"},
      {{"--run", "1", "--video", "v.mp4", "--fps", "2.5", named}, "--fps"},
      {{"--run", "1", "--video", "v.mp4", "--fps", "1001", named}, "--fps"},
      {{"--run", "1", "--video", "v.mp4", "--fps", "x", named}, "--fps"},
      {{"--run", "1", "--video", "v.mp4", "--speed", "0", named}, "--speed"},
      {{"--run", "1", "--video", "v.mp4", "--speed", "0.001", named}, "--speed"},
      {{"--run", "1", "--video", "v.mp4", "--speed", "-1", named}, "--speed"},
      {{"--run", "1", "--video", "v.mp4", "--speed", "nan", named}, "--speed"},
      {{"--run", "1", "--video", "v.mp4", "--speed", "inf", named}, "--speed"},
      {{"--run", "1", "--video", "v.mp4", "--speed", "1e10", named}, "--speed"},
      {{"--run", "1", "--video", "v.mp4", "--speed", "", named}, "--speed"},
      // --set: KEY=VALUE, a path the diagnostics would spell, a value meant as JSON that is JSON,
      // and no two that change one value.
      {{"--check", "--set", "ssx[0].speed", named}, "KEY=VALUE"},
      {{"--check", "--set", "ssx[x].speed=1", named}, "key path"},
      {{"--check", "--set", "window.area={\"x\": 1,", named}, "not JSON"},
      {{"--run", "1", "--set", "ssx[0].speed=1", "--set", "ssx[0]={}", named}, "same value"},
      {{"--run", "1", "--set", "ssx[0].speed=1", "--set=ssx[0].speed=2", named}, "same value"},
      // --summarize reads reports only.
      {{"--summarize"}, "REPORT"},
      {{"--summarize", "--run", "1", "r.json"}, "--summarize"},
      {{"--summarize", "--set", "ssx[0].speed=1", "r.json"}, "--summarize"},
      {{"--summarize", "--seed", "2", "r.json"}, "--summarize"},
      {{"--csv", named}, "--summarize"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Describe(c.arguments));
    const ParsedCommandLine parsed = Parse(c.arguments);
    // EXPECT and not ASSERT: nothing below needs a value, so one wrong row does not hide the
    // others.
    EXPECT_FALSE(parsed.commandLine.has_value());
    EXPECT_FALSE(parsed.error.empty());
    EXPECT_EQ(parsed.error.find('\n'), std::string::npos) << parsed.error;
    // Looking for one word leaves the wording of a message free to change, as long as it still
    // names the option or the rule concerned.
    EXPECT_NE(parsed.error.find(c.reasonHas), std::string::npos) << parsed.error;
  }
}

// An unknown option is quoted as it was typed, dashes and joined value included, so the user
// sees which argument it was; a row of letters after one dash is quoted whole.
TEST_F(CommandLineTest, UnknownOptionsAreQuotedAsTyped) {
  // Here the whole message is compared, unlike in the test above. Several unknown options share
  // one message, in the order typed and each named once: --bogus, -x, --bogus gives '--bogus',
  // '-x'. In the row with --report --bogus, the second argument is the report's file name, so
  // --odd alone is unknown.
  const std::string named = layout.string();
  const struct {
    std::vector<std::string> arguments;
    const char* error;
  } cases[] = {
      {{"--bogus"}, "Unknown option '--bogus'."},
      {{"--bogus", named}, "Unknown option '--bogus'."},
      {{"-x", named}, "Unknown option '-x'."},
      {{"--x"}, "Unknown option '--x'."},
      {{"--bogus=3"}, "Unknown option '--bogus=3'."},
      {{"--bogus="}, "Unknown option '--bogus='."},
      {{"-xyz"}, "Unknown option '-xyz'."},
      {{"-hx"}, "Unknown option '-hx'."},  // -h is known, x is not
      {{"--run", "1", "--all-off", named}, "Unknown option '--all-off'."},
      {{"--Check", named}, "Unknown option '--Check'."},
      {{"--bogus", "-x", "--bogus"}, "Unknown options: '--bogus', '-x'."},
      {{"---run", "1"}, "Unknown option '---run'."},
      // After an option that takes a value, the next argument is that value, whatever it says.
      {{"--run", "1", "--report", "--bogus", "--trace=-y", "--odd"}, "Unknown option '--odd'."},
      // Known options keep the parser's own words, which quote them with their dashes already.
      {{"--run"}, "Missing value after '--run'."},
      {{"--all-on=3"}, "Unexpected value after '--all-on'."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Describe(c.arguments));
    const ParsedCommandLine parsed = Parse(c.arguments);
    EXPECT_FALSE(parsed.commandLine.has_value());
    EXPECT_EQ(parsed.error, c.error);
  }
  // What follows "--" is a layout, not an option.
  const ParsedCommandLine layoutNamedLikeAnOption = Parse({"--check", "--", "--bogus"});
  // The same --bogus that is refused in the first row is a layout here.
  ASSERT_TRUE(layoutNamedLikeAnOption.commandLine.has_value()) << layoutNamedLikeAnOption.error;
  EXPECT_EQ(layoutNamedLikeAnOption.commandLine->layout, std::filesystem::path("--bogus"));
}

// Outputs that would land in one file through symbolic links, before either file exists: a
// link leads where its file will be made.
TEST_F(CommandLineTest, OutputsThroughLinksToOneNewFileAreRefused) {
  // Stays uncreated throughout the test, so the outputs cannot be matched by asking the file
  // system whether two existing files are one; the links have to be followed by their text.
  const std::filesystem::path target = directory / "sub" / "new.json";
  // A relative link is resolved from the directory that holds the link, not from the working
  // directory, so this one leads to the target above.
  std::filesystem::create_symlink(std::filesystem::path("sub") / "new.json", directory / "first");
  // Two steps to the same place: second leads to first, and first to sub/new.json. Following a
  // single link would stop too early.
  std::filesystem::create_symlink("first", directory / "second");
  // One link against the file itself, a chain of two against the file, and two links against each
  // other.
  const struct {
    std::string a, b;
  } cases[] = {
      {(directory / "first").string(), target.string()},
      {(directory / "second").string(), target.string()},
      {(directory / "first").string(), (directory / "second").string()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.a + " and " + c.b);
    const ParsedCommandLine parsed = Parse({"--run", "1", "--report", c.a, "--trace", c.b, layout.string()});
    EXPECT_FALSE(parsed.commandLine.has_value());
    EXPECT_NE(parsed.error.find("same file"), std::string::npos) << parsed.error;
  }
  // A link to another new file is another file.
  const ParsedCommandLine apart = Parse(
      {"--run", "1", "--report", (directory / "first").string(), "--trace", (directory / "sub" / "other").string(),
       layout.string()});
  // The first link leads to sub/new.json, so these outputs share a directory but not a file. Being
  // a link, or lying side by side, is no reason to refuse them.
  EXPECT_TRUE(apart.commandLine.has_value()) << apart.error;
}

// The help text belongs to the parse result and not to the command line inside it, which is why it
// can be read after an error as well.
TEST_F(CommandLineTest, HelpTextNamesEveryOption) {
  const ParsedCommandLine parsed = Parse({"--help"});
  // Searching backwards from position 0 can match only at the very start, so this says that the
  // text begins with the usage line.
  EXPECT_EQ(parsed.helpText.rfind("Usage: ", 0), 0u) << parsed.helpText;
  // The usage line has to carry a program name, not a placeholder for one.
  EXPECT_EQ(parsed.helpText.find("<executable_name>"), std::string::npos);
  // The list is kept by hand: a new option is covered only once it is added here. It also holds
  // the names of arguments and the heading on exit codes, which the help has to mention too.
  for (const char* option : {"--check", "--run", "--all-on", "--report", "--trace", "--snapshot", "--video", "--fps",
                             "--speed", "--quiet", "--seed", "--warmup", "--interval", "--stuck-after", "--series",
                             "--set", "KEY=VALUE", "--summarize", "--csv", "--watch", "--help", "--version", "LAYOUT",
                             "Exit status"}) {
    EXPECT_NE(parsed.helpText.find(option), std::string::npos) << option;
  }
  // After an error the caller points to the help: it is there too.
  EXPECT_FALSE(Parse({"--bogus"}).helpText.empty());
}

}  // namespace
}  // namespace kelo
