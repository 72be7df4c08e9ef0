// Videos through FFmpeg's libraries.
//
// Reading: the container is demuxed once up front without decoding, to count
// the video stream's packets; that count is the clip's length, which the host
// needs before the first render (temporal smoothing looks ahead to the end of
// the clip).  The frames are then decoded in order and converted by swscale
// to RGBA at 8 bits, or at 16 bits when the stream has more than 8 bits per
// sample, with the stream's own YUV matrix and range.  A file that ends
// before its counted frames, a packet the demuxer marks corrupt or a decoder
// error ends the run: a partly decoded clip would be corrected from the wrong
// pixels without anyone noticing.  Packets of the audio streams are cloned as
// they are met and handed over with the next frame.
//
// Writing chooses the codec by extension: .mkv FFV1 (lossless RGB: 8-bit
// BGRA/BGR0, or 16-bit RGBA64/RGB48 for 16-bit frames), .mp4 H.264 (x264,
// yuv420p, CRF 18), .mov ProRes 422 HQ (yuv422p10).  Frames are numbered in
// the stream's time base of one frame per tick, so the rate is the source's
// and the duration follows from the frame count.  Audio packets are copied
// with their timestamps moved by the same offset as the video, and only when
// the container can hold their codec; that is checked before anything is
// written.
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

#include <strings.h>

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <map>
#include <vector>

#include "cli_errors.h"
#include "media_backends.h"
#include "output_file.h"
#include "pixel_convert.h"

namespace autocolor::cli {

void PacketDeleter::operator()(AVPacket* packet) const {
  av_packet_free(&packet);
}

namespace {

struct InputCloser {
  void operator()(AVFormatContext* c) const { avformat_close_input(&c); }
};
struct OutputCloser {
  void operator()(AVFormatContext* c) const {
    if (c->pb) avio_closep(&c->pb);
    avformat_free_context(c);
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

InputPtr OpenInputFile(const std::string& path) {
  AVFormatContext* raw = nullptr;
  if (int r = avformat_open_input(&raw, path.c_str(), nullptr, nullptr); r < 0)
    throw RunError(path + ": unknown format: neither an image nor a video this tool reads (" +
                   AvError(r) + ")");
  InputPtr input(raw);
  if (int r = avformat_find_stream_info(raw, nullptr); r < 0)
    throw RunError(path + ": corrupt video (" + AvError(r) + ")");
  return input;
}

// Packets of stream `index`, counted by demuxing the whole file once.
int32_t CountPackets(const std::string& path, int index) {
  InputPtr input = OpenInputFile(path);
  PacketPtr packet = NewPacket();
  int64_t count = 0;
  int r;
  while ((r = av_read_frame(input.get(), packet.get())) >= 0) {
    if (packet->stream_index == index) ++count;
    av_packet_unref(packet.get());
  }
  if (r != AVERROR_EOF) throw RunError(path + ": corrupt or truncated video (" + AvError(r) + ")");
  if (count > INT32_MAX) throw RunError(path + ": too many frames");
  return int32_t(count);
}

// The frames the container says the video stream lasts, or 0 when it does
// not say: the stream's duration, Matroska's DURATION tag, or the file's
// duration when the video is its only stream.
int64_t DeclaredFrames(AVFormatContext* input, AVStream* stream, FrameRate rate) {
  double seconds = 0;
  if (stream->duration != AV_NOPTS_VALUE && stream->duration > 0) {
    seconds = double(stream->duration) * av_q2d(stream->time_base);
  } else if (const AVDictionaryEntry* tag = av_dict_get(stream->metadata, "DURATION", nullptr, 0)) {
    int h = 0, m = 0;
    double sec = 0;
    if (std::sscanf(tag->value, "%d:%d:%lf", &h, &m, &sec) == 3)
      seconds = h * 3600.0 + m * 60.0 + sec;
  } else if (input->nb_streams == 1 && input->duration > 0) {
    seconds = double(input->duration) / AV_TIME_BASE;
  }
  return int64_t(seconds * rate.PerSecond() + 0.5);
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

// Converts a decoded picture into host samples: swscale to RGBA at the
// processing depth with the stream's own matrix and range, then the fixed
// host conversion.  `sws` is the caller's context, kept between frames.
template <typename Sample>
void ConvertPicture(const AVFrame& picture, const ClipInfo& info, SwsPtr* sws,
                    const HostPixels& out) {
  const AVPixelFormat from = AVPixelFormat(picture.format);
  sws->reset(sws_getCachedContext(sws->release(), info.width, info.height, from, info.width,
                                  info.height, HostSideFormat(info.hostBits), kSwsFlags, nullptr,
                                  nullptr, nullptr));
  if (!*sws)
    throw RunError(info.path +
                   ": corrupt or truncated video: its pixel format cannot be converted");
  SetYuvDetails(sws->get(), false, picture.colorspace, info.height,
                picture.color_range == AVCOL_RANGE_JPEG);
  const int rowSamples = info.width * 4;
  // Slack past the last row for swscale's wide stores.
  std::vector<Sample> samples(size_t(rowSamples) * size_t(info.height) + kSlackSamples);
  uint8_t* planes[4] = {reinterpret_cast<uint8_t*>(samples.data()), nullptr, nullptr, nullptr};
  int strides[4] = {rowSamples * int(sizeof(Sample)), 0, 0, 0};
  sws_scale(sws->get(), picture.data, picture.linesize, 0, info.height, planes, strides);
  FileToHost(samples.data(), ChannelLayout::Rgb(true), out);
}

void ConvertPicture(const AVFrame& picture, const ClipInfo& info, SwsPtr* sws,
                    const HostPixels& out) {
  if (info.hostBits == 16)
    ConvertPicture<uint16_t>(picture, info, sws, out);
  else
    ConvertPicture<uint8_t>(picture, info, sws, out);
}

// A decoded picture (a new reference to the decoder's) waiting for its
// conversion, which uses a swscale context of the converting thread's own.
class PendingPicture final : public PendingFrame {
 public:
  PendingPicture(AvFramePtr picture, const ClipInfo& info)
      : picture_(std::move(picture)), info_(info) {}
  void ConvertInto(const HostPixels& out) override {
    thread_local SwsPtr sws;
    ConvertPicture(*picture_, info_, &sws, out);
  }

 private:
  AvFramePtr picture_;    // the decoded picture
  const ClipInfo& info_;  // the reader's clip, which outlives its frames
};

class VideoFileReader final : public FrameReader {
 public:
  VideoFileReader(const std::string& path, const ReadOptions& options) {
    QuietLibraries();
    input_ = OpenInputFile(path);
    const AVCodec* codec = nullptr;
    video_ = av_find_best_stream(input_.get(), AVMEDIA_TYPE_VIDEO, -1, -1, &codec, 0);
    if (video_ < 0 || !codec)
      throw RunError(path +
                     (video_ == AVERROR_DECODER_NOT_FOUND
                          ? ": no decoder for its video stream"
                          : ": unknown format: neither an image nor a video this tool reads"));
    AVStream* stream = input_->streams[video_];
    decoder_.reset(avcodec_alloc_context3(codec));
    if (!decoder_) throw std::bad_alloc();
    avcodec_parameters_to_context(decoder_.get(), stream->codecpar);
    decoder_->thread_count = 0;
    decoder_->err_recognition = AV_EF_CRCCHECK | AV_EF_EXPLODE;
    if (int r = avcodec_open2(decoder_.get(), codec, nullptr); r < 0)
      throw RunError(path + ": its video cannot be decoded (" + AvError(r) + ")");
    errorsBefore_ = gDecoderErrors.load();
    const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(decoder_->pix_fmt);
    if (!desc || decoder_->width <= 0 || decoder_->height <= 0)
      throw RunError(path + ": corrupt video (no picture size or pixel format)");

    info_.kind = MediaKind::kVideo;
    info_.path = path;
    info_.width = decoder_->width;
    info_.height = decoder_->height;
    info_.frameCount = CountPackets(path, video_);
    if (info_.frameCount == 0) throw RunError(path + ": the video has no frames");
    info_.rate = RateOf(input_.get(), stream);
    // A file cut short still demuxes cleanly up to the cut; its header
    // tells how long it should be.  One frame of slack for rounding.
    const int64_t declared = DeclaredFrames(input_.get(), stream, info_.rate);
    if (declared > int64_t(info_.frameCount) + 1)
      throw Corrupt("it holds " + std::to_string(info_.frameCount) + " of the " +
                    std::to_string(declared) + " frames its header declares");
    info_.fileBits = desc->comp[0].depth;
    info_.alpha = (desc->flags & AV_PIX_FMT_FLAG_ALPHA) != 0;
    info_.hostBits = HostBitsFor(options.depth, info_.fileBits);
    if (stream->start_time != AV_NOPTS_VALUE)
      info_.startMicroseconds = av_rescale_q(stream->start_time, stream->time_base, AV_TIME_BASE_Q);
    info_.color = {decoder_->colorspace, decoder_->color_range, decoder_->color_primaries,
                   decoder_->color_trc};
    for (unsigned i = 0; i < input_->nb_streams; ++i)
      if (input_->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO)
        audio_.push_back(input_->streams[i]);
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
    ConvertPicture(*frame_, info_, &sws_, HostPixels::Of(out->image));
    return true;
  }

  bool NextPending(std::unique_ptr<PendingFrame>* frame, PacketList* audio) override {
    const bool got = Decode();
    *audio = std::move(pending_);
    pending_.clear();
    if (!got) return false;
    AvFramePtr picture(av_frame_clone(frame_.get()));
    if (!picture) throw std::bad_alloc();
    *frame = std::make_unique<PendingPicture>(std::move(picture), info_);
    return true;
  }

 private:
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
        if ((frame_->flags & AV_FRAME_FLAG_CORRUPT) || frame_->decode_error_flags ||
            gDecoderErrors.load() != errorsBefore_)
          throw Corrupt("a frame decodes with errors");
        if (frame_->width != info_.width || frame_->height != info_.height)
          throw Corrupt("the picture size changes within the stream");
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

class VideoFileWriter final : public FrameWriter {
 public:
  VideoFileWriter(const std::string& path, const FrameReader& source, const WriteOptions& options)
      : file_(path, options.overwrite), source_(source.info()) {
    QuietLibraries();
    const VideoCodecChoice choice = CodecFor(path);
    const AVOutputFormat* format = av_guess_format(nullptr, path.c_str(), nullptr);
    AVFormatContext* raw = nullptr;
    if (!format ||
        avformat_alloc_output_context2(&raw, format, nullptr, file_.tempPath().c_str()) < 0)
      throw RunError(path + ": cannot create the container");
    output_.reset(raw);
    OpenVideoStream(path, choice);
    OpenAudioStreams(path, source.CopiedStreams());
    if (int r = avio_open(&output_->pb, file_.tempPath().c_str(), AVIO_FLAG_WRITE); r < 0)
      throw RunError(path + ": cannot be written (" + AvError(r) + ")");
    // The colour description goes into the container too: ProRes readers
    // take it from there.
    AVDictionary* muxerOptions = nullptr;
    av_dict_set(&muxerOptions, "movflags", "+write_colr", 0);
    const int header = avformat_write_header(output_.get(), &muxerOptions);
    av_dict_free(&muxerOptions);
    if (int r = header; r < 0) throw RunError(path + ": cannot be written (" + AvError(r) + ")");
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

  std::unique_ptr<PreparedFrame> Prepare(int64_t, const HostPixels& image) override {
    auto prepared = std::make_unique<PreparedPicture>();
    prepared->picture = NewFrame();
    AVFrame* f = prepared->picture.get();
    f->format = pixFmt_;
    f->width = source_.width;
    f->height = source_.height;
    if (av_frame_get_buffer(f, 0) < 0) throw std::bad_alloc();
    if (image.bits == 16)
      Convert<uint16_t>(image, f);
    else
      Convert<uint8_t>(image, f);
    return prepared;
  }

  void WritePrepared(std::unique_ptr<PreparedFrame> frame, PacketList audio) override {
    WriteAudio(std::move(audio));
    AVFrame* picture = static_cast<PreparedPicture&>(*frame).picture.get();
    picture->pts = next_++;
    Encode(picture);
  }

  void Finish(PacketList audio) override {
    WriteAudio(std::move(audio));
    Encode(nullptr);
    if (int r = av_write_trailer(output_.get()); r < 0)
      throw RunError(file_.finalPath() + ": cannot be written (" + AvError(r) + ")");
    if (int r = avio_closep(&output_->pb); r < 0)
      throw RunError(file_.finalPath() + ": cannot be written (" + AvError(r) + ")");
    file_.Commit();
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
    // The encoder uses every core (its own threads: slices for FFV1 and
    // ProRes, frames for x264); frames reach it converted already.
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
      // Version 3: slices coded in parallel, each with a checksum that lets
      // a later read detect damage.  Pictures of HD size get 24 slices, so
      // that every core has some; smaller ones keep the encoder's choice.
      e->gop_size = 1;
      e->level = 3;
      if (source_.width >= 640 && source_.height >= 360) e->slices = 24;
      av_opt_set_int(e->priv_data, "slicecrc", 1, 0);
    }
    if (output_->oformat->flags & AVFMT_GLOBALHEADER) e->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if (int r = avcodec_open2(e, codec, nullptr); r < 0)
      throw RunError(path + ": the " + choice.encoder + " encoder refuses the clip (" + AvError(r) +
                     ")");
    avcodec_parameters_from_context(stream_->codecpar, e);
    stream_->time_base = e->time_base;
    stream_->avg_frame_rate = e->framerate;

    pixFmt_ = pixFmt;
    // Refused now rather than at the first frame.
    SwsPtr check(sws_getContext(source_.width, source_.height, HostSideFormat(source_.hostBits),
                                source_.width, source_.height, pixFmt, kSwsFlags, nullptr, nullptr,
                                nullptr));
    if (!check) throw RunError(path + ": cannot convert frames for " + choice.encoder);
  }

  void OpenAudioStreams(const std::string& path, const std::vector<const AVStream*>& streams) {
    for (const AVStream* in : streams) {
      const AVCodecID id = in->codecpar->codec_id;
      if (avformat_query_codec(output_->oformat, id, FF_COMPLIANCE_NORMAL) == 0)
        throw RunError(path + ": its container cannot hold the input's " + avcodec_get_name(id) +
                       " audio (try .mkv)");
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
      if (int r = av_interleaved_write_frame(output_.get(), p.get()); r < 0)
        throw RunError(file_.finalPath() + ": cannot be written (" + AvError(r) + ")");
    }
  }

  // A frame converted for the encoder.
  struct PreparedPicture final : PreparedFrame {
    AvFramePtr picture;  // in the encoder's pixel format
  };

  // Converts host samples into `picture`, with a swscale context of the
  // converting thread's own.
  template <typename Sample>
  void Convert(const HostPixels& image, AVFrame* picture) const {
    thread_local SwsPtr sws;
    sws.reset(sws_getCachedContext(sws.release(), source_.width, source_.height,
                                   HostSideFormat(source_.hostBits), source_.width, source_.height,
                                   pixFmt_, kSwsFlags, nullptr, nullptr, nullptr));
    if (!sws) throw RunError(file_.finalPath() + ": cannot convert frames for its encoder");
    SetYuvDetails(sws.get(), true, encoder_->colorspace, source_.height, false);
    std::vector<Sample> samples(size_t(image.width) * size_t(image.height) * 4 + kSlackSamples);
    HostToFile(image, 4, samples.data());
    const uint8_t* planes[4] = {reinterpret_cast<const uint8_t*>(samples.data()), nullptr, nullptr,
                                nullptr};
    const int strides[4] = {image.width * 4 * int(sizeof(Sample)), 0, 0, 0};
    sws_scale(sws.get(), planes, strides, 0, image.height, picture->data, picture->linesize);
  }

  void Encode(AVFrame* frame) {
    if (int r = avcodec_send_frame(encoder_.get(), frame); r < 0)
      throw RunError(file_.finalPath() + ": encoding failed (" + AvError(r) + ")");
    for (;;) {
      const int r = avcodec_receive_packet(encoder_.get(), packet_.get());
      if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) return;
      if (r < 0) throw RunError(file_.finalPath() + ": encoding failed (" + AvError(r) + ")");
      packet_->stream_index = stream_->index;
      if (packet_->duration == 0) packet_->duration = 1;
      av_packet_rescale_ts(packet_.get(), encoder_->time_base, stream_->time_base);
      if (int w = av_interleaved_write_frame(output_.get(), packet_.get()); w < 0)
        throw RunError(file_.finalPath() + ": cannot be written (" + AvError(w) + ")");
    }
  }

  // Where an input audio stream goes.
  struct AudioRoute {
    AVStream* stream;      // output stream
    AVRational inputBase;  // time base of the input stream's packets
  };

  OutputFile file_;                         // the temporary file and its final name
  ClipInfo source_;                         // the clip being written
  OutputPtr output_;                        // the muxer
  AVStream* stream_ = nullptr;              // the video stream
  CodecPtr encoder_;                        // its encoder
  AVPixelFormat pixFmt_ = AV_PIX_FMT_NONE;  // the encoder's pixel format
  PacketPtr packet_;                        // packet being written
  std::map<int, AudioRoute> audioMap_;      // input stream index -> route
  int64_t next_ = 0;                        // pts of the next frame
  int64_t audioStartUs_ = 0;                // input time of the first written frame
  int64_t audioEndUs_ = 0;                  // input time just after the last
  bool trimAudio_ = false;                  // only part of the clip is written
};

}  // namespace

std::unique_ptr<FrameReader> OpenVideoReader(const std::string& path, const ReadOptions& options) {
  return std::make_unique<VideoFileReader>(path, options);
}

std::unique_ptr<FrameWriter> CreateVideoWriter(const std::string& path, const FrameReader& source,
                                               const WriteOptions& options) {
  return std::make_unique<VideoFileWriter>(path, source, options);
}

}  // namespace autocolor::cli
