// The About box and the ways to it, the message box, and the application's start and end.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <QContextMenuEvent>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "app/AboutDlg.h"
#include "app/KeloApp.h"
#include "app/KeloDlg.h"
#include "app/MessageBox.h"
#include "app/Resource.h"
#include "tests/app/AppTestSupport.h"
#include "tests/support/SceneComparison.h"

namespace kelo {
namespace {

using namespace std::chrono_literals;
using test::ConfigText;
using test::FakeClock;
using test::MessageRecorder;
using test::TempConfig;
using test::WaitUntil;

const std::string kConfig = ConfigText(
    R"({ "name": "about", "margin": {"x": 80, "y": 150}, "position": {"x": 30, "y": 80},
         "area": {"x": 3.0, "y": 2.0} })",
    R"({ "name": "L", "position": {"x": 0.5, "y": 0.5}, "size": {"x": 2.0, "y": 0.5},
         "start": {"x": 0, "y": 0.25}, "end": {"x": 2.0, "y": 0.25}, "static": true, "frame": true })",
    "");

// Runs action on the modal window that opens next (once the event loop has opened it), then
// closes that window if the action left it open. Returns how many modal windows it saw.
class ModalWatcher {
 public:
  explicit ModalWatcher(std::function<void(QWidget*)> action) : action_(std::move(action)) { Arm(); }

  int seen = 0;

 private:
  void Arm() {
    QTimer::singleShot(10ms, [this] {
      QWidget* modal = QApplication::activeModalWidget();
      if (modal == nullptr) {
        if (++idle_ < 100) Arm();  // give up after about a second
        return;
      }
      ++seen;
      action_(modal);
      if (modal->isVisible()) modal->close();
    });
  }

  std::function<void(QWidget*)> action_;
  int idle_ = 0;
};

class AboutTest : public ::testing::Test {
 protected:
  void SetUp() override {
    config.Write(kConfig);
    dialog = std::make_unique<CKeloDlg>(core, config.Path(), recorder.Sink());
    dialog->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog.get()));
  }

  FakeClock clock;
  SimulationCore core{clock};
  Scene& scene = core.SceneUnlocked();
  TempConfig config;
  MessageRecorder recorder;
  std::unique_ptr<CKeloDlg> dialog;
};

TEST_F(AboutTest, TheAboutCommandOpensTheAboutBoxNoOtherDoes) {
  bool isAbout = false;
  ModalWatcher watcher([&](QWidget* modal) { isAbout = qobject_cast<CAboutDlg*>(modal) != nullptr; });
  dialog->OnSysCommand(IDM_ABOUTBOX);
  EXPECT_EQ(watcher.seen, 1);
  EXPECT_TRUE(isAbout);
  // Commands the window has no entry for open nothing: a box that opens all the same is
  // closed again, and counted.
  int opened = 0;
  QTimer closer;
  closer.setInterval(20ms);
  QObject::connect(&closer, &QTimer::timeout, [&opened] {
    if (QWidget* modal = QApplication::activeModalWidget()) {
      ++opened;
      modal->close();
    }
  });
  closer.start();
  for (const unsigned id : {0x0000u, 0x0011u, 0x001Fu, 0x0020u, 0xF000u, 0xF180u}) {
    const int before = opened;
    dialog->OnSysCommand(id);
    EXPECT_EQ(opened, before) << std::hex << id;
  }
  EXPECT_TRUE(dialog->isVisible());
}

TEST_F(AboutTest, AboutBoxShowsIconTextAndOkAndClosesEveryWay) {
  const std::function<void(QWidget*)> closers[] = {
      [](QWidget* about) {
        auto* ok = about->findChild<QPushButton*>("IDOK");
        ASSERT_NE(ok, nullptr);
        QTest::mouseClick(ok, Qt::LeftButton);
      },
      [](QWidget* about) { QTest::keyClick(about, Qt::Key_Escape); },
      [](QWidget* about) { about->close(); },  // its close button
  };
  for (const auto& closeIt : closers) {
    bool closed = false;
    ModalWatcher watcher([&](QWidget* about) {
      EXPECT_EQ(about->windowTitle(), QString::fromUtf8("关于 Kelo"));
      QStringList texts;
      for (const QLabel* label : about->findChildren<QLabel*>()) {
        if (!label->text().isEmpty()) texts << label->text();
      }
      EXPECT_EQ(texts, QStringList{QString::fromUtf8("Kelo，1.0 版")});
      const auto* icon = about->findChild<QLabel*>("IDR_MAINFRAME");
      ASSERT_NE(icon, nullptr);
      EXPECT_FALSE(icon->pixmap().isNull());
      const auto* ok = about->findChild<QPushButton*>("IDOK");
      ASSERT_NE(ok, nullptr);
      EXPECT_EQ(ok->text(), QString::fromUtf8("确定"));
      EXPECT_TRUE(ok->isDefault());
      closeIt(about);
      closed = !about->isVisible();
    });
    dialog->OnSysCommand(IDM_ABOUTBOX);
    EXPECT_EQ(watcher.seen, 1);
    EXPECT_TRUE(closed);
  }
}

TEST_F(AboutTest, ContextMenuEntryOpensTheAboutBox) {
  QString entry;
  bool aboutOpened = false;
  std::unique_ptr<ModalWatcher> aboutWatcher;
  QTimer::singleShot(20ms, [&] {
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    ASSERT_NE(menu, nullptr);
    ASSERT_EQ(menu->actions().size(), 1);
    entry = menu->actions()[0]->text();
    aboutWatcher = std::make_unique<ModalWatcher>(
        [&](QWidget* modal) { aboutOpened = qobject_cast<CAboutDlg*>(modal) != nullptr; });
    menu->setActiveAction(menu->actions()[0]);
    QTest::keyClick(menu, Qt::Key_Return);
  });
  // The Menu key and the right button both ask for the context menu this way.
  QContextMenuEvent request(QContextMenuEvent::Keyboard, QPoint(100, 100), dialog->mapToGlobal(QPoint(100, 100)));
  QApplication::sendEvent(dialog.get(), &request);
  EXPECT_EQ(entry, QString::fromUtf8("关于 Kelo(&A)..."));
  EXPECT_TRUE(aboutOpened);
}

// While the About box is open the scene keeps moving; closing the main window under it
// stops its frames without harm.
TEST_F(AboutTest, RefreshGoesOnUnderTheAboutBoxAndClosingUnderItIsSafe) {
  int framesWhileOpen = 0;
  ModalWatcher watcher([&](QWidget*) {
    const int before = clock.tickReadings;
    test::RunEventsFor(150ms);
    framesWhileOpen = clock.tickReadings - before;
    dialog->reject();
  });
  dialog->OnSysCommand(IDM_ABOUTBOX);
  EXPECT_EQ(watcher.seen, 1);
  EXPECT_GE(framesWhileOpen, 3);
  EXPECT_FALSE(dialog->isVisible());
  const int readings = clock.tickReadings;  // no frame once the window is closed
  test::RunEventsFor(100ms);
  EXPECT_EQ(clock.tickReadings, readings);
}

TEST(MessageBoxTest, WarningWithOneOkTitledWithTheExecutableName) {
  EXPECT_EQ(ApplicationName(), "app_tests");
  bool checked = false;
  ModalWatcher watcher([&](QWidget* modal) {
    auto* box = qobject_cast<QMessageBox*>(modal);
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->windowTitle(), "app_tests");
    EXPECT_EQ(box->text(), QString::fromUtf8("缺少config.json文件。"));
    EXPECT_EQ(box->icon(), QMessageBox::Warning);
    EXPECT_EQ(box->standardButtons(), QMessageBox::Ok);
    QTest::mouseClick(box->button(QMessageBox::Ok), Qt::LeftButton);
    checked = true;
  });
  ShowWarningMessage(nullptr, QString::fromUtf8("缺少config.json文件。"));
  EXPECT_EQ(watcher.seen, 1);
  EXPECT_TRUE(checked);
}

TEST(KeloAppTest, RunsTheMainWindowUntilItCloses) {
  TempConfig config;
  config.Write(kConfig);
  FakeClock clock;
  MessageRecorder recorder;
  SimulationCore core(clock);
  CKeloApp app(core, config.Path(), recorder.Sink());

  QString caption;
  size_t lines = 0;
  ModalWatcher watcher([&](QWidget* modal) {
    auto* dialog = qobject_cast<CKeloDlg*>(modal);
    ASSERT_NE(dialog, nullptr);
    caption = dialog->windowTitle();
    lines = core.Inspect([](const Scene& scene) { return scene.lines.size(); });
    QTest::keyClick(dialog, Qt::Key_Escape);
  });
  app.InitInstance();
  EXPECT_EQ(watcher.seen, 1);
  EXPECT_EQ(caption, "about");
  EXPECT_EQ(lines, 1u);
  EXPECT_TRUE(recorder.messages.empty());
  // No frame outlives the window: the clock is read no more.
  const int readings = clock.tickReadings;
  test::RunEventsFor(std::chrono::milliseconds(50));
  EXPECT_EQ(clock.tickReadings, readings);
  EXPECT_FALSE(QApplication::windowIcon().isNull());
}

// --watch: the window reads its layout again on every save, also when the first reading
// failed and the file was saved while the start-up's message box was open.
const std::string kWatchedConfig = ConfigText(
    R"({ "name": "watched", "area": {"x": 3.0, "y": 2.0} })",
    R"({ "name": "L", "position": {"x": 0.5, "y": 0.5}, "size": {"x": 2.0, "y": 0.5},
         "start": {"x": 0, "y": 0.25}, "end": {"x": 2.0, "y": 0.25}, "static": true, "frame": true })",
    R"({ "position": {"x": 1.0, "y": 0.75}, "size": 0.4, "id": 7 })");

// What a window shows once it has drawn a few frames after its layout came with caption.
struct ShownWindow {
  QString caption;
  Scene scene;
  bool animated = false;  // frames kept coming
};

// Runs app until its window has taken the layout with caption and drawn frames since, then
// closes it. whileOpen runs first, once the window is open (a save the user makes then).
ShownWindow RunUntilShown(CKeloApp& app, const SimulationCore& core, const FakeClock& clock,
                          const std::string& caption, const std::function<void()>& whileOpen = {}) {
  ShownWindow shown;
  ModalWatcher watcher([&](QWidget* modal) {
    auto* dialog = qobject_cast<CKeloDlg*>(modal);
    ASSERT_NE(dialog, nullptr);
    if (whileOpen) whileOpen();
    EXPECT_TRUE(WaitUntil([&] { return dialog->windowTitle().toStdString() == caption; }, 3s))
        << dialog->windowTitle().toStdString();
    // Ticks after the loading, with the clock standing still: every window is then in the
    // same state, however many frames it drew.
    shown.animated = test::FramesKeepComing(clock, 100ms);
    shown.caption = dialog->windowTitle();
    shown.scene = core.Snapshot();
    QTest::keyClick(dialog, Qt::Key_Escape);
  });
  app.InitInstance();
  EXPECT_EQ(watcher.seen, 1);
  return shown;
}

// The window a plain start on a good file shows, to compare a watched one with.
ShownWindow NormalStart(const std::string& text, const std::string& caption) {
  TempConfig config;
  config.Write(text);
  FakeClock clock;
  MessageRecorder recorder;
  SimulationCore core(clock);
  CKeloApp app(core, config.Path(), recorder.Sink());
  ShownWindow shown = RunUntilShown(app, core, clock, caption);
  EXPECT_TRUE(recorder.messages.empty());
  return shown;
}

// A save while the start-up's message box is open is seen once the box is closed: the file as
// it is then is loaded, whole, as a plain start on it would load it.
TEST(KeloAppWatchTest, ASaveWhileTheStartUpMessageIsOpenIsLoadedWhenItCloses) {
  const ShownWindow expected = NormalStart(kWatchedConfig, "watched");
  ASSERT_TRUE(expected.animated);
  ASSERT_EQ(expected.scene.baskets.size(), 1u);

  std::string missingComma = kWatchedConfig;
  missingComma.erase(missingComma.find(", \"frame\""), 1);
  std::string badBasket = kWatchedConfig;
  const std::string goodSize = "\"size\": 0.4";
  badBasket.replace(badBasket.find(goodSize), goodSize.size(), "\"size\": \"0.4\"");
  const struct {
    const char* what;
    std::optional<std::string> atStart;  // none: no file
    bool byRename;                       // the fix renamed over the file, as many editors save
  } cases[] = {
      {"a missing comma, fixed in place", missingComma, false},
      {"a missing comma, fixed by a rename", missingComma, true},
      {"no file yet", std::nullopt, false},
      {"a bad basket under a good view", badBasket, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempConfig config;
    if (c.atStart) config.Write(*c.atStart);
    FakeClock clock;
    MessageRecorder recorder;
    recorder.onMessage = [&] {
      if (!c.byRename) {
        config.Write(kWatchedConfig);
        return;
      }
      const std::filesystem::path fresh = config.Path().parent_path() / ".config.json.swp";
      std::ofstream(fresh, std::ios::binary) << kWatchedConfig;
      std::filesystem::rename(fresh, config.Path());
    };
    SimulationCore core(clock);
    CKeloApp app(core, config.Path(), recorder.Sink(), CKeloApp::Reload::kOnSave);
    const ShownWindow shown = RunUntilShown(app, core, clock, "watched");
    EXPECT_EQ(recorder.messages.size(), 1u);
    EXPECT_EQ(shown.caption, expected.caption);
    EXPECT_TRUE(shown.animated);
    test::ExpectSameScene(expected.scene, shown.scene);
  }
}

// A file still broken when the box closes is not read again until it is saved; the save that
// fixes it loads it, and the window then moves as after a plain start.
TEST(KeloAppWatchTest, AFileBrokenAtStartIsLoadedByTheSaveThatFixesIt) {
  const ShownWindow expected = NormalStart(kWatchedConfig, "watched");
  TempConfig config;
  config.Write(kWatchedConfig.substr(0, kWatchedConfig.size() / 2));
  FakeClock clock;
  MessageRecorder recorder;
  SimulationCore core(clock);
  CKeloApp app(core, config.Path(), recorder.Sink(), CKeloApp::Reload::kOnSave);
  const ShownWindow shown = RunUntilShown(app, core, clock, "watched", [&] {
    test::RunEventsFor(300ms);  // longer than a save takes to be read
    EXPECT_TRUE(core.Snapshot().lines.empty());
    config.Write(kWatchedConfig);
  });
  EXPECT_EQ(recorder.messages.size(), 1u);
  EXPECT_TRUE(shown.animated);
  test::ExpectSameScene(expected.scene, shown.scene);
}

// Qt's own button texts come in Chinese, like every other text: the start-up loads Qt's
// translations, so a real message box says "确定" where Qt alone would say "OK".
TEST(KeloAppTest, StandardButtonsReadChinese) {
  TempConfig config;  // no config.json: the start shows a message box
  FakeClock clock;
  SimulationCore core(clock);
  CKeloApp app(core, config.Path(), ShowWarningMessage);

  QString okText;
  bool sawMainWindow = false;
  std::unique_ptr<ModalWatcher> mainWindowWatcher;
  ModalWatcher messageWatcher([&](QWidget* modal) {
    auto* box = qobject_cast<QMessageBox*>(modal);
    ASSERT_NE(box, nullptr);
    ASSERT_NE(box->button(QMessageBox::Ok), nullptr);
    okText = box->button(QMessageBox::Ok)->text();
    mainWindowWatcher = std::make_unique<ModalWatcher>([&](QWidget* window) {
      sawMainWindow = qobject_cast<CKeloDlg*>(window) != nullptr;
      QTest::keyClick(window, Qt::Key_Escape);
    });
    QTest::mouseClick(box->button(QMessageBox::Ok), Qt::LeftButton);
  });
  app.InitInstance();
  EXPECT_EQ(messageWatcher.seen, 1);
  EXPECT_EQ(okText, QString::fromUtf8("确定"));
  EXPECT_TRUE(sawMainWindow);

  // The same for a box of the standard buttons made anywhere later in the program.
  QMessageBox later(QMessageBox::Warning, "t", "x", QMessageBox::Ok | QMessageBox::Cancel);
  EXPECT_EQ(later.button(QMessageBox::Ok)->text(), QString::fromUtf8("确定"));
  EXPECT_EQ(later.button(QMessageBox::Cancel)->text(), QString::fromUtf8("取消"));
}

}  // namespace
}  // namespace kelo
