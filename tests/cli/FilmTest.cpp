// A film's frame: the picture untouched under a band with the stopwatch's time, padded to even
// sizes with white; and a film written through an output file, whole or not at all.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <memory>
#include <string>

#include <QColor>
#include <QImage>
#include <QPainter>

#include "cli/Film.h"
#include "cli/OutputFile.h"
#include "tests/support/ImageDifference.h"
#include "tests/support/TempDir.h"

namespace kelo {
namespace {

using test::TempDir;

// A picture no two places of which look alike: a gradient with a dark diagonal.
QImage Picture(int width, int height) {
  QImage picture(width, height, QImage::Format_RGB32);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) picture.setPixel(x, y, qRgb(x * 255 / width, y * 255 / height, x == y ? 0 : 200));
  }
  return picture;
}

bool AllWhite(const QImage& image, const QRect& area) {
  for (int y = area.top(); y <= area.bottom(); ++y) {
    for (int x = area.left(); x <= area.right(); ++x) {
      if ((image.pixel(x, y) & 0xffffffu) != 0xffffffu) return false;
    }
  }
  return true;
}

TEST(FilmTest, FrameHoldsThePictureUnderTheTimeBandPaddedToEvenSizes) {
  const int band = FilmBandHeight();
  ASSERT_GT(band, 8);
  EXPECT_EQ(band % 2, 0);
  const struct {
    int width, height;
  } cases[] = {{120, 60}, {121, 60}, {120, 61}, {121, 61}, {1, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
    const QImage picture = Picture(c.width, c.height);
    const QSize size = FilmFrameSize(picture.size());
    EXPECT_EQ(size.width(), c.width + c.width % 2);
    EXPECT_EQ(size.height() % 2, 0);
    EXPECT_EQ(size.height() - (band + c.height), (band + c.height) % 2);
    QImage frame(size, QImage::Format_RGB32);
    frame.fill(Qt::black);  // whatever the last frame left
    DrawFilmFrame(picture, 0, frame);
    EXPECT_EQ(test::FirstDifference(picture, frame.copy(0, band, c.width, c.height)), "");
    // The padding is white, right and below.
    EXPECT_TRUE(AllWhite(frame, QRect(c.width, band, size.width() - c.width, size.height() - band)));
    EXPECT_TRUE(AllWhite(frame, QRect(0, band + c.height, size.width(), size.height() - band - c.height)));
  }
}

// The band shows the time as the window's label does: it changes with the time, is the same
// for the same time, and holds dark text on white, whatever the frame held before.
TEST(FilmTest, BandShowsTheTime) {
  const QImage picture = Picture(200, 40);
  const QSize size = FilmFrameSize(picture.size());
  const int band = FilmBandHeight();
  const auto bandOf = [&](uint64_t ms, Qt::GlobalColor before) {
    QImage frame(size, QImage::Format_RGB32);
    frame.fill(before);
    DrawFilmFrame(picture, ms, frame);
    return frame.copy(0, 0, size.width(), band);
  };
  const QImage zero = bandOf(0, Qt::white);
  EXPECT_EQ(test::FirstDifference(zero, bandOf(0, Qt::red)), "");
  EXPECT_NE(test::FirstDifference(zero, bandOf(1234, Qt::white)), "");
  EXPECT_NE(test::FirstDifference(bandOf(1234, Qt::white), bandOf(1235, Qt::white)), "");
  EXPECT_FALSE(AllWhite(zero, zero.rect()));
  // The text stands at the left and leaves the right of a wide band white.
  EXPECT_TRUE(AllWhite(zero, QRect(150, 0, 50, band)));
  int dark = 0;
  for (int y = 0; y < band; ++y) {
    for (int x = 0; x < zero.width(); ++x) dark += qGray(zero.pixel(x, y)) < 96 ? 1 : 0;
  }
  EXPECT_GT(dark, 20);
}

// A film goes to a temporary file beside its target and takes the name only when committed; one
// that fails or is given up leaves nothing, and the file it was to replace keeps its content.
TEST(FilmTest, RecorderWritesWholeOrNothing) {
  TempDir directory;
  const std::filesystem::path target = directory / "run.mp4";
  const QImage picture = Picture(64, 32);
  {
    OutputFile output(target);
    ASSERT_TRUE(output.Open());
    std::string error;
    const std::unique_ptr<FilmRecorder> film = FilmRecorder::Open(output, VideoFormat::kMp4H264, picture.size(), 25, error);
    ASSERT_NE(film, nullptr) << error;
    for (int k = 0; k < 5; ++k) ASSERT_TRUE(film->Add(picture, k * 40)) << film->Error();
    // A picture of another size is refused, not encoded into the wrong place.
    EXPECT_FALSE(film->Add(Picture(66, 32), 200));
    EXPECT_NE(film->Error().find("size"), std::string::npos) << film->Error();
    EXPECT_FALSE(film->Finish());
    EXPECT_FALSE(std::filesystem::exists(target));
  }  // given up: no temporary file stays
  EXPECT_TRUE(std::filesystem::is_empty(directory.Path()));

  test::WriteFile(target, "an earlier film");
  OutputFile output(target);
  ASSERT_TRUE(output.Open());
  std::string error;
  const std::unique_ptr<FilmRecorder> film = FilmRecorder::Open(output, VideoFormat::kMp4H264, picture.size(), 25, error);
  ASSERT_NE(film, nullptr) << error;
  for (int k = 0; k < 5; ++k) ASSERT_TRUE(film->Add(picture, k * 40)) << film->Error();
  ASSERT_TRUE(film->Finish()) << film->Error();
  EXPECT_EQ(test::ReadFile(target), "an earlier film");  // until the commit
  ASSERT_TRUE(output.Commit()) << output.Error();
  const std::string bytes = test::ReadFile(target);
  ASSERT_GT(bytes.size(), 8u);
  EXPECT_EQ(bytes.substr(4, 4), "ftyp");  // an MP4 from its first box
}

// A film into a device that takes nothing (a full disk) says why, in the output's own words.
TEST(FilmTest, RecorderSaysWhyAFullDiskFails) {
  if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  OutputFile output("/dev/full");
  ASSERT_TRUE(output.Open());
  const QImage picture = Picture(64, 32);
  std::string error;
  const std::unique_ptr<FilmRecorder> film = FilmRecorder::Open(output, VideoFormat::kWebmVp9, picture.size(), 25, error);
  bool ok = film != nullptr;
  for (int k = 0; ok && k < 50; ++k) ok = film->Add(picture, k * 40);
  if (ok) ok = film->Finish();
  EXPECT_FALSE(ok);
  const std::string why = film ? film->Error() : error;
  EXPECT_NE(why.find("/dev/full"), std::string::npos) << why;
  EXPECT_NE(why.find("No space left"), std::string::npos) << why;
}

}  // namespace
}  // namespace kelo
