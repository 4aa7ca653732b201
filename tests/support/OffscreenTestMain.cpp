// The main of every test program that draws or opens windows. Qt's application object comes
// first: the drawing's texts need its fonts, and the window's tests need it for their widgets
// (KELO_TEST_WIDGETS: a QApplication). It runs on Qt's offscreen platform, whatever the
// environment says, so no display is needed and the windows are still real widgets with real
// event handling.
#include <gtest/gtest.h>

#ifdef KELO_TEST_WIDGETS
#include <QApplication>
using TestApplication = QApplication;
#else
#include <QGuiApplication>
using TestApplication = QGuiApplication;
#endif

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  char platformOption[] = "-platform";
  char platform[] = "offscreen";
  char* qtArgv[] = {argv[0], platformOption, platform, nullptr};
  int qtArgc = 3;
  TestApplication application(qtArgc, qtArgv);
  return RUN_ALL_TESTS();
}
