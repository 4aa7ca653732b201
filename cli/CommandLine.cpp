/*
 * Turns the program's arguments into a ParsedCommandLine holding either an error text or a
 * complete CommandLine, with the help text in both cases. Qt's parser splits the arguments by one
 * table of options; small converters check single values and return nullopt for a refused one, and
 * ParseCommandLine words the message. Help, version and summarising leave early; then come the
 * overrides, the layout, the rules on which options go together, and last the values and output
 * files of a run. The first failure ends the work. This code itself prints nothing and opens no
 * file.
 */
#include "cli/CommandLine.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <optional>

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QFile>
#include <QFileInfo>

#include "cli/OutputFile.h"
#include "video/VideoEncoder.h"

namespace kelo {

namespace {

// The file name as the system spells it, whatever bytes the argument had.
std::filesystem::path ToPath(const QString& text) { return std::filesystem::path(QFile::encodeName(text).toStdString()); }

// The same file, for outputs that would overwrite the layout they were made from. Compared
// by what the system says about both names when both exist, otherwise by the spelling of the
// places their links lead to, where an output makes its file.
bool SameFile(const std::filesystem::path& a, const std::filesystem::path& b) {
  // These calls take an error code, so a name that cannot be examined counts as absent instead of
  // throwing. When both exist, the system's answer settles it, which also catches hard links and
  // differing spellings; a failed comparison gives false.
  std::error_code error;
  if (std::filesystem::exists(a, error) && std::filesystem::exists(b, error)) {
    return std::filesystem::equivalent(a, b, error);
  }
  // Works for a name that does not exist yet. In /w, both out/../a.csv and a.csv become /w/a.csv.
  // Where FollowLinks gives an empty path, the name itself is used.
  const auto place = [](const std::filesystem::path& path) {
    std::error_code ignored;
    const std::filesystem::path followed = FollowLinks(path, ignored);
    return std::filesystem::absolute(followed.empty() ? path : followed, ignored).lexically_normal();
  };
  return place(a) == place(b);
}

// SECONDS: a plain decimal number, 0 or more. Qt's conversion refuses "nan", "inf" and
// trailing text, and knows nothing of the locale.
std::optional<int64_t> TicksOf(const QString& text) {
  bool ok = false;
  const double seconds = text.trimmed().toDouble(&ok);
  // Tested before the conversion below, so llround only sees a finite number of seconds within the
  // limit. The limit itself is allowed.
  if (!ok || !std::isfinite(seconds) || seconds < 0 || seconds > kMaxRunSeconds) return std::nullopt;
  // A tick is 10 ms. Rounding matters because decimal fractions are inexact: 0.29 * 100 comes out
  // just under 29, and cutting it off would lose a tick. Less than half a tick, such as 0.004,
  // becomes 0 ticks.
  return std::llround(seconds * 100);
}

// Base 10 is given outright, so 0x10 is refused and 010 means ten. A number above the 64-bit range
// fails the conversion instead of wrapping round.
std::optional<uint64_t> SeedOf(const QString& text) {
  bool ok = false;
  const qulonglong seed = text.trimmed().toULongLong(&ok, 10);
  if (!ok) return std::nullopt;
  return static_cast<uint64_t>(seed);
}

// The arguments that name options nobody knows, as the user typed them ("--bogus",
// "--bogus=3", "-x"), in order and each once: Qt's parser names them without their dashes,
// and a letter at a time inside "-xyz". Walks the arguments as that parser does: an option
// with a value takes the next argument when its value is not joined to it, a run of letters
// after one dash is a row of one-letter options, and "--" ends the options.
QStringList UnknownOptionsAsTyped(const QStringList& arguments, const QList<QCommandLineOption>& options) {
  // Gives three answers: nothing for a name not in the table, false for a plain switch, true for
  // an option with a value. It goes by the value name, so an option declared without one counts as
  // a switch.
  const auto takesValue = [&options](const QString& name) -> std::optional<bool> {
    for (const QCommandLineOption& option : options) {
      if (option.names().contains(name)) return !option.valueName().isEmpty();
    }
    return std::nullopt;
  };
  QStringList unknown;
  for (qsizetype i = 1; i < arguments.size(); ++i) {
    const QString& argument = arguments[i];
    if (argument == QLatin1String("--")) break;
    if (!argument.startsWith(QLatin1Char('-')) || argument == QLatin1String("-")) continue;
    if (argument.startsWith(QLatin1String("--"))) {
      const qsizetype equals = argument.indexOf(QLatin1Char('='));
      // The name ends before the equals sign: --bogus=3 has it at index 7, so mid(2, 5) gives
      // bogus. A length of -1 takes the rest.
      const std::optional<bool> withValue = takesValue(argument.mid(2, equals < 0 ? -1 : equals - 2));
      if (!withValue) unknown.append(argument);
      // Steps over the value, which may itself begin with dashes: in --report --bogus the second
      // word is a file name and must not be listed as unknown.
      if (withValue.value_or(false) && equals < 0) ++i;
      continue;
    }
    bool known = true;
    for (qsizetype letter = 1; letter < argument.size(); ++letter) {
      const std::optional<bool> withValue = takesValue(argument.mid(letter, 1));
      // One unknown letter marks the whole argument, yet the walk goes on, since a later letter
      // may take a value and so use up the next argument.
      known = known && withValue.has_value();
      if (!withValue.value_or(false)) continue;
      if (letter + 1 == argument.size()) ++i;  // the value is the next argument, not the rest
      break;
    }
    if (!known) unknown.append(argument);
  }
  unknown.removeDuplicates();
  return unknown;
}

// Why the parser refused the arguments, with every unknown option quoted as it was typed.
QString ParseErrorText(const QCommandLineParser& parser, const QStringList& arguments,
                       const QList<QCommandLineOption>& options) {
  const QStringList unknown = UnknownOptionsAsTyped(arguments, options);
  // Empty for other faults, such as an option whose value is missing; Qt's own message serves for
  // those.
  if (unknown.isEmpty()) return parser.errorText();
  if (unknown.size() == 1) return QStringLiteral("Unknown option '%1'.").arg(unknown.front());
  return QStringLiteral("Unknown options: '%1'.").arg(unknown.join(QLatin1String("', '")));
}

// A film's frame rate: a whole number from 1 to kMaxFps.
std::optional<int> FpsOf(const QString& text) {
  // Whole numbers only: 29.97 is refused, not rounded.
  bool ok = false;
  const int fps = text.trimmed().toInt(&ok);
  if (!ok || fps < 1 || fps > kMaxFps) return std::nullopt;
  return fps;
}

// A film's speed: a plain decimal number from kMinSpeed to kMaxSpeed.
std::optional<double> SpeedOf(const QString& text) {
  bool ok = false;
  const double speed = text.trimmed().toDouble(&ok);
  // A value outside the limits is refused, not pulled to the nearest one; both limits are allowed.
  if (!ok || !std::isfinite(speed) || speed < kMinSpeed || speed > kMaxSpeed) return std::nullopt;
  return speed;
}

// The arguments as a shell would take them back: each that holds anything but letters, digits
// and -_./=:,+@% in single quotes (a quote inside as '\''), the program by its file name.
std::string TypedCommandLine(const QStringList& arguments) {
  QStringList words;
  for (qsizetype i = 0; i < arguments.size(); ++i) {
    QString word = i == 0 ? QFileInfo(arguments[i]).fileName() : arguments[i];
    // An empty argument is quoted too, or it would vanish from the line. The test for ASCII is
    // needed because isLetterOrNumber accepts letters of other scripts. ssx[2].speed=0.8 gets
    // quotes for its brackets.
    const bool plain = !word.isEmpty() && std::all_of(word.begin(), word.end(), [](QChar c) {
      return (c.unicode() < 128 && c.isLetterOrNumber()) || QStringLiteral("-_./=:,+@%").contains(c);
    });
    // The inner quotes are replaced before the outer pair goes on, or the outer ones would be
    // escaped as well: it's becomes 'it'\''s'.
    if (!plain) word = QLatin1Char('\'') + word.replace(QLatin1Char('\''), QStringLiteral("'\\''")) + QLatin1Char('\'');
    words << word;
  }
  return words.join(QLatin1Char(' ')).toStdString();
}

}  // namespace

// commandLine is assigned only just before a successful return; after a failure it keeps its
// initial state and error says why. defaultLayout counts only when no LAYOUT was typed.
ParsedCommandLine ParseCommandLine(const QStringList& arguments, const std::filesystem::path& defaultLayout) {
  QCommandLineParser parser;
  parser.setApplicationDescription(QStringLiteral(
      "Kelo simulates conveyor lines carrying baskets. With no option it opens the window on LAYOUT.\n"
      "Exit status: 0 success (warnings allowed), 1 the layout is missing or has errors (a --set\n"
      "included), an output cannot be written or a file is no report to summarise, 2 a wrong\n"
      "command line."));
  // Declared like the other options, since parse() only records what it finds; acting on it is
  // left to the code below.
  const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")}, QStringLiteral("Show this help and exit."));
  const QCommandLineOption version(QStringLiteral("version"), QStringLiteral("Show the version and exit."));
  const QCommandLineOption check(QStringLiteral("check"),
                                 QStringLiteral("Validate LAYOUT: print its errors and warnings, open no window."));
  // The third argument names the value and makes the option take one. UnknownOptionsAsTyped relies
  // on that name to know which arguments to step over.
  const QCommandLineOption run(QStringLiteral("run"),
                               QStringLiteral("Run LAYOUT headless for SECONDS of simulated time, 10 ms per tick."),
                               QStringLiteral("SECONDS"));
  const QCommandLineOption allOn(QStringLiteral("all-on"), QStringLiteral("With --run: switch every line on first."));
  const QCommandLineOption report(QStringLiteral("report"),
                                  QStringLiteral("With --run: write a JSON report to FILE ('-': standard output)."),
                                  QStringLiteral("FILE"));
  const QCommandLineOption trace(QStringLiteral("trace"),
                                 QStringLiteral("With --run: write every basket every 100 ms as CSV to FILE."),
                                 QStringLiteral("FILE"));
  const QCommandLineOption snapshot(QStringLiteral("snapshot"),
                                    QStringLiteral("With --run: write the view at the end as a PNG to FILE."),
                                    QStringLiteral("FILE"));
  const QCommandLineOption seed(
      QStringLiteral("seed"),
      QStringLiteral("Seed N (0 to 18446744073709551615, default 1) of the sources' random arrivals, for --run and "
                     "the window; the same seed gives the same run on any machine."),
      QStringLiteral("N"));
  const QCommandLineOption warmup(
      QStringLiteral("warmup"),
      QStringLiteral("With --run: the report's figures start after S seconds of simulated time (default 0)."),
      QStringLiteral("S"));
  const QCommandLineOption interval(
      QStringLiteral("interval"),
      QStringLiteral("With --run: the report's series and --series count per S seconds of simulated time (default 10)."),
      QStringLiteral("S"));
  const QCommandLineOption stuckAfter(
      QStringLiteral("stuck-after"),
      QStringLiteral("With --run: the report names as stuck the baskets held for S seconds or more at the end "
                     "(default 30)."),
      QStringLiteral("S"));
  const QCommandLineOption series(
      QStringLiteral("series"),
      QStringLiteral("With --run: write each line's figures per interval as CSV to FILE ('-': standard output)."),
      QStringLiteral("FILE"));
  const QCommandLineOption video(QStringLiteral("video"),
                                 QStringLiteral("With --run: film the run as the window draws it, with the stopwatch's "
                                                "time, into FILE: .mp4 (H.264) or .webm (VP9)."),
                                 QStringLiteral("FILE"));
  const QCommandLineOption html(
      QStringLiteral("html"),
      QStringLiteral("With --run: write a page of the run to FILE ('-': standard output): the report's figures as "
                     "tables and charts, and the view at the end shaded where baskets were held. One HTML file, "
                     "no other file or network needed."),
      QStringLiteral("FILE"));
  // The limit shown is the constant FpsOf checks against, while the default is plain text that has
  // to be changed by hand.
  const QCommandLineOption fps(QStringLiteral("fps"),
                               QStringLiteral("With --video: N frames per second of film, 1 to %1 (default 25).").arg(kMaxFps),
                               QStringLiteral("N"));
  const QCommandLineOption speed(QStringLiteral("speed"),
                                 QStringLiteral("With --video: K simulated seconds per second of film, %1 to %2 "
                                                "(default 1; 60 makes an hour a minute).")
                                     .arg(kMinSpeed, 0, 'g', 3)
                                     .arg(kMaxSpeed, 0, 'g', 3),
                                 QStringLiteral("K"));
  const QCommandLineOption quiet(QStringLiteral("quiet"),
                                 QStringLiteral("With --run: no progress line. Without it, a run that lasts over a "
                                                "second shows one on standard error when that is a terminal."));
  const QCommandLineOption watch(QStringLiteral("watch"),
                                 QStringLiteral("Open the window and reload LAYOUT whenever the file is saved."));
  const QCommandLineOption set(
      QStringLiteral("set"),
      QStringLiteral("Change one value of LAYOUT before it loads, named by its key path as the diagnostics name it "
                     "(ssx[2].speed=0.8, lk[0].position.x=2.5, window.name=Test); VALUE is JSON, or else text. "
                     "Repeatable; with --check, --run and the window."),
      QStringLiteral("KEY=VALUE"));
  const QCommandLineOption summarize(
      QStringLiteral("summarize"),
      QStringLiteral("Read the reports REPORT... (files, or directories of *.json) and give, per layout and "
                     "overrides, each figure's runs, mean, standard deviation and 95 % confidence interval, as JSON."));
  const QCommandLineOption csv(QStringLiteral("csv"), QStringLiteral("With --summarize: CSV rather than JSON."));
  // One table serves both the parser and the error text; an option left out of it would be refused
  // as unknown. Its order is the order in which the help lists the options.
  const QList<QCommandLineOption> options = {help,     version, check, run,      allOn,      report, trace,
                                             series,   snapshot, video, html, fps,      speed,      quiet,  seed,
                                             warmup,   interval, stuckAfter, watch, set,     summarize, csv};
  parser.addOptions(options);
  parser.addPositionalArgument(QStringLiteral("LAYOUT"),
                               QStringLiteral("The layout file (default: config.json beside the program)."),
                               QStringLiteral("[LAYOUT]"));
  // The positional declarations only shape the help text. Qt does not limit how many arguments
  // come, so the number is checked further down. The bar makes the usage line show a second form.
  parser.addPositionalArgument(QStringLiteral("REPORT..."), QStringLiteral("With --summarize: the reports."),
                               QStringLiteral("| --summarize [--csv] REPORT..."));

  ParsedCommandLine parsed;
  // Without an application object the parser cannot know the program's name.
  const QString program = arguments.isEmpty() ? QStringLiteral("kelo") : QFileInfo(arguments.front()).fileName();
  // Made before parsing, so that a failed result carries the help as well.
  parsed.helpText = parser.helpText().replace(QStringLiteral("<executable_name>"), program).toStdString();
  const auto fail = [&parsed](const QString& why) {
    parsed.error = why.toStdString();
    return parsed;
  };
  // parse() returns false on a bad line, where process() would print and end the program itself.
  // It comes first, so --help beside an unknown option is still an error.
  if (!parser.parse(arguments)) return fail(ParseErrorText(parser, arguments, options));

  CommandLine commandLine;
  // Help wins over version, and both over the checks that follow: --help --run abc shows the help.
  if (parser.isSet(help)) {
    commandLine.mode = CommandLine::Mode::kHelp;
    parsed.commandLine = commandLine;
    return parsed;
  }
  if (parser.isSet(version)) {
    commandLine.mode = CommandLine::Mode::kVersion;
    parsed.commandLine = commandLine;
    return parsed;
  }

  const QStringList positional = parser.positionalArguments();
  // Has to come before the check for a single LAYOUT, since here the positional arguments are the
  // reports and there may be many.
  if (parser.isSet(summarize)) {
    const bool other = parser.isSet(check) || parser.isSet(run) || parser.isSet(watch) || parser.isSet(set) ||
                       parser.isSet(seed) || parser.isSet(warmup) || parser.isSet(allOn) || parser.isSet(report) ||
                       parser.isSet(trace) || parser.isSet(snapshot) || parser.isSet(series) || parser.isSet(interval) ||
                       parser.isSet(stuckAfter) || parser.isSet(html);
    if (other) return fail(QStringLiteral("--summarize reads reports; it takes no option of a layout or a run"));
    if (positional.isEmpty()) return fail(QStringLiteral("--summarize needs REPORT..., the reports to read"));
    commandLine.mode = CommandLine::Mode::kSummarize;
    commandLine.csv = parser.isSet(csv);
    for (const QString& name : positional) commandLine.reports.push_back(ToPath(name));
    parsed.commandLine = commandLine;
    return parsed;
  }
  // Summarising has returned by now, so a --csv seen at this point stands alone.
  if (parser.isSet(csv)) return fail(QStringLiteral("--csv needs --summarize"));
  for (const QString& value : parser.values(set)) {
    std::string why;
    std::optional<LayoutOverride> override = ParseLayoutOverride(value.toStdString(), why);
    if (!override) return fail(QString::fromStdString(why));
    // Compared with each override accepted so far, so the later of a pair triggers the message and
    // both paths are quoted. Otherwise the outcome could hang on the order in which they are
    // applied.
    for (const LayoutOverride& earlier : commandLine.overrides) {
      if (!OverridesOverlap(earlier, *override)) continue;
      return fail(QStringLiteral("--set %1 and --set %2 change the same value; give one")
                      .arg(QString::fromStdString(earlier.path), QString::fromStdString(override->path)));
    }
    commandLine.overrides.push_back(std::move(*override));
  }
  if (positional.size() > 1) return fail(QStringLiteral("more than one LAYOUT: %1").arg(positional.join(QLatin1Char(' '))));
  // An empty argument still counts as given, so '' fails below instead of falling back to the
  // default layout.
  commandLine.layoutGiven = positional.size() == 1;
  commandLine.layout = commandLine.layoutGiven ? ToPath(positional.front()) : defaultLayout;
  if (commandLine.layoutGiven && commandLine.layout.empty()) return fail(QStringLiteral("LAYOUT is an empty name"));

  // Counts the modes asked for: --check --watch gives 2 and is refused, while 0 leaves the mode
  // that CommandLine starts with.
  const int modes = int{parser.isSet(check)} + int{parser.isSet(run)} + int{parser.isSet(watch)};
  if (modes > 1) return fail(QStringLiteral("--check, --run and --watch exclude each other"));
  const bool runOnly = parser.isSet(allOn) || parser.isSet(report) || parser.isSet(trace) || parser.isSet(snapshot) ||
                       parser.isSet(warmup) || parser.isSet(interval) || parser.isSet(stuckAfter) || parser.isSet(series) ||
                       parser.isSet(video) || parser.isSet(html) || parser.isSet(quiet);
  // Refused instead of ignored, or a report asked for without a run would be missing without a
  // word.
  if (runOnly && !parser.isSet(run)) {
    return fail(QStringLiteral("--all-on, --report, --trace, --series, --snapshot, --video, --html, --quiet, "
                               "--warmup, --interval and --stuck-after need --run"));
  }
  // Needs no test for --run: the check above already ties --video to it, so either option getting
  // past this point means a run.
  if ((parser.isSet(fps) || parser.isSet(speed)) && !parser.isSet(video)) {
    return fail(QStringLiteral("--fps and --speed need --video"));
  }
  if (parser.isSet(seed) && parser.isSet(check)) return fail(QStringLiteral("--seed needs --run or the window, not --check"));

  // Read outside the block for runs because the window uses the seed as well; without the option
  // the field keeps its default.
  if (parser.isSet(seed)) {
    const std::optional<uint64_t> value = SeedOf(parser.value(seed));
    if (!value) return fail(QStringLiteral("--seed needs N, a whole number from 0 to 18446744073709551615: '%1'").arg(parser.value(seed)));
    commandLine.seed = *value;
  }
  if (parser.isSet(check)) commandLine.mode = CommandLine::Mode::kCheck;
  if (parser.isSet(watch)) commandLine.mode = CommandLine::Mode::kWatch;
  if (parser.isSet(run)) {
    commandLine.mode = CommandLine::Mode::kRun;
    const std::optional<int64_t> ticks = TicksOf(parser.value(run));
    if (!ticks) {
      return fail(QStringLiteral("--run needs SECONDS, a number from 0 to %1: '%2'")
                      .arg(kMaxRunSeconds, 0, 'g', 3)
                      .arg(parser.value(run)));
    }
    commandLine.ticks = *ticks;
    commandLine.allOn = parser.isSet(allOn);
    // Seconds of simulated time, from lowest up to the longest run.
    const auto seconds = [&](const QCommandLineOption& option, double lowest, double& target) {
      // An absent option counts as success and leaves the target's default in place; false is kept
      // for a value that was given and refused.
      if (!parser.isSet(option)) return true;
      bool ok = false;
      const double value = parser.value(option).trimmed().toDouble(&ok);
      if (ok && std::isfinite(value) && value >= lowest && value <= kMaxRunSeconds) {
        target = value;
        return true;
      }
      return false;
    };
    if (!seconds(warmup, 0, commandLine.warmupSeconds)) {
      return fail(QStringLiteral("--warmup needs S, a number from 0 to %1: '%2'").arg(kMaxRunSeconds, 0, 'g', 3).arg(parser.value(warmup)));
    }
    // Unlike the other two, this one has a lower limit above zero: an interval has to hold at
    // least one tick.
    if (!seconds(interval, kMinIntervalSeconds, commandLine.intervalSeconds)) {
      return fail(QStringLiteral("--interval needs S, a number from 0.01 (one tick) to %1: '%2'")
                      .arg(kMaxRunSeconds, 0, 'g', 3)
                      .arg(parser.value(interval)));
    }
    if (!seconds(stuckAfter, 0, commandLine.stuckAfterSeconds)) {
      return fail(QStringLiteral("--stuck-after needs S, a number from 0 to %1: '%2'")
                      .arg(kMaxRunSeconds, 0, 'g', 3)
                      .arg(parser.value(stuckAfter)));
    }
    commandLine.quiet = parser.isSet(quiet);
    if (parser.isSet(fps)) {
      const std::optional<int> value = FpsOf(parser.value(fps));
      if (!value) {
        return fail(QStringLiteral("--fps needs N, a whole number from 1 to %1: '%2'").arg(kMaxFps).arg(parser.value(fps)));
      }
      commandLine.fps = *value;
    }
    if (parser.isSet(speed)) {
      const std::optional<double> value = SpeedOf(parser.value(speed));
      if (!value) {
        return fail(QStringLiteral("--speed needs K, a number from %1 to %2: '%3'")
                        .arg(kMinSpeed, 0, 'g', 3)
                        .arg(kMaxSpeed, 0, 'g', 3)
                        .arg(parser.value(speed)));
      }
      commandLine.speed = *value;
    }
    // One row per output ties the option to the field it fills, so the loops below treat them
    // alike and a new output joins those checks by a row here. The row order decides which option
    // a message names first.
    const std::pair<const QCommandLineOption*, std::optional<std::filesystem::path>*> outputs[] = {
        {&report, &commandLine.report},
        {&trace, &commandLine.trace},
        {&series, &commandLine.series},
        {&snapshot, &commandLine.snapshot},
        {&video, &commandLine.video},
        {&html, &commandLine.html}};
    for (const auto& [option, target] : outputs) {
      if (!parser.isSet(*option)) continue;
      const QString value = parser.value(*option);
      // Catches --report= and the like, which would otherwise store an empty path.
      if (value.isEmpty()) return fail(QStringLiteral("--%1 needs a FILE").arg(option->names().front()));
      *target = ToPath(value);
      // A dash means standard output, not a file, so it skips the comparison. The layout's path
      // has to be settled by now, the default included.
      if (value != QLatin1String("-") && SameFile(**target, commandLine.layout)) {
        return fail(QStringLiteral("--%1 would overwrite the layout %2").arg(option->names().front(), value));
      }
    }
    // Two outputs into one file: the one committed last would replace the other without a word.
    for (size_t i = 0; i < std::size(outputs); ++i) {
      // Takes each pair once, 15 for six outputs. --report out.json --html ./out.json is refused
      // even before either file exists. Dashes are passed over here and counted further down.
      for (size_t j = i + 1; j < std::size(outputs); ++j) {
        const std::optional<std::filesystem::path>& a = *outputs[i].second;
        const std::optional<std::filesystem::path>& b = *outputs[j].second;
        if (!a || !b || a->string() == "-" || b->string() == "-" || !SameFile(*a, *b)) continue;
        return fail(QStringLiteral("--%1 and --%2 name the same file %3")
                        .arg(outputs[i].first->names().front(), outputs[j].first->names().front(),
                             parser.value(*outputs[j].first)));
      }
    }
    if (commandLine.snapshot && commandLine.snapshot->string() == "-") {
      return fail(QStringLiteral("--snapshot needs a FILE; a PNG does not go to standard output"));
    }
    // The container comes from the name, so a film needs a name that says which.
    if (commandLine.video && !VideoFormatOf(*commandLine.video)) {
      return fail(QStringLiteral("--video needs a FILE ending in .mp4 (H.264) or .webm (VP9): '%1'").arg(parser.value(video)));
    }
    // Two outputs in one stream would run into each other, so a single dash is the most allowed.
    // With --report - --html - the message names "--report and --html".
    QStringList toStandardOutput;
    for (const auto& [option, target] : outputs) {
      if (*target && (*target)->string() == "-") toStandardOutput << QStringLiteral("--") + option->names().front();
    }
    if (toStandardOutput.size() > 1) {
      return fail(QStringLiteral("%1 cannot all go to standard output").arg(toStandardOutput.join(QStringLiteral(" and "))));
    }
  }
  // Built from the raw arguments once the checks have passed; help, version and summarising return
  // earlier and leave this field as it was.
  commandLine.typed = TypedCommandLine(arguments);
  parsed.commandLine = commandLine;
  return parsed;
}

}  // namespace kelo
