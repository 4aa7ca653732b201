#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace kelo {

// Whether a watched layout file must be loaded again. One save shows up as several change
// notices (an editor writes a temporary file, renames it over the layout, touches its
// attributes), and the other files of the layout's directory send theirs too: only a file whose
// bytes differ from those read last holds a new layout. A file that cannot be read counts as a
// version of its own, so a layout removed and then written back is loaded again.
class ReloadDecision {
 public:
  // Reads the file at once: call it before the first loading reads the file, so that any save
  // after that loading differs from what was read here.
  explicit ReloadDecision(std::filesystem::path layout);

  // Reads the file again: true when it differs from what was read last, which it then
  // replaces. A layout that fails to load was still read: it is not loaded again until the
  // next save changes it.
  bool FileChanged();

 private:
  std::filesystem::path layout_;
  std::optional<std::string> bytesRead_;  // none: the file could not be read
};

}  // namespace kelo
