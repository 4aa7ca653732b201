#include "cli/Film.h"

#include <cstring>
#include <utility>

#include <QColor>
#include <QFont>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QPainter>
#include <QString>

#include "core/StopwatchFormat.h"

namespace kelo {

namespace {

constexpr int kBandPadding = 4;  // pixels above and below the time, and left of it

// The window's label font: the application's default at 9 points.
QFont LabelFont() {
  QFont font = QGuiApplication::font();
  font.setPointSize(9);
  return font;
}

// A QImage's pixels are 96 per inch unless told otherwise: the same metrics for every frame.
int LabelHeight() {
  static const QImage sample(1, 1, QImage::Format_RGB32);
  return QFontMetrics(LabelFont(), &sample).height();
}

int Even(int pixels) { return pixels + (pixels & 1); }

}  // namespace

// Even, so that a picture of even height needs no padding and stands at a place readers of the
// film can tell from its size alone.
int FilmBandHeight() { return Even(LabelHeight() + 2 * kBandPadding); }

QSize FilmFrameSize(const QSize& picture) {
  return QSize(Even(picture.width()), Even(FilmBandHeight() + picture.height()));
}

void DrawFilmFrame(const QImage& picture, uint64_t simulatedMs, QImage& frame) {
  const QImage& pixels = picture.format() == QImage::Format_RGB32 ? picture : picture.convertToFormat(QImage::Format_RGB32);
  const int band = FilmBandHeight();
  const auto rowBytes = static_cast<std::size_t>(pixels.width()) * 4;
  for (int y = 0; y < pixels.height(); ++y) std::memcpy(frame.scanLine(band + y), pixels.constScanLine(y), rowBytes);

  QPainter painter(&frame);
  painter.setCompositionMode(QPainter::CompositionMode_Source);
  painter.fillRect(0, 0, frame.width(), band, Qt::white);
  // The padding, where the picture's width or height is odd.
  painter.fillRect(pixels.width(), band, frame.width() - pixels.width(), frame.height() - band, Qt::white);
  painter.fillRect(0, band + pixels.height(), frame.width(), frame.height() - band - pixels.height(), Qt::white);
  painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
  painter.setFont(LabelFont());
  painter.setPen(Qt::black);
  painter.drawText(QRect(kBandPadding, 0, frame.width() - kBandPadding, band), Qt::AlignLeft | Qt::AlignVCenter,
                   QString::fromStdString(FormatStopwatchTime(simulatedMs)));
}

// The encoder's bytes into the output file, which reports its own failures.
class FilmRecorder::Sink final : public ByteSink {
 public:
  explicit Sink(OutputFile& output) : output_(output) {}
  bool Write(std::string_view bytes) override { return output_.Write(bytes); }
  bool Seek(int64_t offset) override { return output_.Seek(offset); }
  bool Seekable() const override { return output_.Seekable(); }
  const OutputFile& Output() const { return output_; }

 private:
  OutputFile& output_;
};

std::unique_ptr<FilmRecorder> FilmRecorder::Open(OutputFile& output, VideoFormat format, const QSize& pictureSize,
                                                 int fps, std::string& error) {
  auto sink = std::make_unique<Sink>(output);
  const QSize size = FilmFrameSize(pictureSize);
  QImage frame(size, QImage::Format_RGB32);
  if (frame.isNull()) {
    error = "cannot make a film of " + std::to_string(size.width()) + " x " + std::to_string(size.height()) +
            " pixels: out of memory";
    return nullptr;
  }
  VideoSettings settings;
  settings.format = format;
  settings.width = size.width();
  settings.height = size.height();
  settings.fps = fps;
  std::string why;
  std::unique_ptr<VideoEncoder> encoder = VideoEncoder::Open(settings, *sink, why);
  if (!encoder) {
    // A write that failed says so in the output's own words.
    error = !output.Error().empty() ? output.Error() : "cannot make the film " + output.Target().string() + ": " + why;
    return nullptr;
  }
  return std::unique_ptr<FilmRecorder>(new FilmRecorder(std::move(sink), std::move(encoder), std::move(frame)));
}

FilmRecorder::FilmRecorder(std::unique_ptr<Sink> sink, std::unique_ptr<VideoEncoder> encoder, QImage frame)
    : sink_(std::move(sink)), encoder_(std::move(encoder)), frame_(std::move(frame)) {}

FilmRecorder::~FilmRecorder() = default;

bool FilmRecorder::Failed() {
  if (error_.empty()) {
    const OutputFile& output = sink_->Output();
    error_ = !output.Error().empty() ? output.Error()
                                     : "cannot make the film " + output.Target().string() + ": " + encoder_->Error();
  }
  return false;
}

bool FilmRecorder::Add(const QImage& picture, uint64_t simulatedMs) {
  if (!error_.empty()) return false;
  if (FilmFrameSize(picture.size()) != frame_.size()) {
    error_ = "cannot make the film " + sink_->Output().Target().string() + ": the picture changed its size";
    return false;
  }
  DrawFilmFrame(picture, simulatedMs, frame_);
  return encoder_->AddFrame(FramePixels{frame_.constBits(), frame_.bytesPerLine()}) || Failed();
}

bool FilmRecorder::Finish() {
  if (!error_.empty()) return false;
  return encoder_->Finish() || Failed();
}

}  // namespace kelo
