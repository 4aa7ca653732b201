// Outputs written whole or not at all: the target changes only at Commit, and nothing is
// left behind when it never comes.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "cli/OutputFile.h"
#include "tests/cli/CliTestSupport.h"

namespace kelo {
namespace {

using test::ReadFile;
using test::TempDirectory;
using test::WriteFile;

TEST(OutputFileTest, CommitReplacesTheTargetWhole) {
  TempDirectory directory;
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
  TempDirectory directory;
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
  TempDirectory directory;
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
  TempDirectory directory;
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
  TempDirectory directory;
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

// A directory is refused before anything is written, not after a whole run.
TEST(OutputFileTest, ADirectoryIsRefusedAtOpen) {
  TempDirectory directory;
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
