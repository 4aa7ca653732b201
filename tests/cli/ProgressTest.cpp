// The progress line of a long run: its text, and when it is shown at all.
#include <gtest/gtest.h>

#include <pty.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string>

#include "cli/Progress.h"

namespace kelo {
namespace {

TEST(ProgressTest, TextSaysHowFarHowFastAndHowLong) {
  const struct {
    double simulated, total, wall;
    const char* text;
  } cases[] = {
      {12.3, 60, 0.5, "kelo: 12.3 of 60.0 s simulated (20%), 25x real time, 0:00:02 left"},
      {30, 60, 1, "kelo: 30.0 of 60.0 s simulated (50%), 30x real time, 0:00:01 left"},
      // Slower than real time: the rest takes longer than it simulates.
      {10, 3600, 20, "kelo: 10.0 of 3600.0 s simulated (0%), 0.5x real time, 1:59:40 left"},
      {9.5, 60, 1, "kelo: 9.5 of 60.0 s simulated (15%), 9.5x real time, 0:00:06 left"},  // a tenth below 10x
      // Rounded down: 100% only when done, and the last second left rounded up.
      {59.99, 60, 1.5, "kelo: 60.0 of 60.0 s simulated (99%), 40x real time, 0:00:01 left"},
      {60, 60, 2, "kelo: 60.0 of 60.0 s simulated (100%), 30x real time, 0:00:00 left"},
      // Hours are not wrapped at a day.
      {1000, 1e9, 1, "kelo: 1000.0 of 1000000000.0 s simulated (0%), 1000x real time, 277:46:39 left"},
      // Nothing simulated yet: no pace, no estimate.
      {0, 60, 1.2, "kelo: 0.0 of 60.0 s simulated (0%)"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FormatProgress(c.simulated, c.total, c.wall), c.text);
  }
}

// The line's stream, read back, and a wall clock the test sets.
class ProgressLineTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_NE(stream_, nullptr); }
  void TearDown() override {
    if (stream_ != nullptr) std::fclose(stream_);
  }

  std::unique_ptr<ProgressLine> Line(int64_t ticks, bool shown) {
    return std::make_unique<ProgressLine>(ticks, shown, stream_, [this] { return now_; });
  }
  std::string Written() {
    std::fflush(stream_);
    std::string text;
    std::rewind(stream_);
    for (int c = std::fgetc(stream_); c != EOF; c = std::fgetc(stream_)) text += static_cast<char>(c);
    return text;
  }

  std::FILE* stream_ = std::tmpfile();
  double now_ = 100.0;  // seconds
};

TEST_F(ProgressLineTest, NothingInTheFirstSecondThenOneLineRewrittenAndWipedAtTheEnd) {
  auto line = Line(6001, true);  // 60 s simulated
  now_ += 0.9;
  line->Update(1001);
  EXPECT_EQ(Written(), "");  // a short run says nothing
  now_ += 0.2;               // 1.1 s
  line->Update(1501);
  EXPECT_EQ(Written(), "\rkelo: 15.0 of 60.0 s simulated (25%), 14x real time, 0:00:04 left\033[K");
  now_ += 0.1;  // too soon to write again
  line->Update(1601);
  EXPECT_EQ(Written().find("16.0"), std::string::npos);
  now_ += 0.2;
  line->Update(2001);
  EXPECT_NE(Written().find("\rkelo: 20.0 of 60.0 s simulated (33%)"), std::string::npos);
  line.reset();
  const std::string text = Written();
  EXPECT_EQ(text.substr(text.size() - 4), "\r\033[K");  // the terminal's line is left empty
}

TEST_F(ProgressLineTest, NotShownSaysNothingAtAll) {
  auto line = Line(6001, false);
  for (int k = 1; k <= 6; ++k) {
    now_ += 1.0;
    line->Update(k * 1000);
  }
  line.reset();
  EXPECT_EQ(Written(), "");
}

// Only a terminal gets the line, and --quiet takes it away there too.
TEST(ProgressShownTest, OnlyOnATerminalAndNotWhenQuiet) {
  std::FILE* file = std::tmpfile();
  ASSERT_NE(file, nullptr);
  EXPECT_FALSE(ProgressLine::ShownOn(file, false));
  EXPECT_FALSE(ProgressLine::ShownOn(file, true));
  std::fclose(file);
  int pipeEnds[2];
  ASSERT_EQ(::pipe(pipeEnds), 0);
  std::FILE* pipe = ::fdopen(pipeEnds[1], "w");
  EXPECT_FALSE(ProgressLine::ShownOn(pipe, false));
  std::fclose(pipe);
  ::close(pipeEnds[0]);

  int controller = -1, terminal = -1;
  if (::openpty(&controller, &terminal, nullptr, nullptr, nullptr) != 0) GTEST_SKIP() << "no pseudo-terminal";
  std::FILE* tty = ::fdopen(terminal, "w");
  EXPECT_TRUE(ProgressLine::ShownOn(tty, false));
  EXPECT_FALSE(ProgressLine::ShownOn(tty, true));
  std::fclose(tty);
  ::close(controller);
}

}  // namespace
}  // namespace kelo
