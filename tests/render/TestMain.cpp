#include <QGuiApplication>

#include <gtest/gtest.h>

// Text needs a QGuiApplication for its fonts; the offscreen platform needs no display.
int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  char program[] = "render_tests";
  char platformOption[] = "-platform";
  char platform[] = "offscreen";
  char* qtArgv[] = {program, platformOption, platform, nullptr};
  int qtArgc = 3;
  const QGuiApplication app(qtArgc, qtArgv);
  return RUN_ALL_TESTS();
}
