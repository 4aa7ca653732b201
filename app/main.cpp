// Kelo: starts the application on config.json beside the executable. No command line, no
// environment of its own.
#include <cstdio>
#include <cstdlib>

#include <QApplication>
#include <QByteArray>
#include <QtGlobal>

#include "app/KeloApp.h"
#include "scene/Clock.h"
#include "scene/Platform.h"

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
               "    xvfb-run -s '-screen 0 1920x1080x24' build/app/kelo\n"
               "(Qt said: %s)\n",
               message.toLocal8Bit().constData());
  std::fflush(stderr);
  std::_Exit(1);
}

}  // namespace

int main(int argc, char** argv) {
  // The window and the drawing are laid out in device pixels: Qt must not scale them on a
  // high-DPI screen. Qt 6 has no call that turns its scaling off (Qt::AA_DisableHighDpiScaling
  // no longer does anything), only this setting, made here before the application object
  // reads it. Kelo itself reads no environment variable.
  qputenv("QT_ENABLE_HIGHDPI_SCALING", "0");

  // Only the program's name reaches Qt: Kelo takes no command line.
  int qtArgc = argc > 0 ? 1 : 0;
  char* qtArgv[] = {argc > 0 ? argv[0] : nullptr, nullptr};

  previousHandler = qInstallMessageHandler(ReportMissingDisplay);
  QApplication application(qtArgc, qtArgv);
  qInstallMessageHandler(previousHandler);

  kelo::CKeloApp app(kelo::DefaultConfigPath(), kelo::SystemClock());
  app.InitInstance();
  return 0;
}
