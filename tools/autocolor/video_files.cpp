// Videos through FFmpeg's libraries.
//
// Reading: the container is demuxed once up front to count the frames the
// video stream presents, which is the clip's length; the host needs it
// before the first render (temporal smoothing looks ahead to the end of the
// clip).  Packets are not frames: an edit list hides the packets decoded
// only to reach its first frame, and a packet may hold two fields or a frame
// that is never shown, so the frames of codecs that are not intra-only are
// counted by decoding (SurveyStream).  The frames are then decoded in order
// and converted by swscale to RGBA at 8 bits, or at 16 bits when the stream
// has more than 8 bits per sample, with the stream's own YUV matrix and
// range.  A packet the demuxer marks corrupt, a demuxer or decoder error, a
// frame of another size or pixel format than the stream's, and packets that
// end before the duration the header declares all end the run: a partly
// decoded clip would be corrected from the wrong pixels without anyone
// noticing.  Frames above the pixel limit are refused from the stream's
// header, and every decoder is told the limit.  Packets of the audio streams
// are cloned as they are met and handed over with the next frame.  An
// animated GIF or PNG is read the same way, but plays at the rate its own
// frame delays give (animated_images.h): the demuxer's estimate of it comes
// from the first few frames only.
//
// Writing chooses the codec by extension: .mkv FFV1 (lossless RGB: 8-bit
// BGRA/BGR0, or 16-bit RGBA64/RGB48 for 16-bit frames), .mp4 H.264 (x264,
// yuv420p, CRF 18), .mov ProRes 422 HQ (yuv422p10).  Frames are numbered in
// the stream's time base of one frame per tick, so the rate is the source's
// and the duration follows from the frame count.  Audio packets are copied
// with their timestamps moved by the same offset as the video, and only when
// the container can hold their codec; that is checked before anything is
// written, with the muxer itself (which may refuse a codec its list holds).
// The muxer writes through an AVIOContext of ours over the exclusively
// created temporary (output_file.h) rather than a file it opens by name.
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

#include <strings.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <map>
#include <vector>

#include "animated_images.h"
#include "cli_errors.h"
#include "output_file.h"
#include "pixel_convert.h"
#include "video_files.h"

namespace autocolor::cli {

void PacketDeleter::operator()(AVPacket* packet) const {
  av_packet_free(&packet);
}

namespace {

struct InputCloser {
  void operator()(AVFormatContext* c) const { avformat_close_input(&c); }
};
// Outputs write through an AVIOContext of the writer's own (WriteContext),
// which the writer frees after the muxer.
struct OutputCloser {
  void operator()(AVFormatContext* c) const { avformat_free_context(c); }
};
struct AvioCloser {
  void operator()(AVIOContext* c) const {
    av_freep(&c->buffer);
    avio_context_free(&c);
  }
};
struct CodecCloser {
  void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct FrameCloser {
  void operator()(AVFrame* f) const { av_frame_free(&f); }
};
struct SwsCloser {
  void operator()(SwsContext* s) const { sws_freeContext(s); }
};
using InputPtr = std::unique_ptr<AVFormatContext, InputCloser>;
using OutputPtr = std::unique_ptr<AVFormatContext, OutputCloser>;
using CodecPtr = std::unique_ptr<AVCodecContext, CodecCloser>;
using AvFramePtr = std::unique_ptr<AVFrame, FrameCloser>;
using SwsPtr = std::unique_ptr<SwsContext, SwsCloser>;
using AvioPtr = std::unique_ptr<AVIOContext, AvioCloser>;

// Errors the decoders reported since the process started.  Decoders conceal
// damage they find (a slice whose checksum fails is patched from the frame
// before) and say so only in their log, so the log is where a damaged frame
// shows; frame threads log through copies of the codec context, so any
// decoder's error counts.
std::atomic<int64_t> gDecoderErrors{0};

void CountDecoderErrors(void* avcl, int level, const char*, va_list) {
  if (level > AV_LOG_ERROR || !avcl) return;
  const AVClass* cls = *static_cast<const AVClass* const*>(avcl);
  if (!cls || std::strcmp(cls->class_name, "AVCodecContext") != 0) return;
  const auto* context = static_cast<const AVCodecContext*>(avcl);
  if (context->codec && av_codec_is_decoder(context->codec)) ++gDecoderErrors;
}

// The libraries speak through our own error lines only.
void QuietLibraries() {
  av_log_set_level(AV_LOG_ERROR);
  av_log_set_callback(&CountDecoderErrors);
}

std::string AvError(int code) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(code, text, sizeof text);
  return text;
}

PacketPtr NewPacket() {
  PacketPtr p(av_packet_alloc());
  if (!p) throw std::bad_alloc();
  return p;
}

AvFramePtr NewFrame() {
  AvFramePtr f(av_frame_alloc());
  if (!f) throw std::bad_alloc();
  return f;
}

// Options of every decoder the tool opens: the frame size limit (FFmpeg's
// own is INT_MAX pixels), for each of the file's streams.
struct StreamOptions {
  explicit StreamOptions(unsigned streams, int64_t maxPixels) : dicts(streams, nullptr) {
    const std::string limit = std::to_string(std::min<int64_t>(maxPixels, INT_MAX));
    for (AVDictionary*& d : dicts) av_dict_set(&d, "max_pixels", limit.c_str(), 0);
  }
  ~StreamOptions() {
    for (AVDictionary*& d : dicts) av_dict_free(&d);
  }
  StreamOptions(const StreamOptions&) = delete;
  StreamOptions& operator=(const StreamOptions&) = delete;
  std::vector<AVDictionary*> dicts;  // one per stream
};

// Opens the container and probes its streams.  Video streams whose header
// declares a frame above the pixel limit are refused before any frame is
// decoded; the probe's decoders refuse larger frames themselves.
InputPtr OpenInputFile(const std::string& path, int64_t maxPixels) {
  AVFormatContext* raw = nullptr;
  if (int r = avformat_open_input(&raw, path.c_str(), nullptr, nullptr); r < 0)
    throw NotAVideo(path + ": unknown format: neither an image nor a video this tool reads (" +
                    AvError(r) + ")");
  InputPtr input(raw);
  for (unsigned i = 0; i < raw->nb_streams; ++i) {
    const AVStream* s = raw->streams[i];
    if (s->codecpar->codec_type == AVMEDIA_TYPE_VIDEO &&
        !(s->disposition & AV_DISPOSITION_ATTACHED_PIC))
      CheckFrameSize(path, s->codecpar->width, s->codecpar->height, maxPixels);
  }
  StreamOptions options(raw->nb_streams, maxPixels);
  if (int r = avformat_find_stream_info(raw, options.dicts.data()); r < 0)
    throw NotAVideo(path + ": corrupt video (" + AvError(r) + ")");
  return input;
}

// A decoder for `stream`, set up alike for counting and for reading: every
// core, checksums checked, errors not concealed, frames above the pixel
// limit refused.
CodecPtr OpenDecoder(const std::string& path, const AVStream* stream, const AVCodec* codec,
                     int64_t maxPixels) {
  CodecPtr decoder(avcodec_alloc_context3(codec));
  if (!decoder) throw std::bad_alloc();
  if (avcodec_parameters_to_context(decoder.get(), stream->codecpar) < 0) throw std::bad_alloc();
  decoder->thread_count = 0;
  decoder->err_recognition = AV_EF_CRCCHECK | AV_EF_EXPLODE;
  decoder->max_pixels = std::min<int64_t>(maxPixels, INT_MAX);
  if (int r = avcodec_open2(decoder.get(), codec, nullptr); r < 0)
    throw RunError(path + ": its video cannot be decoded (" + AvError(r) + ")");
  return decoder;
}

// The picture every frame of a clip has: the tool converts and writes all
// of them as the first, so a frame of another size or pixel format would
// come out as garbage.
struct Picture {
  int width = 0;                           // pixels per row
  int height = 0;                          // rows
  AVPixelFormat format = AV_PIX_FMT_NONE;  // as decoded

  std::string Text() const {
    const char* name = av_get_pix_fmt_name(format);
    return std::to_string(width) + "x" + std::to_string(height) + " " + (name ? name : "unknown");
  }
};

// Refuses frame `index` of `path` when it decoded with errors or with
// another picture than `expected`.  `errorsBefore` is the decoder error
// count before decoding began (gDecoderErrors).
void CheckFrame(const std::string& path, const AVFrame& frame, int64_t index,
                const Picture& expected, int64_t errorsBefore) {
  if ((frame.flags & AV_FRAME_FLAG_CORRUPT) || frame.decode_error_flags ||
      gDecoderErrors.load() != errorsBefore)
    throw RunError(path + ": corrupt or truncated video: a frame decodes with errors");
  const Picture got{frame.width, frame.height, AVPixelFormat(frame.format)};
  if (got.width != expected.width || got.height != expected.height || got.format != expected.format)
    throw RunError(path + ": the picture changes from " + expected.Text() + " to " + got.Text() +
                   " at frame " + std::to_string(index) +
                   "; a clip keeps one size and pixel format");
}

// What one pass over the whole file finds of its video stream, before
// anything is rendered.
struct StreamSurvey {
  int64_t frames = 0;                 // frames the stream presents
  int64_t endTicks = AV_NOPTS_VALUE;  // where its last packet ends, in the stream's time base
};

// Demuxes the whole file once to count the frames of stream `index`: the
// host needs the clip's length before the first render.  A packet of an
// intra-only codec is one frame.  Other codecs may hold two fields, a hidden
// frame or a frame that only serves to decode the next one in a packet, so
// their frames are counted by decoding.  Either way packets that an edit
// list cuts away (marked for discarding) present no frame.  A damaged
// packet, a demuxer error or a decoding error refuses the file here, before
// any output is written.  Decoding a long file takes a while, so `stop`
// (Ctrl-C) is polled between packets.
StreamSurvey SurveyStream(const std::string& path, int index, const AVCodec* codec,
                          const Picture& picture, const ReadOptions& options) {
  const int64_t maxPixels = options.maxPixels;
  InputPtr input = OpenInputFile(path, maxPixels);
  const AVStream* stream = input->streams[index];
  const AVCodecDescriptor* descriptor = avcodec_descriptor_get(stream->codecpar->codec_id);
  const bool intraOnly = descriptor && (descriptor->props & AV_CODEC_PROP_INTRA_ONLY);
  CodecPtr decoder = intraOnly ? nullptr : OpenDecoder(path, stream, codec, maxPixels);
  AvFramePtr frame = NewFrame();
  const int64_t errorsBefore = gDecoderErrors.load();
  StreamSurvey survey;
  auto receiveFrames = [&] {
    int r;
    while ((r = avcodec_receive_frame(decoder.get(), frame.get())) == 0) {
      CheckFrame(path, *frame, survey.frames++, picture, errorsBefore);
      av_frame_unref(frame.get());
    }
    if (r != AVERROR(EAGAIN) && r != AVERROR_EOF)
      throw RunError(path + ": corrupt or truncated video: " + AvError(r));
  };
  PacketPtr packet = NewPacket();
  int r;
  while ((r = av_read_frame(input.get(), packet.get())) >= 0) {
    if (options.stop && options.stop->load()) throw Interrupted();
    if (packet->stream_index == index) {
      if (packet->flags & AV_PKT_FLAG_CORRUPT)
        throw RunError(path + ": corrupt or truncated video: a packet is damaged");
      const int64_t at = packet->pts != AV_NOPTS_VALUE ? packet->pts : packet->dts;
      if (at != AV_NOPTS_VALUE)
        survey.endTicks = std::max(survey.endTicks == AV_NOPTS_VALUE ? at : survey.endTicks,
                                   at + std::max<int64_t>(packet->duration, 0));
      if (intraOnly) {
        if (!(packet->flags & AV_PKT_FLAG_DISCARD)) ++survey.frames;
      } else {
        const int sent = avcodec_send_packet(decoder.get(), packet.get());
        if (sent < 0) throw RunError(path + ": corrupt or truncated video: " + AvError(sent));
        receiveFrames();
      }
    }
    av_packet_unref(packet.get());
  }
  if (r != AVERROR_EOF) throw RunError(path + ": corrupt or truncated video (" + AvError(r) + ")");
  if (decoder) {
    avcodec_send_packet(decoder.get(), nullptr);
    receiveFrames();
  }
  return survey;
}

// How long the container says the video stream lasts, in seconds, or 0
// when it does not say: the stream's duration, Matroska's DURATION tag, or
// the file's duration when the video is its only stream.
double DeclaredSeconds(AVFormatContext* input, AVStream* stream) {
  if (stream->duration != AV_NOPTS_VALUE && stream->duration > 0)
    return double(stream->duration) * av_q2d(stream->time_base);
  if (const AVDictionaryEntry* tag = av_dict_get(stream->metadata, "DURATION", nullptr, 0)) {
    int h = 0, m = 0;
    double sec = 0;
    if (std::sscanf(tag->value, "%d:%d:%lf", &h, &m, &sec) == 3) return h * 3600.0 + m * 60.0 + sec;
  }
  if (input->nb_streams == 1 && input->duration > 0) return double(input->duration) / AV_TIME_BASE;
  return 0;
}

FrameRate RateOf(AVFormatContext* input, AVStream* stream) {
  AVRational r = stream->avg_frame_rate;
  if (r.num <= 0 || r.den <= 0) r = av_guess_frame_rate(input, stream, nullptr);
  if (r.num <= 0 || r.den <= 0) r = {25, 1};
  av_reduce(&r.num, &r.den, r.num, r.den, INT32_MAX);
  return {uint32_t(r.num), uint32_t(r.den)};
}

// The YUV matrix of a picture of `height` rows whose stream does not say:
// BT.709 for HD, BT.601 below, as players assume.  (ProRes in .mov loses its
// colour description on the way back in with these libraries.)
AVColorSpace GuessedSpace(int height) {
  return height >= 720 ? AVCOL_SPC_BT709 : AVCOL_SPC_SMPTE170M;
}

// swscale's matrix number for a stream's colour space.
int SwsMatrixOf(int space, int height) {
  if (space == AVCOL_SPC_UNSPECIFIED) space = GuessedSpace(height);
  switch (space) {
    case AVCOL_SPC_BT709:
      return SWS_CS_ITU709;
    case AVCOL_SPC_FCC:
      return SWS_CS_FCC;
    case AVCOL_SPC_SMPTE240M:
      return SWS_CS_SMPTE240M;
    case AVCOL_SPC_BT2020_NCL:
    case AVCOL_SPC_BT2020_CL:
      return SWS_CS_BT2020;
    default:
      return SWS_CS_DEFAULT;
  }
}

// Samples past the end of a frame buffer that swscale may touch.
constexpr size_t kSlackSamples = 64;

constexpr int kSwsFlags = SWS_BICUBIC | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INT | SWS_BITEXACT;

AVPixelFormat HostSideFormat(int bits) {
  return bits == 16 ? AV_PIX_FMT_RGBA64 : AV_PIX_FMT_RGBA;
}

// Sets the YUV side of a conversion between RGB and `yuvFormat`; RGB to RGB
// ignores it.
void SetYuvDetails(SwsContext* sws, bool toYuv, int space, int height, bool fullRange) {
  const int* yuv = sws_getCoefficients(SwsMatrixOf(space, height));
  const int* rgb = sws_getCoefficients(SWS_CS_DEFAULT);
  if (toYuv)
    sws_setColorspaceDetails(sws, rgb, 1, yuv, fullRange ? 1 : 0, 0, 1 << 16, 1 << 16);
  else
    sws_setColorspaceDetails(sws, yuv, fullRange ? 1 : 0, rgb, 1, 0, 1 << 16, 1 << 16);
}

class VideoFileReader final : public FrameReader {
 public:
  VideoFileReader(const std::string& path, const ReadOptions& options,
                  const AnimationTiming* animation) {
    QuietLibraries();
    input_ = OpenInputFile(path, options.maxPixels);
    const AVCodec* codec = nullptr;
    video_ = av_find_best_stream(input_.get(), AVMEDIA_TYPE_VIDEO, -1, -1, &codec, 0);
    if (video_ < 0 || !codec)
      throw NotAVideo(path +
                      (video_ == AVERROR_DECODER_NOT_FOUND
                           ? ": no decoder for its video stream"
                           : ": unknown format: neither an image nor a video this tool reads"));
    AVStream* stream = input_->streams[video_];
    const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(AVPixelFormat(stream->codecpar->format));
    if (!desc || stream->codecpar->width <= 0 || stream->codecpar->height <= 0)
      throw NotAVideo(path + ": corrupt video (no picture size or pixel format)");
    CheckFrameSize(path, stream->codecpar->width, stream->codecpar->height, options.maxPixels);
    picture_ = {stream->codecpar->width, stream->codecpar->height,
                AVPixelFormat(stream->codecpar->format)};

    info_.kind = MediaKind::kVideo;
    info_.path = path;
    info_.width = picture_.width;
    info_.height = picture_.height;
    info_.rate = animation ? animation->rate : RateOf(input_.get(), stream);
    const StreamSurvey survey = SurveyStream(path, video_, codec, picture_, options);
    if (survey.frames == 0) throw RunError(path + ": the video has no frames");
    if (survey.frames > INT32_MAX) throw RunError(path + ": too many frames");
    info_.frameCount = int32_t(survey.frames);
    CheckComplete(input_.get(), stream, survey);
    if (animation) TakeTiming(*animation);
    info_.fileBits = desc->comp[0].depth;
    info_.alpha = (desc->flags & AV_PIX_FMT_FLAG_ALPHA) != 0;
    info_.hostBits = HostBitsFor(options.depth, info_.fileBits);
    info_.firstNumber = options.start.value_or(0);
    if (stream->start_time != AV_NOPTS_VALUE)
      info_.startMicroseconds = av_rescale_q(stream->start_time, stream->time_base, AV_TIME_BASE_Q);
    const AVCodecParameters& par = *stream->codecpar;
    info_.color = {par.color_space, par.color_range, par.color_primaries, par.color_trc};
    for (unsigned i = 0; i < input_->nb_streams; ++i)
      if (input_->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO)
        audio_.push_back(input_->streams[i]);
    decoder_ = OpenDecoder(path, stream, codec, options.maxPixels);
    errorsBefore_ = gDecoderErrors.load();
    packet_ = NewPacket();
    frame_ = NewFrame();
  }

  std::vector<const AVStream*> CopiedStreams() const override {
    return {audio_.begin(), audio_.end()};
  }

  void SkipTo(int32_t index) override {
    while (decoded_ < index)
      if (!Decode())
        throw RunError(info_.path + ": the video has no frame " + std::to_string(index));
  }

  bool Next(SourceFrame* out) override {
    const bool got = Decode();
    out->audio = std::move(pending_);
    pending_.clear();
    if (!got) return false;
    out->image = hostkit::RgbaImage::Make(info_.width, info_.height, info_.hostBits);
    if (info_.hostBits == 16)
      Convert<uint16_t>(&out->image);
    else
      Convert<uint8_t>(&out->image);
    return true;
  }

 private:
  // An animated image's timing, read from its frame delays; their count
  // must be the frames the demuxer found.
  void TakeTiming(const AnimationTiming& animation) {
    if (animation.times.durations.size() != size_t(info_.frameCount))
      throw Corrupt("its headers time " + std::to_string(animation.times.durations.size()) +
                    " frames and it holds " + std::to_string(info_.frameCount));
    info_.frameTimes = animation.times;
    if (!animation.note.empty()) info_.notes.push_back(animation.note);
  }

  // Decodes the next frame into frame_; false at the end of the clip, after
  // reading the rest of the file for its audio.
  bool Decode() {
    if (decoded_ >= info_.frameCount) {
      DrainAudio();
      return false;
    }
    for (;;) {
      int r = avcodec_receive_frame(decoder_.get(), frame_.get());
      if (r == 0) {
        CheckFrame(info_.path, *frame_, decoded_, picture_, errorsBefore_);
        ++decoded_;
        return true;
      }
      if (r == AVERROR_EOF)
        throw Corrupt("it ends after " + std::to_string(decoded_) + " of its " +
                      std::to_string(info_.frameCount) + " frames");
      if (r != AVERROR(EAGAIN)) throw Corrupt(AvError(r));
      ReadPacket();
    }
  }

  // Reads one packet: video to the decoder, audio to pending_.
  void ReadPacket() {
    const int r = av_read_frame(input_.get(), packet_.get());
    if (r == AVERROR_EOF) {
      avcodec_send_packet(decoder_.get(), nullptr);
      return;
    }
    if (r < 0) throw Corrupt(AvError(r));
    if (packet_->stream_index == video_) {
      if (packet_->flags & AV_PKT_FLAG_CORRUPT) throw Corrupt("a packet is damaged");
      const int sent = avcodec_send_packet(decoder_.get(), packet_.get());
      av_packet_unref(packet_.get());
      if (sent < 0 && sent != AVERROR(EAGAIN)) throw Corrupt(AvError(sent));
    } else {
      KeepAudio();
    }
  }

  void KeepAudio() {
    const bool copied =
        packet_->stream_index >= 0 && unsigned(packet_->stream_index) < input_->nb_streams &&
        input_->streams[packet_->stream_index]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO;
    if (!copied) {
      av_packet_unref(packet_.get());
      return;
    }
    PacketPtr kept = NewPacket();
    av_packet_move_ref(kept.get(), packet_.get());
    pending_.push_back(std::move(kept));
  }

  void DrainAudio() {
    if (drained_) return;
    drained_ = true;
    int r;
    while ((r = av_read_frame(input_.get(), packet_.get())) >= 0) KeepAudio();
    if (r != AVERROR_EOF) throw Corrupt(AvError(r));
  }

  template <typename Sample>
  void Convert(hostkit::RgbaImage* image) {
    const AVPixelFormat from = AVPixelFormat(frame_->format);
    sws_.reset(sws_getCachedContext(sws_.release(), info_.width, info_.height, from, info_.width,
                                    info_.height, HostSideFormat(info_.hostBits), kSwsFlags,
                                    nullptr, nullptr, nullptr));
    if (!sws_) throw Corrupt("its pixel format cannot be converted");
    SetYuvDetails(sws_.get(), false, frame_->colorspace, info_.height,
                  frame_->color_range == AVCOL_RANGE_JPEG);
    const int rowSamples = info_.width * 4;
    // Slack past the last row for swscale's wide stores.
    std::vector<Sample> samples(size_t(rowSamples) * size_t(info_.height) + kSlackSamples);
    uint8_t* planes[4] = {reinterpret_cast<uint8_t*>(samples.data()), nullptr, nullptr, nullptr};
    int strides[4] = {rowSamples * int(sizeof(Sample)), 0, 0, 0};
    sws_scale(sws_.get(), frame_->data, frame_->linesize, 0, info_.height, planes, strides);
    FileToHost(samples.data(), ChannelLayout::Rgb(true), image);
  }

  // A file cut short can still demux cleanly up to the cut, so the end of
  // its last packet is held against the duration its header declares (one
  // frame of slack for rounding).  Frame counts are not compared: an edit
  // list presents fewer frames than the file holds, and an AVI's header
  // counts the slots of frames that were dropped.
  void CheckComplete(AVFormatContext* input, AVStream* stream, const StreamSurvey& survey) const {
    const double declared = DeclaredSeconds(input, stream);
    if (declared <= 0 || survey.endTicks == AV_NOPTS_VALUE) return;
    const int64_t start = stream->start_time != AV_NOPTS_VALUE ? stream->start_time : 0;
    const double present = double(survey.endTicks - start) * av_q2d(stream->time_base);
    const auto frames = [&](double seconds) {
      return int64_t(seconds * info_.rate.PerSecond() + 0.5);
    };
    if (frames(declared) > frames(present) + 1)
      throw Corrupt("it ends after " + std::to_string(frames(present)) + " of the " +
                    std::to_string(frames(declared)) + " frames its header declares");
  }

  RunError Corrupt(const std::string& why) const {
    return RunError(info_.path + ": corrupt or truncated video: " + why);
  }

  InputPtr input_;                // the demuxer
  int video_ = -1;                // index of the video stream
  CodecPtr decoder_;              // its decoder
  std::vector<AVStream*> audio_;  // streams copied to a video output
  PacketPtr packet_;              // packet being read
  AvFramePtr frame_;              // frame being decoded
  SwsPtr sws_;                    // to RGBA at the processing depth
  PacketList pending_;            // audio read since the last frame
  Picture picture_;               // what every frame must decode to
  bool drained_ = false;          // the rest of the file was read for audio
  int64_t errorsBefore_ = 0;      // decoder errors logged before this file was opened
};

// What an output extension stores.
struct VideoCodecChoice {
  const char* encoder;   // encoder name
  AVPixelFormat rgb8;    // pixel format for 8-bit frames without alpha
  AVPixelFormat rgba8;   // ... with alpha
  AVPixelFormat rgb16;   // for 16-bit frames without alpha
  AVPixelFormat rgba16;  // ... with alpha
  bool yuv;              // the format is YUV: even sizes, colour tags
};

VideoCodecChoice CodecFor(const std::string& path) {
  const std::string ext = path.substr(path.rfind('.') + 1);
  auto is = [&](const char* e) { return strcasecmp(ext.c_str(), e) == 0; };
  if (is("mkv"))
    return {"ffv1", AV_PIX_FMT_BGR0, AV_PIX_FMT_BGRA, AV_PIX_FMT_RGB48LE, AV_PIX_FMT_RGBA64LE,
            false};
  if (is("mp4"))
    return {"libx264",          AV_PIX_FMT_YUV420P, AV_PIX_FMT_YUV420P,
            AV_PIX_FMT_YUV420P, AV_PIX_FMT_YUV420P, true};
  return {"prores_ks",
          AV_PIX_FMT_YUV422P10LE,
          AV_PIX_FMT_YUV422P10LE,
          AV_PIX_FMT_YUV422P10LE,
          AV_PIX_FMT_YUV422P10LE,
          true};
}

// The muxer writes into the temporary file through a context of ours
// rather than a file FFmpeg opens by name: the file is the one created
// exclusively, and every write's result is kept there (output_file.h).
#if LIBAVFORMAT_VERSION_MAJOR >= 61
using AvioBytes = const uint8_t*;
#else
using AvioBytes = uint8_t*;
#endif

int WriteToFile(void* opaque, AvioBytes data, int size) {
  auto* file = static_cast<OutputFile*>(opaque);
  return file->Write(data, size_t(size)) ? size : AVERROR(EIO);
}

int64_t SeekInFile(void* opaque, int64_t offset, int whence) {
  auto* file = static_cast<OutputFile*>(opaque);
  switch (whence & ~AVSEEK_FORCE) {
    case AVSEEK_SIZE:
      return file->size();
    case SEEK_SET:
      break;
    case SEEK_CUR:
      offset += file->position();
      break;
    case SEEK_END:
      offset += file->size();
      break;
    default:
      return AVERROR(EINVAL);
  }
  if (offset < 0) return AVERROR(EINVAL);
  file->Seek(offset);
  return offset;
}

// Take the bytes and drop them, for a muxer set up only to ask it (seekable,
// as MP4's must be).
int DiscardBytes(void*, AvioBytes, int size) {
  return size;
}

int64_t SeekNowhere(void*, int64_t offset, int whence) {
  return (whence & ~AVSEEK_FORCE) == AVSEEK_SIZE ? 0 : offset;
}

AvioPtr WriteContext(OutputFile* file) {
  constexpr int kBufferBytes = 1 << 16;
  auto* buffer = static_cast<unsigned char*>(av_malloc(kBufferBytes));
  if (!buffer) throw std::bad_alloc();
  AVIOContext* context =
      avio_alloc_context(buffer, kBufferBytes, 1, file, nullptr,
                         file ? &WriteToFile : &DiscardBytes, file ? &SeekInFile : &SeekNowhere);
  if (!context) {
    av_free(buffer);
    throw std::bad_alloc();
  }
  return AvioPtr(context);
}

// Whether the muxer of `format` takes a stream of `codec`, set up on its
// own and writing nowhere.  Some refuse a codec only then: FFmpeg 5's MP4
// muxer calls FLAC "experimental" when it starts, though its list of
// codecs holds it.
int MuxerTakes(const AVOutputFormat* format, const AVCodecParameters* codec) {
  AvioPtr nowhere = WriteContext(nullptr);
  AVFormatContext* raw = nullptr;
  if (avformat_alloc_output_context2(&raw, format, nullptr, nullptr) < 0) throw std::bad_alloc();
  OutputPtr probe(raw);
  AVStream* stream = avformat_new_stream(raw, nullptr);
  if (!stream || avcodec_parameters_copy(stream->codecpar, codec) < 0) throw std::bad_alloc();
  stream->codecpar->codec_tag = 0;
  raw->pb = nowhere.get();
  raw->flags |= AVFMT_FLAG_CUSTOM_IO;
  return avformat_init_output(raw, nullptr);
}

class VideoFileWriter final : public FrameWriter {
 public:
  VideoFileWriter(const std::string& path, const FrameReader& source, const WriteOptions& options)
      : target_(path, options.overwrite), source_(source.info()) {
    QuietLibraries();
    const VideoCodecChoice choice = CodecFor(path);
    const AVOutputFormat* format = av_guess_format(nullptr, path.c_str(), nullptr);
    AVFormatContext* raw = nullptr;
    if (!format || avformat_alloc_output_context2(&raw, format, nullptr, path.c_str()) < 0)
      throw RunError(path + ": cannot create the container");
    output_.reset(raw);
    OpenVideoStream(path, choice);
    OpenAudioStreams(path, source.CopiedStreams());
    file_ = &target_.Open(0);
    avio_ = WriteContext(file_);
    output_->pb = avio_.get();
    output_->flags |= AVFMT_FLAG_CUSTOM_IO;
    // The colour description goes into the container too: ProRes readers
    // take it from there.
    AVDictionary* muxerOptions = nullptr;
    av_dict_set(&muxerOptions, "movflags", "+write_colr", 0);
    const int header = avformat_write_header(output_.get(), &muxerOptions);
    av_dict_free(&muxerOptions);
    if (header < 0) throw WriteFailure(header);
    // Audio keeps its place relative to the first written frame.
    const int64_t frameUs =
        av_rescale(1, int64_t(source_.rate.den) * AV_TIME_BASE, source_.rate.num);
    audioStartUs_ = source_.startMicroseconds + av_rescale(options.frames.first,
                                                           int64_t(source_.rate.den) * AV_TIME_BASE,
                                                           source_.rate.num);
    audioEndUs_ = audioStartUs_ + frameUs * (options.frames.last - options.frames.first + 1);
    trimAudio_ = options.frames.first > 0 || options.frames.last < source_.frameCount - 1;
    packet_ = NewPacket();
  }

  void Write(const hostkit::RgbaImage& image, PacketList audio) override {
    WriteAudio(std::move(audio));
    if (image.bits == 16)
      Convert<uint16_t>(image);
    else
      Convert<uint8_t>(image);
    frame_->pts = next_++;
    Encode(frame_.get());
  }

  void Finish(PacketList audio) override {
    WriteAudio(std::move(audio));
    Encode(nullptr);
    if (int r = av_write_trailer(output_.get()); r < 0) throw WriteFailure(r);
    avio_flush(avio_.get());
    if (avio_->error < 0) throw WriteFailure(avio_->error);
    file_->Close();
    target_.Commit();
  }

 private:
  void OpenVideoStream(const std::string& path, const VideoCodecChoice& choice) {
    const AVCodec* codec = avcodec_find_encoder_by_name(choice.encoder);
    if (!codec) throw RunError(path + ": this FFmpeg has no " + choice.encoder + " encoder");
    const bool deep = source_.hostBits == 16;
    const AVPixelFormat pixFmt =
        source_.alpha ? (deep ? choice.rgba16 : choice.rgba8) : (deep ? choice.rgb16 : choice.rgb8);
    if (choice.yuv && (source_.width % 2 || (pixFmt == AV_PIX_FMT_YUV420P && source_.height % 2)))
      throw RunError(path + ": " + choice.encoder + " needs an even width" +
                     (pixFmt == AV_PIX_FMT_YUV420P ? " and height" : "") + "; the clip is " +
                     std::to_string(source_.width) + "x" + std::to_string(source_.height));
    stream_ = avformat_new_stream(output_.get(), nullptr);
    encoder_.reset(avcodec_alloc_context3(codec));
    if (!stream_ || !encoder_) throw std::bad_alloc();
    AVCodecContext* e = encoder_.get();
    e->width = source_.width;
    e->height = source_.height;
    e->pix_fmt = pixFmt;
    e->time_base = {int(source_.rate.den), int(source_.rate.num)};
    e->framerate = {int(source_.rate.num), int(source_.rate.den)};
    e->sample_aspect_ratio = {1, 1};
    // The encoder may use every core: it runs beside the render, which the
    // module's contract keeps on one thread, and is otherwise the slowest
    // stage of the pipeline.
    e->thread_count = 0;
    if (choice.yuv) {
      // A YUV source keeps its description; others get the matrix a player
      // assumes for their size (GuessedSpace).
      const VideoColor& c = source_.color;
      const bool known = source_.kind == MediaKind::kVideo && c.space != AVCOL_SPC_UNSPECIFIED &&
                         c.space != AVCOL_SPC_RGB;
      const bool hd = GuessedSpace(source_.height) == AVCOL_SPC_BT709;
      e->colorspace = known ? AVColorSpace(c.space) : GuessedSpace(source_.height);
      e->color_primaries =
          known ? AVColorPrimaries(c.primaries) : (hd ? AVCOL_PRI_BT709 : AVCOL_PRI_SMPTE170M);
      e->color_trc = known ? AVColorTransferCharacteristic(c.transfer)
                           : (hd ? AVCOL_TRC_BT709 : AVCOL_TRC_SMPTE170M);
      e->color_range = AVCOL_RANGE_MPEG;
    }
    if (std::string(choice.encoder) == "libx264") {
      av_opt_set(e->priv_data, "crf", "18", 0);
    } else if (std::string(choice.encoder) == "prores_ks") {
      e->profile = FF_PROFILE_PRORES_HQ;
    } else {
      e->gop_size = 1;
      e->level = 3;
      av_opt_set_int(e->priv_data, "slicecrc", 1, 0);
    }
    if (output_->oformat->flags & AVFMT_GLOBALHEADER) e->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if (int r = avcodec_open2(e, codec, nullptr); r < 0)
      throw RunError(path + ": the " + choice.encoder + " encoder refuses the clip (" + AvError(r) +
                     ")");
    avcodec_parameters_from_context(stream_->codecpar, e);
    stream_->time_base = e->time_base;
    stream_->avg_frame_rate = e->framerate;

    frame_ = NewFrame();
    frame_->format = pixFmt;
    frame_->width = source_.width;
    frame_->height = source_.height;
    if (av_frame_get_buffer(frame_.get(), 0) < 0) throw std::bad_alloc();
    sws_.reset(sws_getContext(source_.width, source_.height, HostSideFormat(source_.hostBits),
                              source_.width, source_.height, pixFmt, kSwsFlags, nullptr, nullptr,
                              nullptr));
    if (!sws_) throw RunError(path + ": cannot convert frames for " + choice.encoder);
    SetYuvDetails(sws_.get(), true, e->colorspace, e->height, false);
  }

  void OpenAudioStreams(const std::string& path, const std::vector<const AVStream*>& streams) {
    for (const AVStream* in : streams) {
      const AVCodecID id = in->codecpar->codec_id;
      const int takes = avformat_query_codec(output_->oformat, id, FF_COMPLIANCE_NORMAL) == 0
                            ? AVERROR(EINVAL)
                            : MuxerTakes(output_->oformat, in->codecpar);
      if (takes < 0)
        throw RunError(
            path + ": its container cannot hold the input's " + avcodec_get_name(id) + " audio" +
            (takes == AVERROR_EXPERIMENTAL ? " (this FFmpeg's support for it there is experimental)"
                                           : "") +
            "; try .mkv");
      AVStream* out = avformat_new_stream(output_.get(), nullptr);
      if (!out || avcodec_parameters_copy(out->codecpar, in->codecpar) < 0) throw std::bad_alloc();
      out->codecpar->codec_tag = 0;
      out->time_base = in->time_base;
      audioMap_[in->index] = {out, in->time_base};
    }
  }

  void WriteAudio(PacketList audio) {
    for (PacketPtr& p : audio) {
      auto m = audioMap_.find(p->stream_index);
      if (m == audioMap_.end()) continue;
      const AVRational inBase = m->second.inputBase;
      const int64_t startTs = av_rescale_q(audioStartUs_, AV_TIME_BASE_Q, inBase);
      if (trimAudio_ && p->pts != AV_NOPTS_VALUE &&
          (p->pts < startTs || p->pts >= av_rescale_q(audioEndUs_, AV_TIME_BASE_Q, inBase)))
        continue;
      if (p->pts != AV_NOPTS_VALUE) p->pts -= startTs;
      if (p->dts != AV_NOPTS_VALUE) p->dts -= startTs;
      p->stream_index = m->second.stream->index;
      p->pos = -1;
      av_packet_rescale_ts(p.get(), inBase, m->second.stream->time_base);
      if (int r = av_interleaved_write_frame(output_.get(), p.get()); r < 0) throw WriteFailure(r);
    }
  }

  template <typename Sample>
  void Convert(const hostkit::RgbaImage& image) {
    std::vector<Sample> samples(size_t(image.width) * size_t(image.height) * 4 + kSlackSamples);
    HostToFile(image, 4, samples.data());
    if (av_frame_make_writable(frame_.get()) < 0) throw std::bad_alloc();
    const uint8_t* planes[4] = {reinterpret_cast<const uint8_t*>(samples.data()), nullptr, nullptr,
                                nullptr};
    const int strides[4] = {image.width * 4 * int(sizeof(Sample)), 0, 0, 0};
    sws_scale(sws_.get(), planes, strides, 0, image.height, frame_->data, frame_->linesize);
  }

  void Encode(AVFrame* frame) {
    if (int r = avcodec_send_frame(encoder_.get(), frame); r < 0)
      throw RunError(file_->finalPath() + ": encoding failed (" + AvError(r) + ")");
    for (;;) {
      const int r = avcodec_receive_packet(encoder_.get(), packet_.get());
      if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) return;
      if (r < 0) throw RunError(file_->finalPath() + ": encoding failed (" + AvError(r) + ")");
      packet_->stream_index = stream_->index;
      if (packet_->duration == 0) packet_->duration = 1;
      av_packet_rescale_ts(packet_.get(), encoder_->time_base, stream_->time_base);
      if (int w = av_interleaved_write_frame(output_.get(), packet_.get()); w < 0)
        throw WriteFailure(w);
    }
  }

  // A failed write of the file is the cause of whatever the muxer said.
  RunError WriteFailure(int code) const {
    if (file_->failed()) return file_->Failure();
    return RunError(file_->finalPath() + ": cannot be written (" + AvError(code) + ")");
  }

  // Where an input audio stream goes.
  struct AudioRoute {
    AVStream* stream;      // output stream
    AVRational inputBase;  // time base of the input stream's packets
  };

  Output target_;                       // the output's lock and temporary
  OutputFile* file_ = nullptr;          // the temporary, open (in target_)
  ClipInfo source_;                     // the clip being written
  AvioPtr avio_;                        // writes into file_
  OutputPtr output_;                    // the muxer, writing through avio_
  AVStream* stream_ = nullptr;          // the video stream
  CodecPtr encoder_;                    // its encoder
  AvFramePtr frame_;                    // the frame being encoded
  SwsPtr sws_;                          // from RGBA at the processing depth
  PacketPtr packet_;                    // packet being written
  std::map<int, AudioRoute> audioMap_;  // input stream index -> route
  int64_t next_ = 0;                    // pts of the next frame
  int64_t audioStartUs_ = 0;            // input time of the first written frame
  int64_t audioEndUs_ = 0;              // input time just after the last
  bool trimAudio_ = false;              // only part of the clip is written
};

}  // namespace

std::unique_ptr<FrameReader> OpenVideoReader(const std::string& path, const ReadOptions& options,
                                             const AnimationTiming* animation) {
  return std::make_unique<VideoFileReader>(path, options, animation);
}

std::unique_ptr<FrameWriter> CreateVideoWriter(const std::string& path, const FrameReader& source,
                                               const WriteOptions& options) {
  return std::make_unique<VideoFileWriter>(path, source, options);
}

}  // namespace autocolor::cli
