// When a watched layout is read again: only when its bytes differ from those read last, a file
// that cannot be read counting as a version of its own.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "core/ReloadDecision.h"
#include "tests/support/TempDir.h"

namespace kelo {
namespace {

const char* const kFirst = R"({ "window": { "name": "first" } })";
const char* const kSecond = R"({ "window": { "name": "second" } })";

class ReloadDecisionTest : public ::testing::Test {
 protected:
  void Write(const char* text) const { directory.Write("layout.json", text); }

  test::TempDir directory;
  const std::filesystem::path layout = directory.Path() / "layout.json";
};

TEST_F(ReloadDecisionTest, OnlyAChangeOfTheBytesIsANewLayout) {
  Write(kFirst);
  ReloadDecision decision(layout);
  EXPECT_FALSE(decision.FileChanged()) << "nothing saved since the start";

  Write(kFirst);  // saved again unchanged, as an editor's save-all does
  EXPECT_FALSE(decision.FileChanged());

  Write(kSecond);
  EXPECT_TRUE(decision.FileChanged());
  EXPECT_FALSE(decision.FileChanged()) << "the same save seen a second time";

  Write(kFirst);  // back to an earlier version: still a change from the one read last
  EXPECT_TRUE(decision.FileChanged());
}

TEST_F(ReloadDecisionTest, AFileThatCannotBeReadIsAVersionOfItsOwn) {
  Write(kFirst);
  ReloadDecision decision(layout);
  std::filesystem::remove(layout);
  EXPECT_TRUE(decision.FileChanged()) << "removed";
  EXPECT_FALSE(decision.FileChanged()) << "still gone";

  Write(kFirst);  // written back as it was: the scene may have kept another version meanwhile
  EXPECT_TRUE(decision.FileChanged());

  std::filesystem::remove(layout);
  std::filesystem::create_directory(layout);  // unreadable in another way: the same "none"
  EXPECT_TRUE(decision.FileChanged());
  std::filesystem::remove(layout);
  EXPECT_FALSE(decision.FileChanged());
}

TEST_F(ReloadDecisionTest, ALayoutMissingAtTheStartIsNewOnceItIsWritten) {
  ReloadDecision decision(layout);
  EXPECT_FALSE(decision.FileChanged());
  Write("");  // an empty file is read, and differs from no file at all
  EXPECT_TRUE(decision.FileChanged());
  Write(kFirst);
  EXPECT_TRUE(decision.FileChanged());
}

}  // namespace
}  // namespace kelo
