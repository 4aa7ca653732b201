// The window's caption is the layout's name exactly as written.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include <QTest>
#include <QWindow>

#include "app/KeloDlg.h"
#include "tests/app/AppTestSupport.h"

namespace kelo {
namespace {

using test::ConfigText;
using test::FakeClock;
using test::MessageRecorder;
using test::TempConfig;

// What the window system is given as the title: Qt's placeholder processing is already done.
QString ShownTitle(const QWidget& window) {
  return window.windowHandle() != nullptr ? window.windowHandle()->title() : QString();
}

TEST(CaptionTest, NameIsShownAsWritten) {
  const char* const names[] = {
      "测试布局", "a[*]b", "[*]", "[*][*]", "x[*]y[*]z", "[[*]*]", "[*]*]", "50% [x] *", "",
  };
  for (const char* name : names) {
    TempConfig config;
    config.Write(ConfigText(std::string(R"({ "name": ")") + name +
                                R"(", "margin": {"x": 80, "y": 150}, "area": {"x": 3.0, "y": 2.0} })",
                            "", ""));
    FakeClock clock;
    SimulationCore core(clock);
    MessageRecorder recorder;
    CKeloDlg dialog(core, config.Path(), recorder.Sink());
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    EXPECT_TRUE(recorder.messages.empty()) << name;
    EXPECT_EQ(ShownTitle(dialog), QString::fromUtf8(name)) << name;

    // The next layout's name replaces it the same way, on a window that exists already.
    dialog.SetCaption("again [*]");
    EXPECT_EQ(ShownTitle(dialog), "again [*]") << name;
    dialog.SetCaption(name);
    EXPECT_EQ(ShownTitle(dialog), QString::fromUtf8(name)) << name;
  }
}

}  // namespace
}  // namespace kelo
