// The snapshot's texts need Qt's fonts, which need an application object; the offscreen
// platform gives one without a display, as the program's own headless run does.
#include <gtest/gtest.h>

#include <QGuiApplication>

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  char platformOption[] = "-platform";
  char platform[] = "offscreen";
  char* qtArgv[] = {argv[0], platformOption, platform, nullptr};
  int qtArgc = 3;
  const QGuiApplication application(qtArgc, qtArgv);
  return RUN_ALL_TESTS();
}
