#include "video/VideoEncoder.h"

#include <algorithm>
#include <climits>
#include <cctype>
#include <cstdio>
#include <utility>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/error.h>
#include <libavutil/imgutils.h>
#include <libavutil/log.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

namespace kelo {

namespace {

constexpr int kIoBufferBytes = 1 << 16;

std::string AvErrorText(int code) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(code, text, sizeof text);
  return text;
}

// What each format is made of, and how it is encoded: as fast as a sharp picture allows, since
// the film is made while the run waits for it. Drawings are flat colours and one-pixel strokes,
// which a constant quality holds well at a small size.
struct FormatChoice {
  const char* container;
  const char* encoder;
  const char* const (*options)[2];
  std::size_t optionCount;
};

constexpr const char* kH264Options[][2] = {
    {"preset", "veryfast"},
    {"tune", "animation"},
    {"crf", "18"},
};
constexpr const char* kVp9Options[][2] = {
    {"deadline", "realtime"},
    {"cpu-used", "8"},
    {"crf", "24"},
    {"b", "0"},
    {"row-mt", "1"},
};

FormatChoice ChoiceFor(VideoFormat format) {
  switch (format) {
    case VideoFormat::kWebmVp9: return {"webm", "libvpx-vp9", kVp9Options, std::size(kVp9Options)};
    case VideoFormat::kMp4H264: break;
  }
  return {"mp4", "libx264", kH264Options, std::size(kH264Options)};
}

std::string Lowercase(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}

}  // namespace

std::optional<VideoFormat> VideoFormatOf(const std::filesystem::path& file) {
  const std::string extension = Lowercase(file.extension().string());
  if (extension == ".mp4") return VideoFormat::kMp4H264;
  if (extension == ".webm") return VideoFormat::kWebmVp9;
  return std::nullopt;
}

// Everything FFmpeg holds for one film, released in one place.
struct VideoEncoder::Codec {
  ByteSink* sink = nullptr;
  int64_t position = 0;  // where the next byte goes, as the sink has been told
  int64_t size = 0;      // the furthest byte written
  AVFormatContext* format = nullptr;
  AVCodecContext* context = nullptr;
  AVStream* stream = nullptr;
  AVIOContext* io = nullptr;
  SwsContext* scale = nullptr;
  AVFrame* frame = nullptr;
  AVPacket* packet = nullptr;
  // A seek the sink refused. Muxers do not all check their seeks, and bytes written after
  // one land in the wrong place: the film is then broken, whatever the muxer says.
  bool seekFailed = false;

  ~Codec() {
    av_packet_free(&packet);
    av_frame_free(&frame);
    sws_freeContext(scale);
    avcodec_free_context(&context);
    if (format != nullptr) format->pb = nullptr;
    avformat_free_context(format);
    if (io != nullptr) av_freep(&io->buffer);
    avio_context_free(&io);
  }

  // The callbacks of the I/O context: bytes and seeks go to the sink.
#if LIBAVFORMAT_VERSION_MAJOR >= 61
  static int WritePacket(void* opaque, const uint8_t* buffer, int size) {
#else
  static int WritePacket(void* opaque, uint8_t* buffer, int size) {
#endif
    Codec& codec = *static_cast<Codec*>(opaque);
    const std::string_view bytes(reinterpret_cast<const char*>(buffer), static_cast<std::size_t>(size));
    if (!codec.sink->Write(bytes)) return AVERROR(EIO);
    codec.position += size;
    codec.size = std::max(codec.size, codec.position);
    return size;
  }
  static int64_t SeekTo(void* opaque, int64_t offset, int whence) {
    Codec& codec = *static_cast<Codec*>(opaque);
    whence &= ~AVSEEK_FORCE;
    if (whence == AVSEEK_SIZE) return codec.size;
    const int64_t target = whence == SEEK_CUR ? codec.position + offset : whence == SEEK_END ? codec.size + offset : offset;
    if (whence != SEEK_SET && whence != SEEK_CUR && whence != SEEK_END) return AVERROR(EINVAL);
    if (target < 0 || !codec.sink->Seek(target)) {
      codec.seekFailed = true;
      return AVERROR(EIO);
    }
    codec.position = target;
    return target;
  }
};

VideoEncoder::VideoEncoder(std::unique_ptr<Codec> codec) : codec_(std::move(codec)) {}

VideoEncoder::~VideoEncoder() = default;

std::unique_ptr<VideoEncoder> VideoEncoder::Open(const VideoSettings& settings, ByteSink& sink, std::string& error) {
  const FormatChoice choice = ChoiceFor(settings.format);
  const auto fail = [&error](std::string why, int code = 0) -> std::unique_ptr<VideoEncoder> {
    error = code != 0 ? why + ": " + AvErrorText(code) : std::move(why);
    return nullptr;
  };
  if (settings.width <= 0 || settings.height <= 0 || settings.width % 2 != 0 || settings.height % 2 != 0) {
    return fail("a film needs an even width and height, not " + std::to_string(settings.width) + " x " +
                std::to_string(settings.height));
  }
  if (settings.fps <= 0) return fail("a film needs a frame rate above 0");
  // The encoders' own notes would go to standard error, which carries Kelo's diagnostics;
  // what fails is said through error.
  av_log_set_level(AV_LOG_QUIET);
  auto codec = std::make_unique<Codec>();
  codec->sink = &sink;

  const AVCodec* encoder = avcodec_find_encoder_by_name(choice.encoder);
  if (encoder == nullptr) return fail(std::string("FFmpeg has no encoder ") + choice.encoder);
  int code = avformat_alloc_output_context2(&codec->format, nullptr, choice.container, nullptr);
  if (code < 0) return fail(std::string("FFmpeg cannot write ") + choice.container, code);

  AVCodecContext* context = codec->context = avcodec_alloc_context3(encoder);
  if (context == nullptr) return fail("out of memory", AVERROR(ENOMEM));
  context->width = settings.width;
  context->height = settings.height;
  context->time_base = AVRational{1, settings.fps};
  context->framerate = AVRational{settings.fps, 1};
  context->pix_fmt = AV_PIX_FMT_YUV420P;
  context->gop_size = 10 * settings.fps;  // a key frame every 10 s of film, where players can seek
  context->thread_count = 0;               // as many threads as the machine has
  // BT.709 in video range, as the conversion below makes it, said in the stream so that
  // players turn it back into the same colours.
  context->colorspace = AVCOL_SPC_BT709;
  context->color_primaries = AVCOL_PRI_BT709;
  context->color_trc = AVCOL_TRC_BT709;
  context->color_range = AVCOL_RANGE_MPEG;
  if ((codec->format->oformat->flags & AVFMT_GLOBALHEADER) != 0) context->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  AVDictionary* codecOptions = nullptr;
  for (std::size_t i = 0; i < choice.optionCount; ++i) av_dict_set(&codecOptions, choice.options[i][0], choice.options[i][1], 0);
  code = avcodec_open2(context, encoder, &codecOptions);
  av_dict_free(&codecOptions);
  if (code < 0) {
    return fail(std::string("the encoder ") + choice.encoder + " refuses a film of " + std::to_string(settings.width) +
                    " x " + std::to_string(settings.height) + " pixels at " + std::to_string(settings.fps) + " fps",
                code);
  }

  codec->stream = avformat_new_stream(codec->format, nullptr);
  if (codec->stream == nullptr) return fail("out of memory", AVERROR(ENOMEM));
  codec->stream->time_base = context->time_base;
  codec->stream->avg_frame_rate = context->framerate;
  code = avcodec_parameters_from_context(codec->stream->codecpar, context);
  if (code < 0) return fail("cannot describe the film's stream", code);

  auto* buffer = static_cast<uint8_t*>(av_malloc(kIoBufferBytes));
  if (buffer == nullptr) return fail("out of memory", AVERROR(ENOMEM));
  const bool seekable = sink.Seekable();
  codec->io = avio_alloc_context(buffer, kIoBufferBytes, 1, codec.get(), nullptr, &Codec::WritePacket,
                                 seekable ? &Codec::SeekTo : nullptr);
  if (codec->io == nullptr) {
    av_free(buffer);
    return fail("out of memory", AVERROR(ENOMEM));
  }
  codec->io->seekable = seekable ? AVIO_SEEKABLE_NORMAL : 0;
  codec->format->pb = codec->io;
  codec->format->flags |= AVFMT_FLAG_CUSTOM_IO;

  AVDictionary* muxerOptions = nullptr;
  // Without going back, an MP4 is written as fragments, each with its own index.
  if (!seekable && settings.format == VideoFormat::kMp4H264) {
    av_dict_set(&muxerOptions, "movflags", "frag_keyframe+empty_moov+default_base_moof", 0);
  }
  code = avformat_write_header(codec->format, &muxerOptions);
  av_dict_free(&muxerOptions);
  if (code < 0) return fail("cannot write the film's header", code);

  codec->scale = sws_getContext(settings.width, settings.height, AV_PIX_FMT_RGB32, settings.width, settings.height,
                                AV_PIX_FMT_YUV420P, SWS_BICUBIC | SWS_ACCURATE_RND, nullptr, nullptr, nullptr);
  if (codec->scale == nullptr) return fail("FFmpeg cannot convert the frames' pixels");
  const int* bt709 = sws_getCoefficients(SWS_CS_ITU709);
  // Full-range RGB in, video-range YUV out.
  sws_setColorspaceDetails(codec->scale, bt709, 1, bt709, 0, 0, 1 << 16, 1 << 16);
  codec->frame = av_frame_alloc();
  codec->packet = av_packet_alloc();
  if (codec->frame == nullptr || codec->packet == nullptr) return fail("out of memory", AVERROR(ENOMEM));
  codec->frame->format = AV_PIX_FMT_YUV420P;
  codec->frame->width = settings.width;
  codec->frame->height = settings.height;
  codec->frame->colorspace = context->colorspace;
  codec->frame->color_range = context->color_range;
  code = av_frame_get_buffer(codec->frame, 0);
  if (code < 0) return fail("out of memory", code);
  return std::unique_ptr<VideoEncoder>(new VideoEncoder(std::move(codec)));
}

bool VideoEncoder::Fail(std::string_view what, int code) {
  if (!failed_) error_ = std::string(what) + (code != 0 ? ": " + AvErrorText(code) : "");
  failed_ = true;
  return false;
}

bool VideoEncoder::AddFrame(const FramePixels& pixels) {
  if (failed_) return false;
  if (pixels.data == nullptr || pixels.bytesPerLine < int64_t{codec_->context->width} * 4 || pixels.bytesPerLine > INT_MAX) {
    return Fail("a frame without its pixels", 0);
  }
  AVFrame* frame = codec_->frame;
  int code = av_frame_make_writable(frame);
  if (code < 0) return Fail("cannot encode frame " + std::to_string(frames_), code);
  const uint8_t* const source[] = {pixels.data};
  const int sourceStride[] = {static_cast<int>(pixels.bytesPerLine)};
  sws_scale(codec_->scale, source, sourceStride, 0, codec_->context->height, frame->data, frame->linesize);
  frame->pts = frames_;
  code = avcodec_send_frame(codec_->context, frame);
  if (code < 0) return Fail("cannot encode frame " + std::to_string(frames_), code);
  ++frames_;
  return Drain();
}

bool VideoEncoder::Drain() {
  AVPacket* packet = codec_->packet;
  for (;;) {
    const int code = avcodec_receive_packet(codec_->context, packet);
    if (code == AVERROR(EAGAIN) || code == AVERROR_EOF) return true;
    if (code < 0) return Fail("cannot encode the film", code);
    av_packet_rescale_ts(packet, codec_->context->time_base, codec_->stream->time_base);
    packet->stream_index = codec_->stream->index;
    const int written = av_interleaved_write_frame(codec_->format, packet);  // takes the packet's data
    if (written < 0) return Fail("cannot write the film", written);
  }
}

bool VideoEncoder::Finish() {
  if (failed_) return false;
  const int code = avcodec_send_frame(codec_->context, nullptr);
  if (code < 0) return Fail("cannot finish the film", code);
  if (!Drain()) return false;
  const int trailer = av_write_trailer(codec_->format);
  if (trailer < 0) return Fail("cannot write the end of the film", trailer);
  avio_flush(codec_->io);
  if (codec_->io->error < 0) return Fail("cannot write the film", codec_->io->error);
  if (codec_->seekFailed) return Fail("cannot go back in the film to finish its header", AVERROR(EIO));
  return true;
}

}  // namespace kelo
