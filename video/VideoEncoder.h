#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace kelo {

// The two kinds of film, chosen by the file's extension.
enum class VideoFormat {
  kMp4H264,   // .mp4: H.264, what every player and browser shows
  kWebmVp9,   // .webm: VP9, the open format of the web
};

// The format a file name asks for by its extension (".mp4" or ".webm", in any case); none for
// any other name.
std::optional<VideoFormat> VideoFormatOf(const std::filesystem::path& file);

// Where the container's bytes go, in order. A container that keeps its index at the end (MP4)
// goes back to fill in sizes in its header when the sink can seek; into one that cannot (a
// pipe), it is written in fragments that need no going back.
class ByteSink {
 public:
  virtual ~ByteSink() = default;
  virtual bool Write(std::string_view bytes) = 0;       // false when the bytes did not all go
  virtual bool Seek(int64_t offset) = 0;                // to offset bytes from the start
  virtual bool Seekable() const = 0;
};

struct VideoSettings {
  VideoFormat format = VideoFormat::kMp4H264;
  int width = 0;   // pixels; even, as 4:2:0 chroma needs
  int height = 0;  // pixels; even
  int fps = 25;    // frames per second of film
};

// One frame's pixels: rows of 32-bit words 0xffRRGGBB in the machine's byte order (QImage's
// Format_RGB32), width x height of the settings.
struct FramePixels {
  const uint8_t* data = nullptr;
  int64_t bytesPerLine = 0;
};

// Encodes frames one after the other into a film of the settings' size and rate. The encoder
// uses FFmpeg's own threads; calls come from one thread.
class VideoEncoder {
 public:
  // The encoder, with the container's header written to sink, or null with error saying why
  // (no such encoder, a size the codec refuses, the sink refused the header). sink must outlive
  // the encoder.
  static std::unique_ptr<VideoEncoder> Open(const VideoSettings& settings, ByteSink& sink, std::string& error);
  ~VideoEncoder();
  VideoEncoder(const VideoEncoder&) = delete;
  VideoEncoder& operator=(const VideoEncoder&) = delete;

  // Adds the next frame, shown 1 / fps seconds after the one before. False, with Error() set,
  // when it could not be encoded or written; every later call then fails too.
  bool AddFrame(const FramePixels& pixels);
  // Encodes what the codec still holds and closes the container. False, with Error() set, when
  // that fails or an earlier frame did.
  bool Finish();

  int64_t Frames() const { return frames_; }
  const std::string& Error() const { return error_; }

 private:
  struct Codec;
  explicit VideoEncoder(std::unique_ptr<Codec> codec);
  bool Drain();  // writes every packet the codec has ready
  bool Fail(std::string_view what, int code);

  std::unique_ptr<Codec> codec_;
  int64_t frames_ = 0;
  bool failed_ = false;
  std::string error_;
};

}  // namespace kelo
