// Outputs written whole or not at all: the target changes only at Commit, and nothing is
// left behind when it never comes.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "cli/OutputFile.h"
#include "tests/cli/CliTestSupport.h"

namespace kelo {
namespace {

using test::ReadFile;
using test::TempDir;
using test::WriteFile;

TEST(OutputFileTest, CommitReplacesTheTargetWhole) {
  TempDir directory;
  const std::filesystem::path target = directory / "report.json";
  WriteFile(target, "the old report, longer than the new one\n");
  {
    OutputFile output(target);
    ASSERT_TRUE(output.Open()) << output.Error();
    output.Write("{\"a\": ");
    output.Write("");
    output.Write("1}\n");
    // Until the commit the target is what it was.
    EXPECT_EQ(ReadFile(target), "the old report, longer than the new one\n");
    ASSERT_TRUE(output.Commit()) << output.Error();
  }
  EXPECT_EQ(ReadFile(target), "{\"a\": 1}\n");
  EXPECT_EQ(directory.Names(), std::vector<std::string>{"report.json"});

  // As readable as any file the user makes: the umask decides, not the temporary file's 0600.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  struct stat info {};
  ASSERT_EQ(::stat(target.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0666 & ~mask);
}

TEST(OutputFileTest, WithoutCommitTheTargetIsUntouchedAndNothingIsLeft) {
  TempDir directory;
  const std::filesystem::path existing = directory / "trace.csv";
  const std::filesystem::path absent = directory / "snapshot.png";
  WriteFile(existing, "time_s,id\n");
  {
    OutputFile keep(existing);
    OutputFile none(absent);
    ASSERT_TRUE(keep.Open());
    ASSERT_TRUE(none.Open());
    keep.Write("half of a new trace");
    none.Write("half of a picture");
    // Both temporary files exist beside their targets while the outputs are open.
    EXPECT_EQ(directory.Names().size(), 3u);
  }  // an error ends the run here, or an exception passes through
  EXPECT_EQ(ReadFile(existing), "time_s,id\n");
  EXPECT_FALSE(std::filesystem::exists(absent));
  EXPECT_EQ(directory.Names(), std::vector<std::string>{"trace.csv"});
}

TEST(OutputFileTest, UnwritablePlacesFailAtOpen) {
  TempDir directory;
  WriteFile(directory / "plain", "a file, not a directory");
  const std::vector<std::filesystem::path> targets = {
      directory / "no such directory" / "report.json",
      directory / "plain" / "report.json",
  };
  for (const std::filesystem::path& target : targets) {
    SCOPED_TRACE(target.string());
    OutputFile output(target);
    EXPECT_FALSE(output.Open());
    EXPECT_NE(output.Error().find(target.string()), std::string::npos) << output.Error();
    output.Write("ignored");
    EXPECT_FALSE(output.Commit());
  }
  EXPECT_EQ(directory.Names(), std::vector<std::string>{"plain"});

  if (::geteuid() != 0) {  // the superuser writes into any directory
    std::filesystem::create_directory(directory / "locked");
    std::filesystem::permissions(directory / "locked", std::filesystem::perms::owner_read |
                                                           std::filesystem::perms::owner_exec);
    OutputFile output(directory / "locked" / "report.json");
    EXPECT_FALSE(output.Open());
    std::filesystem::permissions(directory / "locked", std::filesystem::perms::owner_all);
  }
}

// What the other end of a pipe has received so far; descriptor is open for reading, without
// blocking.
std::string Drain(int descriptor) {
  std::string received;
  char buffer[4096];
  for (ssize_t n; (n = ::read(descriptor, buffer, sizeof buffer)) > 0;) received.append(buffer, static_cast<size_t>(n));
  return received;
}

// A named pipe, or a device such as /dev/null, cannot be replaced by a new file without
// destroying it: what is written goes into it.
TEST(OutputFileTest, APipeIsWrittenIntoNotReplaced) {
  TempDir directory;
  const std::filesystem::path pipe = directory / "pipe";
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  // The reading end first, so that opening the writing end does not wait for a reader.
  const int reader = ::open(pipe.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  {
    OutputFile output(pipe);
    ASSERT_TRUE(output.Open()) << output.Error();
    output.Write("time_s,id\n");
    output.Write("0,1\n");
    EXPECT_TRUE(output.Commit()) << output.Error();
  }
  EXPECT_EQ(Drain(reader), "time_s,id\n0,1\n");
  ::close(reader);
  EXPECT_TRUE(std::filesystem::is_fifo(pipe));
  EXPECT_EQ(directory.Names(), std::vector<std::string>{"pipe"});
}

// A link keeps pointing where it did; the file it points to is replaced whole.
TEST(OutputFileTest, ALinkKeepsItsLinkAndReplacesItsFile) {
  TempDir directory;
  std::filesystem::create_directory(directory / "reports");
  const std::filesystem::path file = directory / "reports" / "latest.json";
  const std::filesystem::path link = directory / "report.json";
  WriteFile(file, "old");
  std::filesystem::create_symlink(std::filesystem::path("reports") / "latest.json", link);
  {
    OutputFile output(link);
    ASSERT_TRUE(output.Open()) << output.Error();
    output.Write("new");
    ASSERT_TRUE(output.Commit()) << output.Error();
  }
  EXPECT_TRUE(std::filesystem::is_symlink(link));
  EXPECT_EQ(ReadFile(file), "new");
  EXPECT_EQ(directory.Names(), (std::vector<std::string>{"report.json", "reports"}));

  // Without a commit, neither changes.
  {
    OutputFile output(link);
    ASSERT_TRUE(output.Open());
    output.Write("half");
  }
  EXPECT_EQ(ReadFile(file), "new");
  EXPECT_EQ(std::filesystem::directory_iterator(directory / "reports")->path().filename(), "latest.json");
}

// Writes text to target through an OutputFile and commits it; the test fails where it fails.
void WriteWhole(const std::filesystem::path& target, const std::string& text) {
  OutputFile output(target);
  ASSERT_TRUE(output.Open()) << output.Error();
  output.Write(text);
  ASSERT_TRUE(output.Commit()) << output.Error();
}

// A link is written through to the end of its chain, where the file is replaced or, for a
// link that leads nowhere yet, made; every link keeps pointing where it did. A relative link
// is read from its own directory, not from the working one.
TEST(OutputFileTest, LinksAreWrittenThroughToTheEndOfTheirChain) {
  const struct {
    const char* what;
    std::vector<std::pair<std::string, std::string>> links;  // name, what it points to
    std::string file;                                         // where the text lands
    bool fileExists;
  } cases[] = {
      {"a link to nothing yet", {{"report.json", "real.json"}}, "real.json", false},
      {"a link into a directory, to nothing yet", {{"report.json", "reports/latest.json"}}, "reports/latest.json", false},
      {"a link to a link to a file", {{"report.json", "middle"}, {"middle", "reports/latest.json"}}, "reports/latest.json",
       true},
      {"a link to a link to nothing yet", {{"report.json", "middle"}, {"middle", "reports/latest.json"}},
       "reports/latest.json", false},
      {"a link in a directory, relative to it", {{"reports/link", "../real.json"}}, "real.json", false},
      {"a link from a directory to a link beside it", {{"reports/link", "next"}, {"reports/next", "../real.json"}},
       "real.json", true},
      {"an absolute link to nothing yet", {{"report.json", "<dir>/reports/latest.json"}}, "reports/latest.json", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir directory;
    std::filesystem::create_directory(directory / "reports");
    for (const auto& [name, pointsTo] : c.links) {
      std::string to = pointsTo;
      if (to.rfind("<dir>", 0) == 0) to.replace(0, 5, directory.Path().string());
      std::filesystem::create_symlink(to, directory / name);
    }
    if (c.fileExists) WriteFile(directory / c.file, "the old report");
    WriteWhole(directory / c.links.front().first, "new");
    EXPECT_EQ(ReadFile(directory / c.file), "new");
    for (const auto& [name, pointsTo] : c.links) {
      EXPECT_TRUE(std::filesystem::is_symlink(directory / name)) << name;
    }
    // No temporary file is left anywhere.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(directory.Path())) {
      EXPECT_NE(entry.path().filename().string().front(), '.') << entry.path();
    }
  }
}

TEST(OutputFileTest, ALoopOfLinksFailsAtOpenAndChangesNothing) {
  TempDir directory;
  std::filesystem::create_symlink("second", directory / "first");
  std::filesystem::create_symlink("first", directory / "second");
  OutputFile output(directory / "first");
  EXPECT_FALSE(output.Open());
  EXPECT_NE(output.Error().find(std::strerror(ELOOP)), std::string::npos) << output.Error();
  EXPECT_FALSE(output.Commit());
  EXPECT_EQ(directory.Names(), (std::vector<std::string>{"first", "second"}));
  EXPECT_TRUE(std::filesystem::is_symlink(directory / "first"));
}

mode_t ModeOf(const std::filesystem::path& path) {
  struct stat info {};
  EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
  return info.st_mode & 07777;
}

// A file that is replaced keeps its mode, whatever the umask says: a report kept private
// stays private, and while it is written the text is no more readable than the file was.
TEST(OutputFileTest, AReplacedFileKeepsItsMode) {
  for (const mode_t mode : {0600, 0640, 0604, 0664, 0755, 0400}) {
    SCOPED_TRACE(std::to_string(mode));
    TempDir directory;
    const std::filesystem::path target = directory / "report.json";
    WriteFile(target, "old");
    std::filesystem::permissions(target, static_cast<std::filesystem::perms>(mode));
    {
      OutputFile output(target);
      ASSERT_TRUE(output.Open()) << output.Error();
      output.Write("new");
      const std::vector<std::string> names = directory.Names();
      ASSERT_EQ(names.size(), 2u);
      const std::string& temporary = names[0] == "report.json" ? names[1] : names[0];
      EXPECT_EQ(ModeOf(directory / temporary) & ~mode, 0u) << temporary;
      ASSERT_TRUE(output.Commit()) << output.Error();
    }
    EXPECT_EQ(ReadFile(target), "new");
    EXPECT_EQ(ModeOf(target), mode);
  }
}

// A group other than the writer's own, that the writer may give: any, for the superuser.
std::optional<gid_t> AnotherGroup() {
  if (::geteuid() == 0) return ::getegid() + 4242;
  std::vector<gid_t> groups(static_cast<size_t>(std::max(::getgroups(0, nullptr), 0)));
  groups.resize(static_cast<size_t>(std::max(::getgroups(static_cast<int>(groups.size()), groups.data()), 0)));
  for (const gid_t group : groups) {
    if (group != ::getegid()) return group;
  }
  return std::nullopt;
}

TEST(OutputFileTest, AReplacedFileKeepsItsGroupWhereTheWriterMayGiveIt) {
  const std::optional<gid_t> group = AnotherGroup();
  if (!group) {
    GTEST_SKIP() << "the user belongs to no second group";
  }
  TempDir directory;
  const std::filesystem::path target = directory / "report.json";
  WriteFile(target, "old");
  ASSERT_EQ(::chown(target.c_str(), static_cast<uid_t>(-1), *group), 0) << std::strerror(errno);
  ASSERT_EQ(::chmod(target.c_str(), 02640), 0);  // set-group-ID, which a change of group clears
  WriteWhole(target, "new");
  struct stat info {};
  ASSERT_EQ(::stat(target.c_str(), &info), 0);
  EXPECT_EQ(info.st_gid, *group);
  EXPECT_EQ(info.st_mode & 07777, 02640u);
  EXPECT_EQ(ReadFile(target), "new");
}

// A file of a group the writer does not belong to is still replaced, its mode kept; the group
// becomes the writer's own, as a file the writer made anew would have. Only the superuser can
// make such a file and then write as someone else.
TEST(OutputFileTest, AGroupTheWriterMayNotGiveIsLeftAndTheWriteGoesOn) {
  if (::geteuid() != 0) {
    GTEST_SKIP() << "needs the superuser to write as another user";
  }
  constexpr uid_t kNobody = 65534;
  constexpr gid_t kNoGroup = 65534;
  TempDir directory;
  std::filesystem::permissions(directory.Path(), std::filesystem::perms::all);
  const std::filesystem::path target = directory / "report.json";
  WriteFile(target, "old");
  ASSERT_EQ(::chown(target.c_str(), kNobody, ::getegid()), 0);
  ASSERT_EQ(::chmod(target.c_str(), 0640), 0);

  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (::setgroups(0, nullptr) != 0 || ::setgid(kNoGroup) != 0 || ::setuid(kNobody) != 0) ::_exit(2);
    OutputFile output(target);
    if (!output.Open()) ::_exit(3);
    output.Write("new");
    ::_exit(output.Commit() ? 0 : 4);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  struct stat info {};
  ASSERT_EQ(::stat(target.c_str(), &info), 0);
  EXPECT_EQ(ReadFile(target), "new");
  EXPECT_EQ(info.st_mode & 07777, 0640u);
  EXPECT_EQ(info.st_uid, kNobody);
  EXPECT_EQ(info.st_gid, kNoGroup);
}

// A directory is refused before anything is written, not after a whole run.
TEST(OutputFileTest, ADirectoryIsRefusedAtOpen) {
  TempDir directory;
  std::filesystem::create_directory(directory / "out");
  OutputFile output(directory / "out");
  EXPECT_FALSE(output.Open());
  EXPECT_NE(output.Error().find(std::strerror(EISDIR)), std::string::npos) << output.Error();
  EXPECT_EQ(directory.Names(), std::vector<std::string>{"out"});
  EXPECT_TRUE(std::filesystem::is_empty(directory / "out"));
}

TEST(OutputFileTest, DashIsStandardOutputAsItComes) {
  testing::internal::CaptureStdout();
  {
    OutputFile output("-");
    ASSERT_TRUE(output.Open());
    output.Write("time_s,id\n");
    output.Write("0,1\n");
    EXPECT_TRUE(output.Commit());
  }
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "time_s,id\n0,1\n");
  EXPECT_FALSE(std::filesystem::exists("-"));
}

}  // namespace
}  // namespace kelo
