#pragma once

// Helpers of the tests that put the window beside the command line: those of the window's own
// tests (waiting with the event loop running, a recorder of its messages), and standard error
// captured to a file.

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QString>

#include "app/MessageBox.h"
#include "tests/app/AppTestSupport.h"
#include "tests/cli/CliTestSupport.h"

namespace kelo::test {

// While it lives, everything written to standard error goes to a file, which Text() reads.
class StderrCapture {
 public:
  explicit StderrCapture(const std::filesystem::path& file) : file_(file) {
    std::fflush(stderr);
    saved_ = ::dup(STDERR_FILENO);
    const int descriptor = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(descriptor, STDERR_FILENO);
    ::close(descriptor);
  }
  ~StderrCapture() {
    std::fflush(stderr);
    ::dup2(saved_, STDERR_FILENO);
    ::close(saved_);
  }
  StderrCapture(const StderrCapture&) = delete;
  StderrCapture& operator=(const StderrCapture&) = delete;

  std::string Text() const {
    std::fflush(stderr);
    return ReadFile(file_);
  }

 private:
  std::filesystem::path file_;
  int saved_ = -1;
};

}  // namespace kelo::test
