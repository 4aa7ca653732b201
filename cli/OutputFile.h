#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

namespace kelo {

// Where a write to path lands: path itself, or the end of the chain of symbolic links it
// starts, whether or not a file stands there yet. A relative link is read from the directory
// the link stands in. Empty, with error set, for a loop of links or a link that cannot be read.
std::filesystem::path FollowLinks(std::filesystem::path path, std::error_code& error);

// An output of the command line, written whole or not at all: the text goes to a new
// temporary file beside the target, which takes the target's name only at Commit. A file that
// is never committed (an error, an exception) is removed, and the target keeps what it had.
// A symbolic link stays a link: the file at the end of its chain is the one replaced or made,
// and a file that is replaced keeps its mode and, where the user may give it, its group.
//
// The name "-" is standard output, written as it comes. So is a name that leads to something
// other than a regular file or a directory (a pipe, a terminal, /dev/null, the /dev/fd/N of a
// shell's ">(...)"): such a thing cannot be replaced without destroying it, and what was
// written into it cannot be taken back.
class OutputFile {
 public:
  explicit OutputFile(std::filesystem::path target);
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // False, with Error() saying why, when the temporary file cannot be made (or the target
  // opened, when it is written as it comes).
  bool Open();
  // False once anything written has failed to go.
  bool Write(std::string_view text);
  // Moves where the next write goes to offset bytes from the start, for a format that fills
  // in its header at the end. False for an output written as it comes that cannot go back (a
  // pipe), and after a failure.
  bool Seek(int64_t offset);
  bool Seekable() const { return file_ != nullptr && !inPlace_; }
  // Flushes, and renames the temporary file to the target. False, with Error() saying why, when
  // anything written did not reach the disk; the target is then untouched.
  bool Commit();

  const std::string& Error() const { return error_; }
  const std::filesystem::path& Target() const { return target_; }

 private:
  bool OpenInPlace();
  bool CommitInPlace();
  void Discard();

  std::filesystem::path target_;
  std::filesystem::path destination_;  // the file that Commit replaces or makes: target_, or where its links lead
  std::filesystem::path temporary_;
  std::FILE* file_ = nullptr;
  bool inPlace_ = false;           // written as it comes, into the target itself
  bool toStandardOutput_ = false;  // the target is "-"
  bool failed_ = false;
  std::string error_;
};

}  // namespace kelo
