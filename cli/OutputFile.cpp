#include "cli/OutputFile.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <system_error>
#include <utility>

namespace kelo {

namespace {

std::string SystemError(int error) { return std::strerror(error); }

}  // namespace

OutputFile::OutputFile(std::filesystem::path target) : target_(std::move(target)) {}

OutputFile::~OutputFile() { Discard(); }

bool OutputFile::Open() {
  if (target_ == "-") {
    toStandardOutput_ = true;
    file_ = stdout;
    return true;
  }
  // Beside the target, so the rename stays on one file system and replaces it in one step.
  const std::filesystem::path directory = target_.has_parent_path() ? target_.parent_path() : ".";
  std::string pattern = (directory / ("." + target_.filename().string() + ".XXXXXX")).string();
  const int descriptor = ::mkstemp(pattern.data());
  if (descriptor < 0) {
    error_ = "cannot write " + target_.string() + ": " + SystemError(errno);
    return false;
  }
  temporary_ = pattern;
  file_ = ::fdopen(descriptor, "wb");
  if (file_ == nullptr) {
    error_ = "cannot write " + target_.string() + ": " + SystemError(errno);
    ::close(descriptor);
    Discard();
    return false;
  }
  return true;
}

void OutputFile::Write(std::string_view text) {
  if (file_ == nullptr || failed_ || text.empty()) return;
  if (std::fwrite(text.data(), 1, text.size(), file_) != text.size()) {
    failed_ = true;
    error_ = "cannot write " + target_.string() + ": " + SystemError(errno);
  }
}

bool OutputFile::Commit() {
  if (file_ == nullptr) return false;
  if (toStandardOutput_) {
    file_ = nullptr;
    if (std::fflush(stdout) != 0 || failed_) {
      if (error_.empty()) error_ = "cannot write to standard output: " + SystemError(errno);
      return false;
    }
    return true;
  }
  const bool flushed = !failed_ && std::fflush(file_) == 0 && ::fsync(::fileno(file_)) == 0;
  const int flushError = errno;
  const bool closed = std::fclose(file_) == 0;
  file_ = nullptr;
  if (!flushed || !closed) {
    if (error_.empty()) error_ = "cannot write " + target_.string() + ": " + SystemError(flushError);
    Discard();
    return false;
  }
  // Made with mode 0600 by mkstemp; an output is as readable as any file the user makes.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  ::chmod(temporary_.c_str(), 0666 & ~mask);
  std::error_code error;
  std::filesystem::rename(temporary_, target_, error);
  if (error) {
    error_ = "cannot write " + target_.string() + ": " + error.message();
    Discard();
    return false;
  }
  temporary_.clear();
  return true;
}

void OutputFile::Discard() {
  if (file_ != nullptr && !toStandardOutput_) std::fclose(file_);
  file_ = nullptr;
  if (!temporary_.empty()) {
    std::error_code ignored;
    std::filesystem::remove(temporary_, ignored);
    temporary_.clear();
  }
}

}  // namespace kelo
