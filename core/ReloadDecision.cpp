/*
 * Compares the layout's whole contents, not its timestamps, with the bytes kept from the last
 * read.
 */
#include "core/ReloadDecision.h"

#include <utility>

#include "platform/Platform.h"

namespace kelo {

namespace {

std::optional<std::string> ReadLayoutBytes(const std::filesystem::path& layout) {
  std::string bytes;
  if (ReadRegularFile(layout, bytes) != FileReadResult::kRead) return std::nullopt;
  return bytes;
}

}  // namespace

ReloadDecision::ReloadDecision(std::filesystem::path layout)
    : layout_(std::move(layout)), bytesRead_(ReadLayoutBytes(layout_)) {}

bool ReloadDecision::FileChanged() {
  std::optional<std::string> bytes = ReadLayoutBytes(layout_);
  // Two empty optionals compare equal, so a file that stays unreadable reports a change at most
  // once.
  if (bytes == bytesRead_) return false;
  bytesRead_ = std::move(bytes);
  return true;
}

}  // namespace kelo
