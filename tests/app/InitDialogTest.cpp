// Start of the main window: the template's controls, and the three outcomes of reading the
// configuration (good, missing, malformed).
#include <gtest/gtest.h>

#include <memory>

#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include "app/DialogUnits.h"
#include "app/KeloDlg.h"
#include "app/Resource.h"
#include "tests/app/AppTestSupport.h"

namespace kelo {
namespace {

using namespace std::chrono_literals;
using test::ConfigText;
using test::FakeClock;
using test::MessageRecorder;
using test::TempConfig;
using test::WaitUntil;

const char* const kTemplateCaption = "输送线料筐运转模拟示例";

// area.x 4.35 gives 434.99999999999994 pixels: the outer width is 515 only when the margin
// is added before the truncation.
const std::string kWindow =
    R"({ "name": "测试布局", "margin": {"x": 80, "y": 150}, "position": {"x": 30, "y": 80},
         "area": {"x": 4.35, "y": 2.0}, "showline": 3 })";
const std::string kLines =
    R"({ "name": "L1", "position": {"x": 0.5, "y": 0.5}, "size": {"x": 3.0, "y": 0.5},
         "start": {"x": 0, "y": 0.25}, "end": {"x": 3.0, "y": 0.25}, "static": true, "frame": true,
         "speed": 0.5 },
       { "name": "L2", "position": {"x": 0.5, "y": 1.2}, "size": {"x": 3.0, "y": 0.5},
         "start": {"x": 0, "y": 0.25}, "end": {"x": 3.0, "y": 0.25}, "static": false, "frame": true,
         "speed": 0.5 })";
const std::string kBaskets =
    R"({ "position": {"x": 1.0, "y": 0.75, "z": 0}, "size": 0.3, "id": 1 },
       { "position": {"x": 2.0, "y": 0.75, "z": 0}, "size": 0.3, "id": 2 })";

class InitDialogTest : public ::testing::Test {
 protected:
  std::unique_ptr<CKeloDlg> Open() {
    auto dialog = std::make_unique<CKeloDlg>(core, config.Path(), recorder.Sink());
    dialog->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(dialog.get()));
    return dialog;
  }

  size_t LineCount() const {
    return core.Inspect([](const Scene& scene) { return scene.lines.size(); });
  }

  size_t BasketCount() const {
    return core.Inspect([](const Scene& scene) { return scene.baskets.size(); });
  }

  FakeClock clock;
  SimulationCore core{clock};
  TempConfig config;
  MessageRecorder recorder;
};

TEST_F(InitDialogTest, TemplateControlsAtTheirPlacesWithTheirTexts) {
  config.Write(ConfigText(kWindow, kLines, kBaskets));
  const auto dialog = Open();

  const struct {
    int id;
    const char* text;
    QRect box;  // dialog units
  } buttons[] = {
      {IDC_INIT, "初始(&F)", {190, 16, 50, 14}},  {IDC_ADD, "添加(&A)", {135, 16, 50, 14}},
      {IDC_ALL_ON, "全开(&R)", {13, 16, 50, 14}}, {IDC_ALL_OFF, "全关(&S)", {67, 16, 50, 14}},
      {IDC_TIMER, "计时(&T)", {307, 15, 50, 14}},
  };
  for (const auto& b : buttons) {
    auto* button = qobject_cast<QPushButton*>(dialog->GetDlgItem(b.id));
    ASSERT_NE(button, nullptr) << b.id;
    EXPECT_EQ(button->text(), QString::fromUtf8(b.text));
    EXPECT_EQ(button->geometry(), DialogRect(b.box.x(), b.box.y(), b.box.width(), b.box.height())) << b.text;
  }

  auto* timeLabel = qobject_cast<QLabel*>(dialog->GetDlgItem(IDC_TIME_LABEL));
  ASSERT_NE(timeLabel, nullptr);
  EXPECT_EQ(timeLabel->text(), "00:00:00.000");
  EXPECT_EQ(timeLabel->pos(), DialogRect(256, 18, 44, 8).topLeft());

  QStringList labels;
  for (const QLabel* label : dialog->findChildren<QLabel*>()) labels << label->text();
  EXPECT_TRUE(labels.contains(" V1.0.0.5"));

  QStringList groups;
  for (const QGroupBox* group : dialog->findChildren<QGroupBox*>()) groups << group->title();
  // The group boxes lie beneath the controls they surround: a press on a button reaches it.
  // (This layout's window is narrower than the template: at the template's size every button
  // is inside it.)
  dialog->resize(DialogRect(0, 0, 467, 227).size());
  for (const auto& b : buttons) {
    QWidget* button = dialog->GetDlgItem(b.id);
    EXPECT_EQ(dialog->childAt(button->geometry().center()), button) << b.text;
  }
  groups.sort();
  QStringList expectedGroups{QString::fromUtf8("料筐"), QString::fromUtf8("输送线"), QString::fromUtf8("计时")};
  expectedGroups.sort();
  EXPECT_EQ(groups, expectedGroups);

  // Tab goes through the buttons in template order and comes round again.
  const int tabOrder[] = {IDC_INIT, IDC_ADD, IDC_ALL_ON, IDC_ALL_OFF, IDC_TIMER, IDC_INIT};
  for (size_t i = 0; i + 1 < std::size(tabOrder); ++i) {
    QWidget* next = dialog->GetDlgItem(tabOrder[i])->nextInFocusChain();
    while (!(next->focusPolicy() & Qt::TabFocus)) next = next->nextInFocusChain();
    EXPECT_EQ(next, dialog->GetDlgItem(tabOrder[i + 1])) << "after " << tabOrder[i];
  }

  // The first focus is on the reset button, and the window carries the program icon.
  dialog->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(dialog.get()));
  EXPECT_EQ(QApplication::focusWidget(), dialog->GetDlgItem(IDC_INIT));
  EXPECT_FALSE(dialog->windowIcon().isNull());
  EXPECT_EQ(dialog->windowIcon().pixmap(128, 128).size(), QSize(128, 128));
}

// A good file: the scene loaded, the window sized, and the refresh pump started.
TEST_F(InitDialogTest, GoodFileLoadsSceneSizesWindowStartsPump) {
  config.Write(ConfigText(kWindow, kLines, kBaskets));
  const auto dialog = Open();

  EXPECT_TRUE(recorder.messages.empty());
  EXPECT_EQ(dialog->windowTitle(), QString::fromUtf8("测试布局"));
  EXPECT_TRUE(WaitUntil([&] { return dialog->frameGeometry().size() == QSize(515, 350); }))
      << dialog->frameGeometry().width() << " x " << dialog->frameGeometry().height();
  EXPECT_EQ(LineCount(), 2u);
  EXPECT_EQ(BasketCount(), 2u);
  EXPECT_TRUE(test::FramesKeepComing(clock));
}

struct FailedReading {
  const char* name;
  const char* content;  // null: no file
  const char* message;
};

void PrintTo(const FailedReading& reading, std::ostream* out) { *out << reading.name; }

class FailedReadingTest : public InitDialogTest,
                          public ::testing::WithParamInterface<FailedReading> {};

// A missing file, a malformed one, and a window section whose value has the wrong type all
// end the initialisation with one message, before anything is loaded.
TEST_P(FailedReadingTest, OneMessageTemplateWindowEmptyDrawingNoPump) {
  const auto [name, content, message] = GetParam();
  (void)name;
  if (content != nullptr) config.Write(content);
  const auto dialog = Open();

  ASSERT_EQ(recorder.messages.size(), 1u);
  EXPECT_EQ(recorder.messages[0], QString::fromUtf8(message));
  EXPECT_EQ(dialog->windowTitle(), QString::fromUtf8(kTemplateCaption));
  EXPECT_EQ(dialog->size(), DialogRect(0, 0, 467, 227).size());
  EXPECT_EQ(LineCount(), 0u);
  EXPECT_EQ(BasketCount(), 0u);
  EXPECT_FALSE(test::FramesKeepComing(clock));

  // A repaint draws the empty white drawing at (30, 80), and each repaint asks for a frame.
  const int before = clock.tickReadings;
  const QImage picture = dialog->grab().toImage();
  EXPECT_TRUE(WaitUntil([&] { return clock.tickReadings > before; }));
  EXPECT_EQ(picture.pixelColor(30, 80), QColor(Qt::white));
  EXPECT_EQ(picture.pixelColor(699, 339), QColor(Qt::white));
  EXPECT_NE(picture.pixelColor(29, 80), QColor(Qt::white));
  EXPECT_NE(picture.pixelColor(30, 79), QColor(Qt::white));
}

INSTANTIATE_TEST_SUITE_P(
    Files, FailedReadingTest,
    ::testing::Values(FailedReading{"Missing", nullptr, "缺少config.json文件。"},
                      FailedReading{"Malformed", R"({ "window": { "name": "x", )", "config.json文件错误"},
                      FailedReading{"WrongType", R"({ "window": { "name": "x", "margin": {"x": "wide", "y": 150} } })",
                                    "config.json文件错误"}),
    [](const ::testing::TestParamInfo<FailedReading>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kelo
