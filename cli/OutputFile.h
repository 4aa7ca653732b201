#pragma once

#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>

namespace kelo {

// An output of the command line, written whole or not at all: the text goes to a new
// temporary file beside the target, which takes the target's name only at Commit. A file that
// is never committed (an error, an exception) is removed, and the target keeps what it had.
// A symbolic link stays a link: the file it points to is the one replaced.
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
  void Write(std::string_view text);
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
  std::filesystem::path destination_;  // the file that Commit replaces: target_, or where its link points
  std::filesystem::path temporary_;
  std::FILE* file_ = nullptr;
  bool inPlace_ = false;           // written as it comes, into the target itself
  bool toStandardOutput_ = false;  // the target is "-"
  bool failed_ = false;
  std::string error_;
};

}  // namespace kelo
