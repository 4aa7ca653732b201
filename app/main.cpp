// Kelo: the window on a layout (config.json beside the executable unless one is named), or one
// of the commands that need no display: --check, --run, --summarize.
#include <cstdio>
#include <cstdlib>
#include <optional>

#include <QApplication>
#include <QByteArray>
#include <QGuiApplication>
#include <QStringList>
#include <QtGlobal>

#include "app/KeloApp.h"
#include "cli/CommandLine.h"
#include "cli/Commands.h"
#include "core/SimulationCore.h"
#include "platform/Clock.h"
#include "platform/Platform.h"

namespace {

QtMessageHandler previousHandler = nullptr;

// Qt ends the process with a fatal message when no platform plugin can start, which on a
// machine without a display means an abort and a core dump. While the application object is
// being built, such a message is turned into a plain explanation and exit code 1.
void ReportMissingDisplay(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  if (type != QtFatalMsg) {
    previousHandler(type, context, message);
    return;
  }
  std::fprintf(stderr,
               "kelo: cannot open the window: no usable display.\n"
               "Kelo is a desktop program; start it on a graphical desktop (X11, or Wayland\n"
               "with XWayland). On a machine without one, a virtual display works too:\n"
               "    xvfb-run -s '-screen 0 1920x1080x24' kelo [LAYOUT]\n"
               "--check and --run need no display.\n"
               "(Qt said: %s)\n",
               message.toLocal8Bit().constData());
  std::fflush(stderr);
  std::_Exit(1);
}

int RunWindow(const kelo::CommandLine& commandLine, char* program) {
  // Only the program's name reaches Qt: its own options are not Kelo's.
  int qtArgc = 1;
  char* qtArgv[] = {program, nullptr};
  previousHandler = qInstallMessageHandler(ReportMissingDisplay);
  QApplication application(qtArgc, qtArgv);
  qInstallMessageHandler(previousHandler);

  const auto reload = commandLine.mode == kelo::CommandLine::Mode::kWatch ? kelo::CKeloApp::Reload::kOnSave
                                                                          : kelo::CKeloApp::Reload::kNever;
  kelo::SimulationCore core(kelo::SystemClock());
  core.SetLayoutOverrides(commandLine.overrides);
  core.SetSeed(commandLine.seed);
  kelo::CKeloApp app(core, commandLine.layout, kelo::ShowWarningMessage, reload);
  app.InitInstance();
  return 0;
}

// Standard error of a headless run carries the layout's diagnostics for tools to read; Qt's
// notes about the session it runs in (no runtime directory, font substitutions) do not belong
// there. Critical and fatal messages still go through.
void DropQtNotes(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  if ((type == QtCriticalMsg || type == QtFatalMsg) && previousHandler != nullptr) previousHandler(type, context, message);
}

int RunHeadless(const kelo::CommandLine& commandLine, char* program) {
  if (!commandLine.snapshot && !commandLine.video && !commandLine.html) return kelo::RunHeadlessCommand(commandLine);
  previousHandler = qInstallMessageHandler(DropQtNotes);
  // The texts of the snapshot and of the film need Qt's fonts, which need an application object; the offscreen
  // platform gives one without a display. The charts of a page are graphics items, which need
  // the widgets' application object.
  int qtArgc = 3;
  char platformOption[] = "-platform";
  char platform[] = "offscreen";
  char* qtArgv[] = {program, platformOption, platform, nullptr};
  if (commandLine.html) {
    QApplication application(qtArgc, qtArgv);
    return kelo::RunHeadlessCommand(commandLine);
  }
  QGuiApplication application(qtArgc, qtArgv);
  return kelo::RunHeadlessCommand(commandLine);
}

}  // namespace

int main(int argc, char** argv) {
  // The window and the drawing are laid out in device pixels: Qt must not scale them on a
  // high-DPI screen. Qt 6 has no call that turns its scaling off (Qt::AA_DisableHighDpiScaling
  // no longer does anything), only this setting, made here before the application object
  // reads it. Kelo itself reads no environment variable.
  qputenv("QT_ENABLE_HIGHDPI_SCALING", "0");

  QStringList arguments;
  for (int i = 0; i < argc; ++i) arguments.append(QString::fromLocal8Bit(argv[i]));
  if (arguments.isEmpty()) arguments.append(QStringLiteral("kelo"));
  char defaultName[] = "kelo";
  char* const program = argc > 0 ? argv[0] : defaultName;

  const kelo::ParsedCommandLine parsed = kelo::ParseCommandLine(arguments, kelo::DefaultConfigPath());
  if (!parsed.commandLine) {
    std::fprintf(stderr, "kelo: %s\nTry 'kelo --help' for more information.\n", parsed.error.c_str());
    return 2;
  }
  const kelo::CommandLine& commandLine = *parsed.commandLine;
  switch (commandLine.mode) {
    case kelo::CommandLine::Mode::kHelp:
      std::fputs(parsed.helpText.c_str(), stdout);
      return 0;
    case kelo::CommandLine::Mode::kVersion:
      std::printf("kelo %s\n", KELO_VERSION);
      return 0;
    case kelo::CommandLine::Mode::kCheck:
      return kelo::RunCheckCommand(commandLine);
    case kelo::CommandLine::Mode::kRun:
      return RunHeadless(commandLine, program);
    case kelo::CommandLine::Mode::kSummarize:
      return kelo::RunSummarizeCommand(commandLine);
    case kelo::CommandLine::Mode::kWindow:
    case kelo::CommandLine::Mode::kWatch:
      break;
  }
  return RunWindow(commandLine, program);
}
