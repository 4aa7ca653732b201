#include "cli/OutputFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <random>
#include <string_view>
#include <system_error>
#include <utility>

namespace kelo {

namespace {

std::string SystemError(int error) { return std::strerror(error); }

// As many links as the system follows in one path before it gives up.
constexpr int kMaxLinksFollowed = 40;

// A new, empty file beside destination with a hidden name of its own, open for writing, made
// with mode (less the umask); -1 with errno set when none can be made.
int CreateTemporary(const std::filesystem::path& destination, mode_t mode, std::filesystem::path& name) {
  constexpr std::string_view kLetters = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  const std::filesystem::path directory = destination.has_parent_path() ? destination.parent_path() : ".";
  std::random_device random;
  std::uniform_int_distribution<size_t> letter(0, kLetters.size() - 1);
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string suffix(6, ' ');
    for (char& c : suffix) c = kLetters[letter(random)];
    name = directory / ("." + destination.filename().string() + "." + suffix);
    const int descriptor = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (descriptor >= 0 || errno != EEXIST) return descriptor;
  }
  errno = EEXIST;
  return -1;
}

// Gives the new file open at descriptor the group and mode of existing, the file it replaces.
void KeepAttributes(int descriptor, const struct stat& existing) {
  // The group first: a change of group clears the set-group-ID bit, which the mode sets again.
  // Only a group the user belongs to can be given; in any other the file takes the user's
  // own, as a file the user writes anew would. The owner stays the writer.
  struct stat made {};
  if (::fstat(descriptor, &made) == 0 && made.st_gid != existing.st_gid) {
    static_cast<void>(::fchown(descriptor, static_cast<uid_t>(-1), existing.st_gid));
  }
  // Fails only where the file system keeps no modes; the temporary file's 0600 is then the
  // safe side.
  static_cast<void>(::fchmod(descriptor, existing.st_mode & 07777));
}

}  // namespace

std::filesystem::path FollowLinks(std::filesystem::path path, std::error_code& error) {
  error.clear();
  for (int followed = 0;; ++followed) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return path;
    if (followed == kMaxLinksFollowed) {
      error = std::make_error_code(std::errc::too_many_symbolic_link_levels);
      return {};
    }
    const std::filesystem::path link = std::filesystem::read_symlink(path, error);
    if (error) return {};
    // A relative link is read from the directory the link stands in.
    path = link.is_absolute() || !path.has_parent_path() ? link : path.parent_path() / link;
  }
}

OutputFile::OutputFile(std::filesystem::path target) : target_(std::move(target)) {}

OutputFile::~OutputFile() { Discard(); }

bool OutputFile::Open() {
  if (target_ == "-") {
    toStandardOutput_ = true;
    inPlace_ = true;
    file_ = stdout;
    return true;
  }
  // What the target is, as the system resolves it: through every link, the special ones of
  // /dev/fd and /proc too.
  struct stat existing {};
  const bool exists = ::stat(target_.c_str(), &existing) == 0;
  if (!exists && errno == ELOOP) {
    error_ = "cannot write " + target_.string() + ": " + SystemError(ELOOP);
    return false;
  }
  if (exists && S_ISDIR(existing.st_mode)) {
    error_ = "cannot write " + target_.string() + ": " + SystemError(EISDIR);
    return false;
  }
  if (exists && !S_ISREG(existing.st_mode)) return OpenInPlace();
  std::error_code error;
  destination_ = exists ? std::filesystem::canonical(target_, error) : FollowLinks(target_, error);
  if (error) {
    error_ = "cannot write " + target_.string() + ": " + error.message();
    return false;
  }

  // Beside the file it replaces, so the rename stays on one file system and replaces it in one
  // step. A new file gets the mode any file the user makes gets; one that replaces a file
  // starts private and then takes that file's group and mode, so the text is never readable
  // by more people than could read the file.
  const int descriptor = CreateTemporary(destination_, exists ? 0600 : 0666, temporary_);
  if (descriptor < 0) {
    error_ = "cannot write " + target_.string() + ": " + SystemError(errno);
    temporary_.clear();
    return false;
  }
  if (exists) KeepAttributes(descriptor, existing);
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

bool OutputFile::Write(std::string_view text) {
  if (file_ == nullptr || failed_) return false;
  if (!text.empty() && std::fwrite(text.data(), 1, text.size(), file_) != text.size()) {
    failed_ = true;
    error_ = "cannot write " + target_.string() + ": " + SystemError(errno);
  }
  return !failed_;
}

bool OutputFile::Seek(int64_t offset) {
  if (!Seekable() || failed_ || offset < 0) return false;
  if (::fseeko(file_, static_cast<off_t>(offset), SEEK_SET) != 0) {
    failed_ = true;
    error_ = "cannot write " + target_.string() + ": " + SystemError(errno);
  }
  return !failed_;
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
