// The window's tests run on Qt's offscreen platform: no display is needed, and the windows
// are real widgets with real event handling.
#include <gtest/gtest.h>

#include <QApplication>

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  char platformOption[] = "-platform";
  char platform[] = "offscreen";
  char* qtArgv[] = {argv[0], platformOption, platform, nullptr};
  int qtArgc = 3;
  QApplication application(qtArgc, qtArgv);
  return RUN_ALL_TESTS();
}
