// The film encoder: films written into memory and files, read back with FFmpeg's own demuxer
// and decoder, frame by frame; sinks that cannot seek; sinks and sizes that fail.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include "tests/support/TempDir.h"
#include "video/VideoEncoder.h"

namespace kelo {
namespace {

using test::TempDir;

// Bytes kept in memory, as a file would keep them; a limit makes every write past it fail, and
// a sink that says it can seek may fail when it is asked to.
class MemorySink final : public ByteSink {
 public:
  explicit MemorySink(bool seekable, std::size_t limit = SIZE_MAX, bool seeks = true)
      : seekable_(seekable), seeks_(seeks), limit_(limit) {}
  bool Write(std::string_view bytes) override {
    if (position_ + bytes.size() > limit_) return false;
    if (bytes_.size() < position_ + bytes.size()) bytes_.resize(position_ + bytes.size());
    bytes_.replace(position_, bytes.size(), bytes);
    position_ += bytes.size();
    return true;
  }
  bool Seek(int64_t offset) override {
    if (!seekable_ || !seeks_) return false;
    position_ = static_cast<std::size_t>(offset);
    return true;
  }
  bool Seekable() const override { return seekable_; }
  const std::string& Bytes() const { return bytes_; }

 private:
  bool seekable_;
  bool seeks_;
  std::size_t limit_;
  std::string bytes_;
  std::size_t position_ = 0;
};

constexpr int kWidth = 96;
constexpr int kHeight = 64;
constexpr int kSquare = 16;

// Frame k: white, with a black square whose left edge stands at 4k pixels.
std::vector<uint32_t> FramePicture(int k) {
  std::vector<uint32_t> pixels(kWidth * kHeight, 0xffffffffu);
  for (int y = 24; y < 24 + kSquare; ++y) {
    for (int x = 4 * k; x < 4 * k + kSquare && x < kWidth; ++x) pixels[y * kWidth + x] = 0xff000000u;
  }
  return pixels;
}

bool Encode(VideoFormat format, ByteSink& sink, int frames, std::string& error) {
  VideoSettings settings;
  settings.format = format;
  settings.width = kWidth;
  settings.height = kHeight;
  settings.fps = 10;
  const std::unique_ptr<VideoEncoder> encoder = VideoEncoder::Open(settings, sink, error);
  if (!encoder) return false;
  for (int k = 0; k < frames; ++k) {
    const std::vector<uint32_t> pixels = FramePicture(k);
    if (!encoder->AddFrame(FramePixels{reinterpret_cast<const uint8_t*>(pixels.data()), kWidth * 4})) {
      error = encoder->Error();
      return false;
    }
  }
  EXPECT_EQ(encoder->Frames(), frames);
  if (!encoder->Finish()) {
    error = encoder->Error();
    return false;
  }
  return true;
}

// What FFmpeg reads back from a film file: the stream, and each decoded frame's luma at the
// middle of the square's row, where frame k's square starts at 4k.
struct ReadFilm {
  AVCodecID codec = AV_CODEC_ID_NONE;
  int width = 0, height = 0;
  AVRational rate{0, 1};
  std::vector<std::vector<uint8_t>> rows;  // one luma row per decoded frame, in order
};

std::optional<ReadFilm> ReadBack(const std::filesystem::path& file) {
  AVFormatContext* format = nullptr;
  if (avformat_open_input(&format, file.c_str(), nullptr, nullptr) < 0) return std::nullopt;
  ReadFilm film;
  std::optional<ReadFilm> result;
  AVCodecContext* decoder = nullptr;
  AVPacket* packet = av_packet_alloc();
  AVFrame* frame = av_frame_alloc();
  const auto keep = [&] {
    while (avcodec_receive_frame(decoder, frame) == 0) {
      const uint8_t* row = frame->data[0] + static_cast<std::ptrdiff_t>(24 + kSquare / 2) * frame->linesize[0];
      film.rows.emplace_back(row, row + frame->width);
    }
  };
  if (avformat_find_stream_info(format, nullptr) >= 0 && format->nb_streams == 1) {
    const AVCodecParameters* parameters = format->streams[0]->codecpar;
    film.codec = parameters->codec_id;
    film.width = parameters->width;
    film.height = parameters->height;
    film.rate = format->streams[0]->avg_frame_rate;
    const AVCodec* codec = avcodec_find_decoder(parameters->codec_id);
    decoder = avcodec_alloc_context3(codec);
    if (avcodec_parameters_to_context(decoder, parameters) >= 0 && avcodec_open2(decoder, codec, nullptr) >= 0) {
      while (av_read_frame(format, packet) >= 0) {
        avcodec_send_packet(decoder, packet);
        av_packet_unref(packet);
        keep();
      }
      avcodec_send_packet(decoder, nullptr);
      keep();
      result = film;
    }
  }
  av_frame_free(&frame);
  av_packet_free(&packet);
  avcodec_free_context(&decoder);
  avformat_close_input(&format);
  return result;
}

TEST(VideoEncoderTest, FormatByExtension) {
  const struct {
    const char* name;
    std::optional<VideoFormat> format;
  } cases[] = {
      {"run.mp4", VideoFormat::kMp4H264},   {"RUN.MP4", VideoFormat::kMp4H264},
      {"dir/run.webm", VideoFormat::kWebmVp9}, {"run.WebM", VideoFormat::kWebmVp9},
      {"run.avi", std::nullopt},            {"run", std::nullopt},
      {"-", std::nullopt},                  {"run.mp4.part", std::nullopt},
      {"run.mp4/", std::nullopt},           {".mp4", std::nullopt},  // a hidden file with no extension
  };
  for (const auto& c : cases) {
    EXPECT_EQ(VideoFormatOf(c.name), c.format) << c.name;
  }
}

// Every frame arrives, in order, at the size and rate asked for, into a sink that can seek
// back (the file's index is finished in place) and into one that cannot (a pipe).
TEST(VideoEncoderTest, FilmsReadBackFrameByFrame) {
  const struct {
    VideoFormat format;
    bool seekable;
    AVCodecID codec;
    const char* name;
  } cases[] = {
      {VideoFormat::kMp4H264, true, AV_CODEC_ID_H264, "film.mp4"},
      {VideoFormat::kMp4H264, false, AV_CODEC_ID_H264, "piped.mp4"},
      {VideoFormat::kWebmVp9, true, AV_CODEC_ID_VP9, "film.webm"},
      {VideoFormat::kWebmVp9, false, AV_CODEC_ID_VP9, "piped.webm"},
  };
  TempDir directory;
  constexpr int kFrames = 12;
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name) + (c.seekable ? "" : ", written without seeking"));
    MemorySink sink(c.seekable);
    std::string error;
    ASSERT_TRUE(Encode(c.format, sink, kFrames, error)) << error;
    test::WriteFile(directory / c.name, sink.Bytes());
    const std::optional<ReadFilm> film = ReadBack(directory / c.name);
    ASSERT_TRUE(film.has_value());
    EXPECT_EQ(film->codec, c.codec);
    EXPECT_EQ(film->width, kWidth);
    EXPECT_EQ(film->height, kHeight);
    EXPECT_EQ(av_cmp_q(film->rate, AVRational{10, 1}), 0) << film->rate.num << "/" << film->rate.den;
    ASSERT_EQ(film->rows.size(), static_cast<std::size_t>(kFrames));
    for (int k = 0; k < kFrames; ++k) {
      const std::vector<uint8_t>& row = film->rows[static_cast<std::size_t>(k)];
      // Dark inside frame k's square, light well away from it: video-range luma 16 to 235.
      EXPECT_LT(row[static_cast<std::size_t>(4 * k + kSquare / 2)], 60) << "frame " << k;
      EXPECT_GT(row[static_cast<std::size_t>((4 * k + kSquare + 24) % kWidth)], 200) << "frame " << k;
    }
  }
}

// A sink that stops taking bytes (a full disk) fails the film, with a reason, wherever it
// stops: at the header, among the frames or in the index at the end; so does one that cannot
// go back to finish the header. (The encoders' threads may make a film a byte longer or shorter
// from one run to the next, so the end is taken with room to spare: every index is longer.)
TEST(VideoEncoderTest, ASinkThatFailsFailsTheFilm) {
  for (const VideoFormat format : {VideoFormat::kMp4H264, VideoFormat::kWebmVp9}) {
    MemorySink whole(true);
    std::string error;
    ASSERT_TRUE(Encode(format, whole, 30, error)) << error;
    const std::size_t size = whole.Bytes().size();
    ASSERT_GT(size, 200u);
    for (const std::size_t limit : {std::size_t{0}, size / 2, size - 64}) {
      SCOPED_TRACE("a sink of " + std::to_string(limit) + " bytes for a film of " + std::to_string(size));
      MemorySink full(true, limit);
      error.clear();
      EXPECT_FALSE(Encode(format, full, 30, error));
      EXPECT_FALSE(error.empty());
    }
    MemorySink stuck(true, SIZE_MAX, /*seeks=*/false);
    error.clear();
    EXPECT_FALSE(Encode(format, stuck, 30, error)) << "a sink that cannot go back";
    EXPECT_FALSE(error.empty());
  }
}

TEST(VideoEncoderTest, SizesACodecCannotTakeAreRefused) {
  for (const auto& [width, height] : {std::pair{95, 64}, std::pair{96, 63}, std::pair{0, 64}, std::pair{-2, 64}}) {
    MemorySink sink(true);
    VideoSettings settings;
    settings.width = width;
    settings.height = height;
    std::string error;
    EXPECT_EQ(VideoEncoder::Open(settings, sink, error), nullptr) << width << " x " << height;
    EXPECT_NE(error.find("even"), std::string::npos) << error;
    EXPECT_TRUE(sink.Bytes().empty());
  }
}

}  // namespace
}  // namespace kelo
