#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include <QImage>
#include <QSize>

#include "cli/OutputFile.h"
#include "video/VideoEncoder.h"

namespace kelo {

// A film's frame: a white band with the stopwatch's time above the picture, as the window's
// time label stands above its drawing, the picture itself untouched below it. One white
// column right of it and one row below it where the picture's width or height is odd, since
// the film's colour planes take pixels in pairs. The band's height is even: the picture's top
// row is the frame's height less the picture's, rounded down to even.
int FilmBandHeight();
QSize FilmFrameSize(const QSize& picture);
// Draws picture and the time into frame, which has FilmFrameSize(picture.size()).
void DrawFilmFrame(const QImage& picture, uint64_t simulatedMs, QImage& frame);

// The film of a headless run, encoded into an output file as the run goes.
class FilmRecorder {
 public:
  // The recorder of pictures of pictureSize, its header written into output (which must
  // outlive it); null with error saying why when the film cannot be made.
  static std::unique_ptr<FilmRecorder> Open(OutputFile& output, VideoFormat format, const QSize& pictureSize, int fps,
                                            std::string& error);
  ~FilmRecorder();
  FilmRecorder(const FilmRecorder&) = delete;
  FilmRecorder& operator=(const FilmRecorder&) = delete;

  // The next frame: picture (the size given) with the simulated time it shows. False, with
  // Error() set, when it cannot be encoded or written.
  bool Add(const QImage& picture, uint64_t simulatedMs);
  // Ends the film; the output is then ready to commit. False, with Error() set, on a failure.
  bool Finish();
  const std::string& Error() const { return error_; }

 private:
  class Sink;
  FilmRecorder(std::unique_ptr<Sink> sink, std::unique_ptr<VideoEncoder> encoder, QImage frame);
  bool Failed();

  std::unique_ptr<Sink> sink_;
  std::unique_ptr<VideoEncoder> encoder_;
  QImage frame_;  // reused for every frame
  std::string error_;
};

}  // namespace kelo
