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
    inPlace_ = true;
    file_ = stdout;
    return true;
  }
  std::error_code ignored;
  const std::filesystem::file_status status = std::filesystem::status(target_, ignored);
  if (std::filesystem::is_directory(status)) {
    error_ = "cannot write " + target_.string() + ": " + SystemError(EISDIR);
    return false;
  }
  if (std::filesystem::exists(status) && !std::filesystem::is_regular_file(status)) return OpenInPlace();

  destination_ = target_;
  if (std::filesystem::is_symlink(std::filesystem::symlink_status(target_, ignored))) {
    std::error_code error;
    const std::filesystem::path resolved = std::filesystem::canonical(target_, error);
    if (!error) destination_ = resolved;  // a dangling link is replaced itself
  }
  // Beside the file it replaces, so the rename stays on one file system and replaces it in one
  // step.
  const std::filesystem::path directory = destination_.has_parent_path() ? destination_.parent_path() : ".";
  std::string pattern = (directory / ("." + destination_.filename().string() + ".XXXXXX")).string();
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

bool OutputFile::OpenInPlace() {
  inPlace_ = true;
  file_ = std::fopen(target_.c_str(), "wb");
  if (file_ == nullptr) {
    error_ = "cannot write " + target_.string() + ": " + SystemError(errno);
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
  if (inPlace_) return CommitInPlace();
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
  std::filesystem::rename(temporary_, destination_, error);
  if (error) {
    error_ = "cannot write " + target_.string() + ": " + error.message();
    Discard();
    return false;
  }
  temporary_.clear();
  return true;
}

bool OutputFile::CommitInPlace() {
  std::FILE* const file = std::exchange(file_, nullptr);
  const bool flushed = std::fflush(file) == 0;
  const int flushError = errno;
  const bool closed = toStandardOutput_ || std::fclose(file) == 0;
  if (failed_ || !flushed || !closed) {
    const std::string where = toStandardOutput_ ? "to standard output" : target_.string();
    if (error_.empty()) error_ = "cannot write " + where + ": " + SystemError(flushed ? errno : flushError);
    return false;
  }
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
