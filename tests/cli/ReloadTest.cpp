// `kelo --watch`: the window reads the whole layout again when its file is saved, whether the
// editor writes the file in place or renames a new one over it; a file with errors leaves the
// scene as it was, with its diagnostics printed and no message box.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>

#include "app/KeloDlg.h"
#include "core/SimulationCore.h"
#include "core/SteppedClock.h"
#include "tests/cli/WindowTestSupport.h"

namespace kelo {
namespace {

using namespace std::chrono_literals;
using test::LayoutText;
using test::TempDir;
using test::WaitUntil;

// Each version differs in its caption, its number of lines and where its basket starts, so a
// reload that read only a part of the file shows.
std::string Version(const std::string& caption, int lineCount) {
  std::vector<test::LineSpec> lines;
  for (int i = 0; i < lineCount; ++i) lines.push_back({"line" + std::to_string(i), 0.5, 0.5 + i, 4, 0.5 + i, 1.0});
  return LayoutText(5, 4, lines, {{0.5 + 0.25 * lineCount, 0.5, 0.4, 1}}, caption);
}

class ReloadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::WriteFile(layout, Version("first", 1));
    dialog = std::make_unique<CKeloDlg>(core, layout, recorder.Sink());
    dialog->WatchLayout();
    ASSERT_EQ(Caption(), "first");
  }

  std::string Caption() const {
    return core.Inspect([](const Scene& scene) { return scene.view.title; });
  }

  // Waits, with the event loop running, until the scene is the version with this caption,
  // then checks that all of it was read.
  void ExpectReloaded(const std::string& caption, int lineCount) {
    EXPECT_TRUE(WaitUntil([&] { return Caption() == caption; }, 2s)) << "still " << Caption();
    const Scene scene = core.Snapshot();
    EXPECT_EQ(scene.lines.size(), static_cast<size_t>(lineCount));
    ASSERT_EQ(scene.baskets.size(), 1u);
    EXPECT_EQ(scene.baskets[0].position.x, 0.5 + 0.25 * lineCount);
    EXPECT_EQ(dialog->windowTitle().toStdString(), caption);
  }

  // Saves as editors that write a new file and rename it over the old one do.
  void SaveByRename(const std::string& text) const {
    const std::filesystem::path fresh = directory / ".layout.json.swp";
    test::WriteFile(fresh, text);
    std::filesystem::rename(fresh, layout);
  }

  TempDir directory;
  const std::filesystem::path layout = directory / "layout.json";
  SteppedClock clock;  // stands still: the window's frames move nothing
  SimulationCore core{clock};
  test::MessageRecorder recorder;
  std::unique_ptr<CKeloDlg> dialog;
};

TEST_F(ReloadTest, SavedInPlaceOrByRenameTheWholeLayoutIsReadAgain) {
  test::WriteFile(layout, Version("second", 2));
  ExpectReloaded("second", 2);
  SaveByRename(Version("third", 3));
  ExpectReloaded("third", 3);
  // The file watched before the rename is gone; the new one is watched from now on.
  test::WriteFile(layout, Version("fourth", 1));
  ExpectReloaded("fourth", 1);
  SaveByRename(Version("fifth", 2));
  ExpectReloaded("fifth", 2);
  EXPECT_TRUE(recorder.messages.empty());
}

TEST_F(ReloadTest, AFileWithErrorsLeavesTheSceneAndShowsNoMessage) {
  test::WriteFile(layout, Version("second", 2));
  ExpectReloaded("second", 2);
  const Scene before = core.Snapshot();

  const test::StderrCapture printed(directory / "stderr.txt");
  const std::string broken = Version("broken", 3).substr(0, 200);  // saved half-way
  const std::string diagnostic = layout.string() + ":";
  const struct {
    const char* what;
    std::function<void()> save;
  } cases[] = {
      {"written in place", [&] { test::WriteFile(layout, broken); }},
      {"renamed over it", [&] { SaveByRename(broken + " "); }},
      {"with a value of the wrong type",
       [&] { test::WriteFile(layout, R"({ "window": { "name": "typo", "area": {"x": "5"} } })"); }},
      {"removed", [&] { std::filesystem::remove(layout); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const size_t printedBefore = printed.Text().size();
    c.save();
    // The reload happened when its diagnostics are printed, "FILE:LINE:COL: error: ...".
    EXPECT_TRUE(WaitUntil(
        [&] {
          const std::string text = printed.Text().substr(printedBefore);
          return text.find(diagnostic) != std::string::npos && text.find(": error: ") != std::string::npos;
        },
        2s))
        << printed.Text();
    test::RunEventsFor(200ms);  // and nothing else follows
    EXPECT_EQ(core.Snapshot(), before);
    EXPECT_EQ(dialog->windowTitle().toStdString(), "second");
    EXPECT_TRUE(recorder.messages.empty()) << recorder.messages.front().toStdString();
  }

  // Fixed again, it is read again.
  test::WriteFile(layout, Version("fixed", 3));
  ExpectReloaded("fixed", 3);
  EXPECT_TRUE(recorder.messages.empty());
}

}  // namespace
}  // namespace kelo
