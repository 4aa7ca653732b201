// Every kind of bad config.json, at start-up and on the reset and add commands: one message
// with the right text, and the scene exactly as it was. Then the files that are hard but good
// (numbers at the limits of a double, code page 936 names with a 0x5C trail byte): no
// message, and no undefined behaviour in loading, ticks, frames or the window's size (the
// sanitizer builds run these too).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include <QPushButton>
#include <QScreen>
#include <QTest>

#include "app/KeloDlg.h"
#include "app/Resource.h"
#include "tests/app/AppTestSupport.h"
#include "tests/app/Watchdog.h"
#include "tests/support/SceneComparison.h"

namespace kelo {
namespace {

using namespace std::chrono_literals;
using test::ConfigText;
using test::FakeClock;
using test::MessageRecorder;
using test::TempConfig;

const char* const kMissing = "缺少config.json文件。";
const char* const kMalformed = "config.json文件错误";
const char* const kTemplateCaption = "输送线料筐运转模拟示例";

const std::string kGoodConfig = ConfigText(
    R"({ "name": "好", "margin": {"x": 80, "y": 150}, "position": {"x": 30, "y": 80},
         "area": {"x": 4.0, "y": 2.0}, "showline": 2 })",
    R"({ "name": "L", "position": {"x": 0.5, "y": 0.5}, "size": {"x": 3.0, "y": 0.5},
         "start": {"x": 0, "y": 0.25}, "end": {"x": 3.0, "y": 0.25}, "static": true, "frame": true,
         "speed": 0.5 })",
    R"({ "position": {"x": 1.0, "y": 0.75, "z": 0}, "size": 0.3, "id": 1 },
       { "position": {"x": 1.5, "y": 0.75, "z": 0}, "size": 0.3, "id": 2 })");

// 100 MiB: a name that never ends. Read, joined, decoded and parsed to its last byte before
// the parser finds the missing quote.
constexpr size_t kHugeFileBytes = size_t{100} << 20;

void WriteHugeFile(const std::filesystem::path& path) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << R"({"window": {"name": ")";
  const std::string block(1 << 20, 'x');
  for (size_t written = 0; written < kHugeFileBytes; written += block.size()) out << block;
  ASSERT_TRUE(out.good());
}

// Whether this process can read a file that nobody may read: root, or anyone with
// CAP_DAC_OVERRIDE, can.
bool PermissionsStopReading(const std::filesystem::path& path) {
  const int descriptor = ::open(path.c_str(), O_RDONLY);
  if (descriptor < 0) return true;
  ::close(descriptor);
  return false;
}

enum class Kind { kContent, kMissing, kDirectory, kUnreadable, kHuge };

// Which readings refuse the file: every reading (start-up and both basket commands), only the
// start-up's reading of "window", or only the reading of "lk" (the commands, and the
// start-up's last step).
enum class Refused { kEveryReading, kWindowSection, kBasketSection };

struct BadFile {
  const char* name;
  Refused refused;
  Kind kind;
  std::string content;  // for kContent; for kUnreadable, what the unreadable file holds
  const char* message;
};

void PrintTo(const BadFile& file, std::ostream* out) { *out << file.name; }

std::vector<BadFile> AllBadFiles() {
  const std::string deep = std::string(5000, '[') + std::string(5000, ']');
  constexpr Refused kEvery = Refused::kEveryReading;
  constexpr Refused kWindow = Refused::kWindowSection;
  constexpr Refused kBaskets = Refused::kBasketSection;
  return {
      {"Missing", kEvery, Kind::kMissing, "", kMissing},
      {"Directory", kEvery, Kind::kDirectory, "", kMalformed},
      {"Unreadable", kEvery, Kind::kUnreadable, kGoodConfig, kMalformed},
      {"Empty", kEvery, Kind::kContent, "", kMalformed},
      {"EmptyLines", kEvery, Kind::kContent, "\n\r\n\n", kMalformed},
      {"CommentsOnly", kEvery, Kind::kContent, "// nothing here\n/* nor here */\n", kMalformed},
      {"Truncated", kEvery, Kind::kContent, kGoodConfig.substr(0, kGoodConfig.size() / 2), kMalformed},
      {"TopLevelArray", kEvery, Kind::kContent, "[" + kGoodConfig + "]", kMalformed},
      {"TopLevelString", kEvery, Kind::kContent, R"("config")", kMalformed},
      {"TopLevelNumber", kEvery, Kind::kContent, "1e308", kMalformed},
      {"DeepNesting", kEvery, Kind::kContent, R"({"window": {}, "lk": )" + deep + "}", kMalformed},
      {"Huge", kEvery, Kind::kHuge, "", kMalformed},
      // A value of the wrong type in "window", which only the start-up reads.
      {"WindowIsANumber", kWindow, Kind::kContent, R"({"window": 5, "lk": [{"size": 1}]})", kMalformed},
      {"NameIsAnObject", kWindow, Kind::kContent, R"({"window": {"name": {}}, "lk": [{"size": 1}]})", kMalformed},
      {"MarginIsText", kWindow, Kind::kContent, R"({"window": {"margin": {"x": "80"}}, "lk": [{"size": 1}]})",
       kMalformed},
      {"AreaIsAnArray", kWindow, Kind::kContent, R"({"window": {"area": {"x": [15]}}, "lk": [{"size": 1}]})",
       kMalformed},
      {"PositionBeyondInt", kWindow, Kind::kContent, R"({"window": {"position": {"y": -1.79e308}}, "lk": [{}]})",
       kMalformed},
      {"ShowlineBeyondInt", kWindow, Kind::kContent,
       R"({"window": {"showline": 1.7976931348623157e308}, "lk": [{}]})", kMalformed},
      // A good (here: absent) "window" but a bad "lk".
      {"LkIsAnObject", kBaskets, Kind::kContent, R"({"lk": {"a": {"size": 1}}})", kMalformed},
      {"LkEntryIsANumber", kBaskets, Kind::kContent, R"({"lk": [5]})", kMalformed},
      {"LkEntryIsAnArray", kBaskets, Kind::kContent, R"({"lk": [[1, 2]]})", kMalformed},
      {"SizeIsText", kBaskets, Kind::kContent, R"({"lk": [{"size": "0.3"}]})", kMalformed},
      {"PositionIsANumber", kBaskets, Kind::kContent, R"({"lk": [{"position": 1}]})", kMalformed},
      {"IdBeyondInt", kBaskets, Kind::kContent, R"({"lk": [{"id": 2147483648}]})", kMalformed},
      {"IdIsAHugeDouble", kBaskets, Kind::kContent, R"({"lk": [{"id": -1.79e308}]})", kMalformed},
  };
}

// The files of the table refused by the given readings.
std::vector<BadFile> BadFiles(std::initializer_list<Refused> refused) {
  std::vector<BadFile> files;
  for (const BadFile& file : AllBadFiles()) {
    if (std::find(refused.begin(), refused.end(), file.refused) != refused.end()) files.push_back(file);
  }
  return files;
}

std::string FileName(const ::testing::TestParamInfo<BadFile>& info) { return info.param.name; }

class BadFileTest : public ::testing::Test {
 protected:
  // Puts the bad file in config.json's place. False when this kind cannot be made here; the
  // reason is then in skipReason.
  bool Make(const BadFile& file) {
    std::error_code ignored;
    std::filesystem::remove_all(config.Path(), ignored);
    switch (file.kind) {
      case Kind::kContent:
        config.Write(file.content);
        return true;
      case Kind::kMissing:
        return true;
      case Kind::kDirectory:
        std::filesystem::create_directory(config.Path());
        return true;
      case Kind::kHuge:
        WriteHugeFile(config.Path());
        return true;
      case Kind::kUnreadable:
        return MakeUnreadable(file.content);
    }
    return false;
  }

  // A file without read permission. Where permissions do not stop this process (root), a
  // regular file whose read fails all the same: /proc/self/mem reads nothing at address 0.
  bool MakeUnreadable(const std::string& content) {
    config.Write(content);
    ::chmod(config.Path().c_str(), 0);
    if (PermissionsStopReading(config.Path())) return true;
    std::filesystem::remove(config.Path());
    if (!std::filesystem::exists("/proc/self/mem")) {
      skipReason = "permissions do not stop this process from reading, and there is no /proc/self/mem";
      return false;
    }
    std::filesystem::create_symlink("/proc/self/mem", config.Path());
    return true;
  }

  void Open() {
    dialog = std::make_unique<CKeloDlg>(core, config.Path(), recorder.Sink());
    dialog->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog.get()));
  }

  void Press(int id) { qobject_cast<QPushButton*>(dialog->GetDlgItem(id))->click(); }

  // Lets the baskets travel, then stops time and lets the frames settle: with the clock
  // standing still a tick changes nothing, so any later change comes from a command.
  void MoveBasketsThenFreeze() {
    for (int i = 0; i < 5; ++i) {
      clock.Advance(300);
      const int readings = clock.tickReadings;
      ASSERT_TRUE(test::WaitUntil([&] { return clock.tickReadings > readings; }));
    }
    const int readings = clock.tickReadings;
    ASSERT_TRUE(test::WaitUntil([&] { return clock.tickReadings > readings + 2; }));
  }

  QString Message(const BadFile& file) { return QString::fromUtf8(file.message); }

  FakeClock clock;
  SimulationCore core{clock};
  Scene& scene = core.SceneUnlocked();
  TempConfig config;
  MessageRecorder recorder;
  std::unique_ptr<CKeloDlg> dialog;
  std::string skipReason;
};

// A file no start-up can use: one message, and nothing loaded.
class RefusedAtStartUp : public BadFileTest, public ::testing::WithParamInterface<BadFile> {};

TEST_P(RefusedAtStartUp, OneMessageAndNothingLoaded) {
  const test::Watchdog watchdog(GetParam().name, 120s);
  if (!Make(GetParam())) GTEST_SKIP() << skipReason;
  Open();
  ASSERT_EQ(recorder.messages.size(), 1u);
  EXPECT_EQ(recorder.messages[0], Message(GetParam()));

  // The view holds the window's defaults and nothing else was loaded.
  const Scene after = core.Snapshot();
  test::ExpectSameView(ViewSettings(), after.view);
  EXPECT_TRUE(after.lines.empty());
  EXPECT_TRUE(after.baskets.empty());
  EXPECT_TRUE(after.lastDrawn.empty());
  EXPECT_EQ(dialog->windowTitle(), QString::fromUtf8(kTemplateCaption));
  EXPECT_FALSE(test::FramesKeepComing(clock)) << "no refresh without a layout";
}

INSTANTIATE_TEST_SUITE_P(Files, RefusedAtStartUp,
                         ::testing::ValuesIn(BadFiles({Refused::kEveryReading, Refused::kWindowSection})), FileName);

// A file the reset and add commands cannot use, put in place while the baskets run: one message
// for each command, and the scene exactly as it was.
class RefusedByCommands : public BadFileTest, public ::testing::WithParamInterface<BadFile> {};

TEST_P(RefusedByCommands, OneMessageEachAndSceneAsItWas) {
  const test::Watchdog watchdog(GetParam().name, 120s);
  config.Write(kGoodConfig);
  Open();
  ASSERT_TRUE(recorder.messages.empty());
  Press(IDC_ALL_ON);  // the stopwatch asks for frames too
  MoveBasketsThenFreeze();
  if (!Make(GetParam())) GTEST_SKIP() << skipReason;

  const Scene before = core.Snapshot();
  ASSERT_EQ(before.baskets.size(), 2u);
  ASSERT_NE(before.baskets[0].position.x, 1.0) << "the baskets should have moved";
  for (const int command : {IDC_INIT, IDC_ADD}) {
    SCOPED_TRACE(command == IDC_INIT ? "reset" : "add");
    const size_t messages = recorder.messages.size();
    Press(command);
    ASSERT_EQ(recorder.messages.size(), messages + 1);
    EXPECT_EQ(recorder.messages.back(), Message(GetParam()));
    test::RunEventsFor(30ms);
    test::ExpectSameScene(before, core.Snapshot());
  }
  Press(IDC_TIMER);  // stopped: the frames that still come are the refresh's
  EXPECT_TRUE(test::FramesKeepComing(clock));
}

INSTANTIATE_TEST_SUITE_P(Files, RefusedByCommands,
                         ::testing::ValuesIn(BadFiles({Refused::kEveryReading, Refused::kBasketSection})), FileName);

// The commands read no "window": the files with a bad one serve them without a message.
class BadWindowSection : public BadFileTest, public ::testing::WithParamInterface<BadFile> {};

TEST_P(BadWindowSection, BasketCommandsDoNotReadIt) {
  config.Write(kGoodConfig);
  Open();
  ASSERT_TRUE(Make(GetParam()));
  Press(IDC_INIT);
  Press(IDC_ADD);
  EXPECT_TRUE(recorder.messages.empty());
  const Scene after = core.Snapshot();
  EXPECT_EQ(after.view.title, "好");
  EXPECT_EQ(after.lastDrawn.size(), after.baskets.size());
  EXPECT_FALSE(after.baskets.empty());
}

INSTANTIATE_TEST_SUITE_P(Files, BadWindowSection, ::testing::ValuesIn(BadFiles({Refused::kWindowSection})),
                         FileName);

// At start-up the view and the lines of a file with a bad "lk" load; the baskets give the one
// message.
class BadBasketSection : public BadFileTest, public ::testing::WithParamInterface<BadFile> {};

TEST_P(BadBasketSection, AtStartUpOneMessageAndNoBaskets) {
  const BadFile& file = GetParam();
  // A good view and line besides the broken baskets.
  config.Write(R"({"window": {"name": "半", "area": {"x": 3, "y": 2}}, "ssx": [{"name": "L"}],)" +
               file.content.substr(1));
  Open();
  ASSERT_EQ(recorder.messages.size(), 1u);
  EXPECT_EQ(recorder.messages[0], Message(file));
  const Scene after = core.Snapshot();
  EXPECT_EQ(after.view.title, "半");
  ASSERT_EQ(after.lines.size(), 1u);
  EXPECT_TRUE(after.baskets.empty());
  EXPECT_TRUE(after.lastDrawn.empty());
  EXPECT_TRUE(test::FramesKeepComing(clock));
}

INSTANTIATE_TEST_SUITE_P(Files, BadBasketSection, ::testing::ValuesIn(BadFiles({Refused::kBasketSection})),
                         FileName);

// ---- Hard but good files ---------------------------------------------------------------------

// Numbers at the very ends of a double in every place the file gives one. Loading takes them
// as they are; ticks, frames and the window's size must not turn them into undefined
// behaviour (a float-to-int conversion out of range, an overflow), which the sanitizer
// builds of this test would report.
const std::string kExtremeConfig = R"({
  "window": {"name": "极值", "margin": {"x": 2147483647, "y": -2147483648},
             "position": {"x": -2147483648, "y": 2147483647},
             "area": {"x": 1.7976931348623157e308, "y": 1e308}, "showline": 2147483647},
  "ssx": [
    {"name": "huge", "position": {"x": -1.79e308, "y": 1e308, "z": 5e-324},
     "size": {"x": 1.7976931348623157e308, "y": -1.7976931348623157e308, "z": 1e308},
     "start": {"x": 1.7976931348623157e308, "y": 0}, "end": {"x": -1.7976931348623157e308, "y": 1e308},
     "pause": {"position": {"x": 5e-324, "y": -5e-324}, "time": 1.7976931348623157e308},
     "static": true, "frame": true, "onlyone": true, "speed": 1.7976931348623157e308,
     "order": -2147483648},
    {"name": "tiny", "position": {"x": 5e-324, "y": 5e-324}, "size": {"x": 5e-324, "y": 5e-324},
     "start": {"x": 0, "y": 0}, "end": {"x": 5e-324, "y": 0}, "pause": {"time": 5e-324},
     "static": true, "frame": true, "speed": -1.79e308},
    {"name": "fast", "position": {"x": 0, "y": 0}, "size": {"x": 1e308, "y": 1e308},
     "start": {"x": 0, "y": 0.5}, "end": {"x": 1e308, "y": 0.5}, "static": true, "frame": true,
     "speed": 1e308}
  ],
  "lk": [
    {"position": {"x": 0, "y": 0.5, "z": 0}, "size": 1.7976931348623157e308, "id": 2147483647},
    {"position": {"x": 1e308, "y": -1e308, "z": -1.79e308}, "size": 1e308, "id": -2147483648},
    {"position": {"x": 5e-324, "y": 5e-324}, "size": 5e-324, "id": 0},
    {"position": {"x": 1, "y": 0.5}, "size": -1.7976931348623157e308, "id": 1}
  ]
})";

TEST_F(BadFileTest, ExtremeDoublesLoadTickDrawAndSizeWindow) {
  const test::Watchdog watchdog("extreme numbers", 120s);
  config.Write(kExtremeConfig);
  Open();
  EXPECT_TRUE(recorder.messages.empty());
  {
    const std::lock_guard<std::mutex> lock(core.SceneLock());
    ASSERT_EQ(scene.lines.size(), 3u);
    ASSERT_EQ(scene.baskets.size(), 4u);
    EXPECT_EQ(scene.view.area.x, 1.7976931348623157e308);
    EXPECT_EQ(scene.view.showLine, 2147483647);
  }
  // The window asks for 2^31 - 1 pixels and more; it gets no more than the desktop holds,
  // and it can still be drawn.
  const QSize desktop = dialog->screen()->virtualSize();
  const QSize decorations = dialog->frameGeometry().size() - dialog->size();
  EXPECT_LE(dialog->frameGeometry().width(), desktop.width() + decorations.width());
  EXPECT_LE(dialog->frameGeometry().height(), desktop.height() + decorations.height());
  EXPECT_GT(dialog->width(), 0);
  EXPECT_GT(dialog->height(), 0);
  const QImage picture = dialog->grab().toImage();
  ASSERT_FALSE(picture.isNull());
  EXPECT_EQ(picture.size(), dialog->size());

  // An area of 1.8e308 scene units gives no frame, so no tick; with a drawable area the
  // extreme lines and baskets go through ticks over the whole range of elapsed times, asked
  // for by the refresh, the stopwatch and repaints, and are drawn.
  {
    const std::lock_guard<std::mutex> lock(core.SceneLock());
    scene.view.area = {3.0, 2.0};
  }
  Press(IDC_ALL_ON);
  for (const uint32_t ms : {0u, 1u, 16u, 1000u, 70000u, 0x7FFFFFFFu, 0xFFFFFFFFu}) {
    clock.tickCountMs += ms;
    clock.processClockMs += static_cast<int32_t>(ms & 0x7FFFFFFF);
    const int readings = clock.tickReadings;
    ASSERT_TRUE(test::WaitUntil([&] { return clock.tickReadings > readings + 1; })) << ms;
    dialog->repaint();
  }
  Press(IDC_ADD);
  Press(IDC_INIT);
  Press(IDC_ALL_OFF);
  EXPECT_TRUE(recorder.messages.empty());
  const std::lock_guard<std::mutex> lock(core.SceneLock());
  EXPECT_EQ(scene.lastDrawn.size(), scene.baskets.size());
}

// Code page 936 names whose second byte is 0x5C, the backslash of ASCII: "乗" is 0x81 0x5C. A
// name ending in it puts 0x5C right before the closing quote, where reading the raw bytes
// would see an escaped quote and no end of the string. Such names load at start-up and on the
// commands.
TEST_F(BadFileTest, Cp936NamesWith5CTrailByteLoad) {
  config.Write(
      "{\"window\": {\"name\": \"\x81\x5C\xB1\xED\x81\x5C\", \"area\": {\"x\": 3, \"y\": 2}},\n"
      " \"ssx\": [{\"name\": \"\x81\x5C\", \"position\": {\"x\": 0.5, \"y\": 0.5}, \"size\": {\"x\": 2, \"y\": 1},"
      " \"start\": {\"x\": 0, \"y\": 0.5}, \"end\": {\"x\": 2, \"y\": 0.5}, \"static\": true, \"frame\": true,"
      " \"speed\": 1}],\n"
      " \"lk\": [{\"position\": {\"x\": 0.6, \"y\": 1.0}, \"size\": 0.2, \"id\": 1}]}\n");
  Open();
  EXPECT_TRUE(recorder.messages.empty());
  EXPECT_EQ(dialog->windowTitle(), QString::fromUtf8("乗表乗"));
  {
    const std::lock_guard<std::mutex> lock(core.SceneLock());
    ASSERT_EQ(scene.lines.size(), 1u);
    EXPECT_EQ(scene.lines[0].name, "乗");
    EXPECT_EQ(scene.baskets.size(), 1u);
  }
  clock.Advance(1000);  // the basket moves on, so the add finds its place free
  const int readings = clock.tickReadings;
  ASSERT_TRUE(test::WaitUntil([&] { return clock.tickReadings > readings; }));
  Press(IDC_ADD);
  {
    const std::lock_guard<std::mutex> lock(core.SceneLock());
    EXPECT_EQ(scene.baskets.size(), 2u);
  }
  Press(IDC_INIT);
  EXPECT_TRUE(recorder.messages.empty());
  const std::lock_guard<std::mutex> lock(core.SceneLock());
  EXPECT_EQ(scene.baskets.size(), 1u);
  EXPECT_EQ(scene.baskets[0].position.x, 0.6);
}

}  // namespace
}  // namespace kelo
