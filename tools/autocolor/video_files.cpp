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
// header, and every decoder is told the limit.  Packets of the audio and
// subtitle streams are cloned as they are met and handed over with the next
// frame.  An animated GIF or PNG is read the same way; the host's clock runs at
// the rate its own frame delays give (animated_images.h), as the demuxer's
// estimate comes from the first few frames only.
//
// Writing chooses the codec by extension unless --codec says: .mkv and
// .avi FFV1 (lossless RGB: 8-bit BGRA/BGR0, or 16-bit RGBA64/RGB48 for
// 16-bit frames), .mp4 H.264 (x264, CRF 18, 10-bit for deeper frames), .mov
// ProRes 422 HQ (4444 for alpha or more than 10 bits), .webm VP9.  A
// constant-rate clip is stamped one tick a frame at its rate; a
// variable-rate one keeps its frames' own time stamps and time base.  The
// video stream keeps the source's pixel aspect, colour description,
// rotation and HDR side data where the container holds them.  The other
// streams are copied with their timestamps moved by the same offset as the
// video, where the container can hold their codec (checked before anything
// is written, with the muxer itself, which may refuse a codec its list
// holds); audio it cannot hold is re-encoded (audio_encoder.h).  Chapters
// and tags are copied too; whatever is left out is noted (notes.h).  The
// muxer writes through an AVIOContext of ours over the exclusively
// created temporary (output_file.h) rather than a file it opens by name.
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/display.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

#include <strings.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <climits>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <numeric>
#include <vector>

#include "animated_images.h"
#include "audio_encoder.h"
#include "av_support.h"
#include "cli_errors.h"
#include "engine/notes.h"
#include "output_file.h"
#include "pixel_convert.h"
#include "segment.h"
#include "video_files.h"
#include "video_index.h"

namespace autocolor::cli {

void PacketDeleter::operator()(AVPacket* packet) const {
  av_packet_free(&packet);
}

namespace {

// Outputs write through an AVIOContext of the writer's own (WriteContext,
// an AvioPtr), which the writer frees after the muxer.
struct OutputCloser {
  void operator()(AVFormatContext* c) const { avformat_free_context(c); }
};
struct SwsCloser {
  void operator()(SwsContext* s) const { sws_freeContext(s); }
};
using OutputPtr = std::unique_ptr<AVFormatContext, OutputCloser>;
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

// The frame size limit a decoder of `par` is given (FFmpeg's own is
// INT_MAX pixels).  A decoder counts a frame's rows padded to its widest
// alignment, 64 pixels, as it allocates one, so a frame the tool's limit
// lets through (its size in the header is checked first) passes padded.
int64_t DecoderPixelLimit(const AVCodecParameters& par, int64_t maxPixels) {
  const int64_t padded = (int64_t(par.width) + 63) / 64 * 64 * std::max(par.height, 0);
  return std::min<int64_t>(std::max(maxPixels, padded), INT_MAX);
}

// Options of every decoder the tool opens: the frame size limit, for each
// of the file's streams.
struct StreamOptions {
  StreamOptions(const AVFormatContext& input, int64_t maxPixels)
      : dicts(input.nb_streams, nullptr) {
    for (unsigned i = 0; i < input.nb_streams; ++i) {
      const int64_t limit = DecoderPixelLimit(*input.streams[i]->codecpar, maxPixels);
      av_dict_set(&dicts[i], "max_pixels", std::to_string(limit).c_str(), 0);
    }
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
  StreamOptions options(*raw, maxPixels);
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
  decoder->max_pixels = DecoderPixelLimit(*stream->codecpar, maxPixels);
  if (int r = avcodec_open2(decoder.get(), codec, nullptr); r < 0)
    throw RunError(path + ": its video cannot be decoded (" + AvError(r) + ")");
  return decoder;
}

// Pictures a decoder keeps besides the one it hands out: one for each frame
// thread, and those later pictures may refer to (the most H.264 and HEVC
// allow, 8 for VP9 and AV1, 2 for the rest: the picture before and the one
// before that, for B-frames or an animation's disposal).
int HeldPictures(const AVCodecContext& decoder) {
  const AVCodecDescriptor* d = avcodec_descriptor_get(decoder.codec_id);
  const AVCodecID id = decoder.codec_id;
  const int references = d && (d->props & AV_CODEC_PROP_INTRA_ONLY)         ? 0
                         : id == AV_CODEC_ID_H264 || id == AV_CODEC_ID_HEVC ? 16
                         : id == AV_CODEC_ID_VP9 || id == AV_CODEC_ID_AV1   ? 8
                                                                            : 2;
  const bool frameThreads = (decoder.active_thread_type & FF_THREAD_FRAME) != 0;
  return (frameThreads ? std::max(1, decoder.thread_count) : 1) + references;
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
  std::vector<int64_t> starts;        // when each frame presented starts (AV_NOPTS_VALUE: unsaid)
  int64_t lastDuration = 0;           // how long the last frame lasts, when the file says
  std::vector<PacketStamp> packets;   // its packets that present frames, in file order
};

// How long a decoded frame lasts, in its stream's time base (0: unsaid).
int64_t DurationOf(const AVFrame& frame) {
#if LIBAVUTIL_VERSION_INT >= AV_VERSION_INT(57, 30, 100)
  return frame.duration;
#else
  return frame.pkt_duration;
#endif
}

// Demuxes the whole file once to count the frames of stream `index`: the
// host needs the clip's length before the first render.  A packet of an
// intra-only codec is one frame, and so is one of FFV1 (whose frames after
// a key frame start from its coder's state, so FFmpeg does not call it
// intra-only, but each packet still holds one whole picture and the
// decoder gives it back at once).  Other codecs may hold two fields, a
// hidden frame or a frame that only serves to decode the next one in a
// packet, so their frames are counted by decoding.  Either way packets that
// an edit list cuts away (marked for discarding) present no frame.  A
// damaged packet or a demuxer error refuses the file here, and so does a
// decoding error where the frames are counted by decoding, before any
// output is written; the decoding for the render checks every frame again.
// Decoding a long file takes a while, so `stop` (Ctrl-C) is polled between
// packets.
StreamSurvey SurveyStream(const std::string& path, int index, const AVCodec* codec,
                          const Picture& picture, const ReadOptions& options) {
  const int64_t maxPixels = options.maxPixels;
  InputPtr input = OpenInputFile(path, maxPixels);
  const AVStream* stream = input->streams[index];
  const AVCodecDescriptor* descriptor = avcodec_descriptor_get(stream->codecpar->codec_id);
  const bool intraOnly = (descriptor && (descriptor->props & AV_CODEC_PROP_INTRA_ONLY)) ||
                         stream->codecpar->codec_id == AV_CODEC_ID_FFV1;
  CodecPtr decoder = intraOnly ? nullptr : OpenDecoder(path, stream, codec, maxPixels);
  AvFramePtr frame = NewFrame();
  const int64_t errorsBefore = gDecoderErrors.load();
  StreamSurvey survey;
  auto receiveFrames = [&] {
    int r;
    while ((r = avcodec_receive_frame(decoder.get(), frame.get())) == 0) {
      CheckFrame(path, *frame, survey.frames++, picture, errorsBefore);
      survey.starts.push_back(frame->best_effort_timestamp);
      survey.lastDuration = DurationOf(*frame);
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
      if (!(packet->flags & AV_PKT_FLAG_DISCARD))
        survey.packets.push_back({packet->pts != AV_NOPTS_VALUE ? packet->pts : INT64_MIN,
                                  (packet->flags & AV_PKT_FLAG_KEY) != 0});
      if (at != AV_NOPTS_VALUE)
        survey.endTicks = std::max(survey.endTicks == AV_NOPTS_VALUE ? at : survey.endTicks,
                                   at + std::max<int64_t>(packet->duration, 0));
      if (intraOnly) {
        if (!(packet->flags & AV_PKT_FLAG_DISCARD)) {
          ++survey.frames;
          survey.starts.push_back(at);
          survey.lastDuration = packet->duration;
        }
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

// "25", "30000/1001".
std::string RateText(FrameRate rate) {
  return std::to_string(rate.num) + (rate.den != 1 ? "/" + std::to_string(rate.den) : "");
}

// Stream side data across the two APIs FFmpeg has had for it.
const uint8_t* StreamSideDataOf(const AVStream* stream, AVPacketSideDataType type, size_t* size) {
#if LIBAVFORMAT_VERSION_INT >= AV_VERSION_INT(60, 15, 100)
  const AVPacketSideData* sd = av_packet_side_data_get(stream->codecpar->coded_side_data,
                                                       stream->codecpar->nb_coded_side_data, type);
  if (!sd) return nullptr;
  *size = sd->size;
  return sd->data;
#else
  return av_stream_get_side_data(stream, type, size);
#endif
}

void AddStreamSideData(AVStream* stream, const StreamSideData& data) {
#if LIBAVFORMAT_VERSION_INT >= AV_VERSION_INT(60, 15, 100)
  AVPacketSideData* sd = av_packet_side_data_new(
      &stream->codecpar->coded_side_data, &stream->codecpar->nb_coded_side_data,
      AVPacketSideDataType(data.type), data.bytes.size(), 0);
  uint8_t* bytes = sd ? sd->data : nullptr;
#else
  uint8_t* bytes =
      av_stream_new_side_data(stream, AVPacketSideDataType(data.type), data.bytes.size());
#endif
  if (!bytes) throw std::bad_alloc();
  std::memcpy(bytes, data.bytes.data(), data.bytes.size());
}

// When the frames of the survey are shown.  Times that are missing or do
// not increase are no times at all, and the frames are then shown at the
// average rate (a note says so).  A clip is constant-rate when every frame
// starts within a tick of its slot at that rate: Matroska rounds times to
// milliseconds.
FrameTimes TimesOf(const std::string& path, const StreamSurvey& survey, AVRational base,
                   FrameRate rate) {
  const std::vector<int64_t>& t = survey.starts;
  for (size_t i = 0; i < t.size(); ++i)
    if (t[i] == AV_NOPTS_VALUE || (i > 0 && t[i] <= t[i - 1])) {
      Note(path + ": its frames' time stamps are missing or out of order; they are written at " +
           RateText(rate) + " frames per second");
      return FrameTimes{};
    }
  FrameTimes times;
  times.base = {base.num, base.den};
  times.starts = t;
  // Ticks from the first frame to frame i at the average rate.
  const auto slot = [&](int64_t i) {
    return av_rescale(i, int64_t(rate.den) * base.den, int64_t(rate.num) * base.num);
  };
  for (size_t i = 0; i < t.size() && times.constantRate; ++i)
    times.constantRate = std::llabs(t[i] - t.front() - slot(int64_t(i))) <= 1;
  const int64_t last = survey.lastDuration > 0 ? survey.lastDuration : slot(1);
  times.end = t.back() + std::max<int64_t>(last, 1);
  return times;
}

Tags TagsOf(const AVDictionary* dict) {
  Tags tags;
  const AVDictionaryEntry* e = nullptr;
  while ((e = av_dict_get(dict, "", e, AV_DICT_IGNORE_SUFFIX))) tags.emplace_back(e->key, e->value);
  return tags;
}

std::vector<Chapter> ChaptersOf(const AVFormatContext* input) {
  std::vector<Chapter> chapters;
  for (unsigned i = 0; i < input->nb_chapters; ++i) {
    const AVChapter* c = input->chapters[i];
    chapters.push_back(
        {{c->time_base.num, c->time_base.den}, c->start, c->end, TagsOf(c->metadata)});
  }
  return chapters;
}

// The side data of `stream` that the output keeps: rotation and HDR.
std::vector<StreamSideData> KeptSideData(const AVStream* stream) {
  std::vector<StreamSideData> kept;
  for (AVPacketSideDataType type :
       {AV_PKT_DATA_DISPLAYMATRIX, AV_PKT_DATA_MASTERING_DISPLAY_METADATA,
        AV_PKT_DATA_CONTENT_LIGHT_LEVEL}) {
    size_t size = 0;
    const uint8_t* data = StreamSideDataOf(stream, type, &size);
    if (data && size > 0) kept.push_back({int(type), std::vector<uint8_t>(data, data + size)});
  }
  return kept;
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
class PendingPicture final : public DecodedFrame {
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
  VideoFileReader(const std::string& path, const ReadOptions& options,
                  const AnimationTiming* animation)
      : maxPixels_(options.maxPixels), videoOnly_(options.videoOnly) {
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
    CheckDecodableSize(path, stream->codecpar->width, stream->codecpar->height);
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
    info_.times = TimesOf(path, survey, stream->time_base, info_.rate);
    info_.frameCount = int32_t(survey.frames);
    CheckComplete(input_.get(), stream, survey);
    // Seeking goes by the frames' times, so a clip without them is decoded
    // from its start.
    info_.seekFrames = info_.times.starts.empty() ? std::vector<int32_t>{0}
                                                  : SeekFrames(survey.packets, survey.starts);
    if (animation) TakeTiming(*animation);
    info_.fileBits = desc->comp[0].depth;
    info_.alpha = (desc->flags & AV_PIX_FMT_FLAG_ALPHA) != 0;
    info_.hostBits = HostBitsFor(options.depth, info_.fileBits);
    info_.firstNumber = options.start.value_or(0);
    if (stream->start_time != AV_NOPTS_VALUE)
      info_.startMicroseconds = av_rescale_q(stream->start_time, stream->time_base, AV_TIME_BASE_Q);
    const AVCodecParameters& par = *stream->codecpar;
    info_.color = {par.color_space, par.color_range, par.color_primaries, par.color_trc,
                   par.chroma_location};
    NoteAssumedMatrix(*desc);
    const AVRational sar = av_guess_sample_aspect_ratio(input_.get(), stream, nullptr);
    if (sar.num > 0 && sar.den > 0) info_.sampleAspect = {sar.num, sar.den};
    info_.sideData = KeptSideData(stream);
    info_.containerTags = TagsOf(input_->metadata);
    info_.videoTags = TagsOf(stream->metadata);
    info_.chapters = ChaptersOf(input_.get());
    for (unsigned i = 0; i < input_->nb_streams; ++i)
      if (int(i) != video_) others_.push_back(input_->streams[i]);
    decoder_ = OpenDecoder(path, stream, codec, options.maxPixels);
    info_.decodedBytes = uint64_t(
        std::max(0, av_image_get_buffer_size(picture_.format, picture_.width, picture_.height, 1)));
    info_.decoderBytes = uint64_t(HeldPictures(*decoder_)) * info_.decodedBytes;
    errorsBefore_ = gDecoderErrors.load();
    packet_ = NewPacket();
    frame_ = NewFrame();
  }

  std::vector<const AVStream*> CopiedStreams() const override {
    return {others_.begin(), others_.end()};
  }

  void SkipTo(int32_t index) override {
    if (videoOnly_) SeekBefore(index);
    while (next_ < index)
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

  bool NextCopiedPacket(PacketPtr* packet) override {
    for (;;) {
      const int r = av_read_frame(input_.get(), packet_.get());
      if (r == AVERROR_EOF) return false;
      if (r < 0) throw Corrupt(AvError(r));
      if (packet_->stream_index == video_) {
        av_packet_unref(packet_.get());
        continue;
      }
      KeepAudio();
      if (pending_.empty()) continue;
      *packet = std::move(pending_.back());
      pending_.clear();
      return true;
    }
  }

  bool NextPending(std::unique_ptr<DecodedFrame>* frame, PacketList* audio) override {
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
  // An animated image's timing, read from its frame delays; their count
  // must be the frames the demuxer found.
  void TakeTiming(const AnimationTiming& animation) {
    if (animation.times.durations.size() != size_t(info_.frameCount))
      throw Corrupt("its headers time " + std::to_string(animation.times.durations.size()) +
                    " frames and it holds " + std::to_string(info_.frameCount));
    info_.delays = animation.times;
    info_.times = TimesOfDelays(animation.times);
    info_.seekFrames = {0};
    if (!animation.note.empty()) info_.notes.push_back(animation.note);
  }

  // Decodes the next frame into frame_; false at the end of the clip, after
  // reading the rest of the file for its audio.
  bool Decode() {
    if (held_) {
      held_ = false;
      ++next_;
      return true;
    }
    if (next_ >= info_.frameCount) {
      DrainAudio();
      return false;
    }
    for (;;) {
      int r = avcodec_receive_frame(decoder_.get(), frame_.get());
      if (r == 0) {
        CheckFrame(info_.path, *frame_, next_, picture_, errorsBefore_);
        ++next_;
        ++decoded_;
        return true;
      }
      if (r == AVERROR_EOF)
        throw Corrupt("it ends after " + std::to_string(next_) + " of its " +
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

  // A YUV stream without a matrix is read with the one players assume for
  // its size (GuessedSpace); the user hears of the guess.
  void NoteAssumedMatrix(const AVPixFmtDescriptor& desc) const {
    if (info_.color.space != AVCOL_SPC_UNSPECIFIED || (desc.flags & AV_PIX_FMT_FLAG_RGB) ||
        desc.nb_components < 3)
      return;
    const bool hd = GuessedSpace(info_.height) == AVCOL_SPC_BT709;
    Note(info_.path + ": its video has no colour matrix tag; read as " +
         (hd ? "BT.709, as players do for HD" : "BT.601, as players do below 720 rows"));
  }

  // Moves the demuxer to the last seek point at or before `index` when it
  // is ahead of the next frame, so that a shard late in a long clip decodes
  // from there only.  Where the demuxer lands anywhere but on that point's
  // packet, or the decoder's first frame from there is not that point's,
  // the file is read again from its start: slower, never other frames.
  void SeekBefore(int32_t index) {
    const int32_t point = SeekFrameBefore(info_.seekFrames, index);
    if (point <= next_) return;
    const int64_t pts = info_.times.starts[size_t(point)];
    if (av_seek_frame(input_.get(), video_, pts, AVSEEK_FLAG_BACKWARD) < 0) return Restart();
    avcodec_flush_buffers(decoder_.get());
    int r;
    while ((r = av_read_frame(input_.get(), packet_.get())) >= 0 && packet_->stream_index != video_)
      av_packet_unref(packet_.get());
    if (r < 0) throw Corrupt(AvError(r));
    const bool landed = packet_->pts == pts;
    const int sent = landed ? avcodec_send_packet(decoder_.get(), packet_.get()) : 0;
    av_packet_unref(packet_.get());
    if (sent < 0) throw Corrupt(AvError(sent));
    if (!landed) return Restart();
    next_ = point;
    if (!Decode() || frame_->best_effort_timestamp != pts) return Restart();
    // The point's frame stays in frame_ for the next Decode.
    --next_;
    held_ = true;
  }

  // Opens the file again, to decode it from its first frame.
  void Restart() {
    input_ = OpenInputFile(info_.path, maxPixels_);
    avcodec_flush_buffers(decoder_.get());
    held_ = false;
    next_ = 0;
  }

  // Keeps the packet read when its stream is one the writer may copy:
  // audio and subtitles.
  void KeepAudio() {
    const int index = packet_->stream_index;
    const AVMediaType type = index >= 0 && unsigned(index) < input_->nb_streams
                                 ? input_->streams[index]->codecpar->codec_type
                                 : AVMEDIA_TYPE_UNKNOWN;
    const bool copied = !videoOnly_ && index != video_ &&
                        (type == AVMEDIA_TYPE_AUDIO || type == AVMEDIA_TYPE_SUBTITLE);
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

  InputPtr input_;                 // the demuxer
  int video_ = -1;                 // index of the video stream
  CodecPtr decoder_;               // its decoder
  std::vector<AVStream*> others_;  // streams besides the video, for the writer to copy
  PacketPtr packet_;               // packet being read
  AvFramePtr frame_;               // frame being decoded
  SwsPtr sws_;                     // to RGBA at the processing depth
  PacketList pending_;             // audio read since the last frame
  Picture picture_;                // what every frame must decode to
  bool drained_ = false;           // the rest of the file was read for audio
  int64_t errorsBefore_ = 0;       // decoder errors logged before this file was opened
  int64_t maxPixels_;              // largest frame accepted, for opening the file again
  bool videoOnly_;                 // no other packets are wanted: drop them, seek freely
  int32_t next_ = 0;               // index of the next frame Decode gives
  bool held_ = false;              // frame_ holds frame next_ already (SeekBefore)
};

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

// The video codecs an output may be written in, by the names --codec takes.
struct VideoCodec {
  const char* name;     // as --codec names it
  const char* encoder;  // FFmpeg's encoder
  int crfLimit;         // largest rate factor (--crf), 0: the codec takes none
  int defaultCrf;       // the rate factor unless --crf says
  // What the encoder holds, in bytes a pixel of 8-bit 4:2:0 frames (its
  // lookahead, references and threads' frames, its packet buffers), as
  // measured on FFmpeg 5.1's encoders with the settings below, rounded up.
  int heldBytesPerPixel;
  bool heldScalesWithFormat;  // deeper or fuller samples hold more (not FFV1's buffer)
};

// Threads of the encoders whose output depends on their number (x264,
// libvpx): fixed, so that a clip encodes alike on every machine.
constexpr int kFixedEncoderThreads = 8;
// Frames x265 encodes at once, which its output depends on.
constexpr int kHevcFrameThreads = 4;

constexpr VideoCodec kVideoCodecs[] = {
    // FFV1's is its worst-case packet buffer, 148 bytes a pixel whatever
    // the samples.
    {"ffv1", "ffv1", 0, 0, 160, false},       {"h264", "libx264", 51, 18, 270, true},
    {"hevc", "libx265", 51, 20, 250, true},   {"prores", "prores_ks", 0, 0, 80, true},
    {"vp9", "libvpx-vp9", 63, 24, 170, true},
};

std::string LowerExtensionOf(const std::string& path) {
  std::string ext = path.substr(path.rfind('.') + 1);
  std::transform(ext.begin(), ext.end(), ext.begin(),
                 [](unsigned char c) { return char(std::tolower(c)); });
  return ext;
}

// The codec of an output extension unless --codec says: lossless FFV1 in
// Matroska and AVI, H.264 in MP4, ProRes in QuickTime, VP9 in WebM.
const VideoCodec& CodecFor(const std::string& path, const std::string& asked) {
  const std::string ext = LowerExtensionOf(path);
  const std::string name = !asked.empty()  ? asked
                           : ext == "mp4"  ? "h264"
                           : ext == "mov"  ? "prores"
                           : ext == "webm" ? "vp9"
                                           : "ffv1";
  for (const VideoCodec& c : kVideoCodecs)
    if (name == c.name) return c;
  throw UsageError("--codec: \"" + asked + "\" is not ffv1, h264, hevc, prores or vp9 for a video");
}

// Whether every frame of `codec` is coded on its own.
bool IntraOnly(const VideoCodec& codec) {
  return codec.name == std::string("ffv1") || codec.name == std::string("prores");
}

// Frames of the clip between fresh encoders: 1 for the intra-only codecs,
// whose frames never depend on one another, else --gop.
int32_t GroupFrames(const VideoCodec& codec, const EncodeOptions& encode) {
  return IntraOnly(codec) ? 1 : encode.gop.value_or(kDefaultGop);
}

// The pixel format a codec stores the clip in unless --pix-fmt says: the
// processing depth where the codec holds it, and alpha where it holds that.
// ProRes is 4444 for alpha and for more than 10 bits, else 422 HQ.
AVPixelFormat DefaultPixelFormat(const std::string& codec, const ClipInfo& source) {
  const bool deep = source.hostBits == 16;
  const bool deeper = deep && (source.floatSamples || source.fileBits > 10);
  if (codec == "ffv1")
    return source.alpha ? (deep ? AV_PIX_FMT_RGBA64LE : AV_PIX_FMT_BGRA)
                        : (deep ? AV_PIX_FMT_RGB48LE : AV_PIX_FMT_BGR0);
  if (codec == "prores")
    return source.alpha ? AV_PIX_FMT_YUVA444P10LE
                        : (deeper ? AV_PIX_FMT_YUV444P10LE : AV_PIX_FMT_YUV422P10LE);
  if (codec == "h264") return deep ? AV_PIX_FMT_YUV420P10LE : AV_PIX_FMT_YUV420P;
  return deeper ? AV_PIX_FMT_YUV420P12LE : deep ? AV_PIX_FMT_YUV420P10LE : AV_PIX_FMT_YUV420P;
}

bool EncoderTakes(const AVCodec& encoder, AVPixelFormat format) {
  for (const AVPixelFormat* f = encoder.pix_fmts; f && *f != AV_PIX_FMT_NONE; ++f)
    if (*f == format) return true;
  return false;
}

std::string PixelFormatsOf(const AVCodec& encoder) {
  std::string list;
  for (const AVPixelFormat* f = encoder.pix_fmts; f && *f != AV_PIX_FMT_NONE; ++f)
    list += (list.empty() ? "" : ", ") + std::string(av_get_pix_fmt_name(*f));
  return list;
}

// Bits per sample of the clip as the file holds it, at most the 16 that
// the host carries.
int SourceBits(const ClipInfo& source) {
  return source.floatSamples ? 16 : std::min(source.fileBits, 16);
}

// The colour description written: the source video's own where it has
// one.  A YUV output of a source without a matrix (a still, an RGB or
// untagged video) gets the one players assume for its size, and BT.709 or
// BT.601 primaries and transfer with it; an RGB output says RGB, with the
// source's primaries and transfer where it has them.
struct OutputColor {
  AVColorSpace space = AVCOL_SPC_UNSPECIFIED;
  AVColorRange range = AVCOL_RANGE_UNSPECIFIED;
  AVColorPrimaries primaries = AVCOL_PRI_UNSPECIFIED;
  AVColorTransferCharacteristic transfer = AVCOL_TRC_UNSPECIFIED;
  AVChromaLocation chroma = AVCHROMA_LOC_UNSPECIFIED;
};

OutputColor ColorFor(const ClipInfo& source, const AVPixFmtDescriptor& format, bool prores) {
  const VideoColor& c = source.color;
  const bool video = source.kind == MediaKind::kVideo;
  OutputColor out;
  if (video) {
    out.primaries = AVColorPrimaries(c.primaries);
    out.transfer = AVColorTransferCharacteristic(c.transfer);
  }
  if (format.flags & AV_PIX_FMT_FLAG_RGB) {
    out.space = AVCOL_SPC_RGB;
    out.range = AVCOL_RANGE_JPEG;
    return out;
  }
  const bool yuvSource = video && c.space != AVCOL_SPC_UNSPECIFIED && c.space != AVCOL_SPC_RGB;
  const bool hd = GuessedSpace(source.height) == AVCOL_SPC_BT709;
  out.space = yuvSource ? AVColorSpace(c.space) : GuessedSpace(source.height);
  if (out.primaries == AVCOL_PRI_UNSPECIFIED)
    out.primaries = hd ? AVCOL_PRI_BT709 : AVCOL_PRI_SMPTE170M;
  if (out.transfer == AVCOL_TRC_UNSPECIFIED)
    out.transfer = hd ? AVCOL_TRC_BT709 : AVCOL_TRC_SMPTE170M;
  // ProRes is limited range by definition.
  out.range =
      yuvSource && c.range == AVCOL_RANGE_JPEG && !prores ? AVCOL_RANGE_JPEG : AVCOL_RANGE_MPEG;
  if (video && (format.log2_chroma_w > 0 || format.log2_chroma_h > 0))
    out.chroma = AVChromaLocation(c.chromaLocation);
  return out;
}

// Whether the source video says more of its colour than RGB does.
bool HasColorDescription(const ClipInfo& source) {
  const VideoColor& c = source.color;
  return source.kind == MediaKind::kVideo &&
         (c.primaries != AVCOL_PRI_UNSPECIFIED || c.transfer != AVCOL_TRC_UNSPECIFIED ||
          (c.space != AVCOL_SPC_UNSPECIFIED && c.space != AVCOL_SPC_RGB));
}

// A converter from host samples to `format`, with chroma subsampled where
// `chroma` says it sits (swscale's own centre otherwise).
SwsPtr ScalerTo(int width, int height, AVPixelFormat from, AVPixelFormat to,
                AVChromaLocation chroma) {
  SwsPtr sws(sws_alloc_context());
  if (!sws) throw std::bad_alloc();
  av_opt_set_int(sws.get(), "srcw", width, 0);
  av_opt_set_int(sws.get(), "srch", height, 0);
  av_opt_set_int(sws.get(), "dstw", width, 0);
  av_opt_set_int(sws.get(), "dsth", height, 0);
  av_opt_set_int(sws.get(), "src_format", from, 0);
  av_opt_set_int(sws.get(), "dst_format", to, 0);
  av_opt_set_int(sws.get(), "sws_flags", kSwsFlags, 0);
  int x = 0, y = 0;
#if LIBAVUTIL_VERSION_INT >= AV_VERSION_INT(58, 29, 100)
  const bool sited =
      chroma != AVCHROMA_LOC_UNSPECIFIED && av_chroma_location_enum_to_pos(&x, &y, chroma) == 0;
#else
  const bool sited =
      chroma != AVCHROMA_LOC_UNSPECIFIED && avcodec_enum_to_chroma_pos(&x, &y, chroma) == 0;
#endif
  if (sited) {
    av_opt_set_int(sws.get(), "dst_h_chr_pos", x, 0);
    av_opt_set_int(sws.get(), "dst_v_chr_pos", y, 0);
  }
  if (sws_init_context(sws.get(), nullptr, nullptr) < 0) return nullptr;
  return sws;
}

// The audio codec a container gets when it cannot hold the input's: Opus
// in WebM, AAC elsewhere.
const char* FallbackAudioCodec(const std::string& ext) {
  return ext == "webm" ? "opus" : "aac";
}

// "audio stream 1 (pcm_s16le)".
std::string StreamName(const AVStream& stream) {
  const char* type = av_get_media_type_string(stream.codecpar->codec_type);
  return std::string(type ? type : "data") + " stream " + std::to_string(stream.index) + " (" +
         avcodec_get_name(stream.codecpar->codec_id) + ")";
}

// Writes frames through an encoder, or (autocolor join) packets encoded
// before, with the same streams, muxer setup and time stamps either way.
class VideoFileWriter final : public FrameWriter, public PacketWriter {
 public:
  // `copied`: the stream whose packets arrive encoded (PacketWriter), null
  // to encode frames.  An encoder is opened either way, for the stream's
  // description (TakeCodecHeader).
  VideoFileWriter(const std::string& path, const FrameReader& source, const WriteOptions& options,
                  const AVCodecParameters* copied)
      : target_(path, options.overwrite),
        source_(source.info()),
        ext_(LowerExtensionOf(path)),
        codec_(CodecFor(path, options.encode.codec)),
        encode_(options.encode),
        group_(GroupFrames(codec_, options.encode)),
        firstFrame_(options.frames.first),
        nextFrame_(options.frames.first),
        piecePlaceholder_(options.segment ? options.segmentPlaceholder : "") {
    QuietLibraries();
    const AVOutputFormat* format = av_guess_format(nullptr, path.c_str(), nullptr);
    AVFormatContext* raw = nullptr;
    if (!format || avformat_alloc_output_context2(&raw, format, nullptr, path.c_str()) < 0)
      throw RunError(path + ": cannot create the container");
    output_.reset(raw);
    // No random identifiers or library versions in the file: the same frames
    // make the same bytes, whether written in one run or joined from pieces.
    output_->flags |= AVFMT_FLAG_BITEXACT;
    // A piece is stamped as the whole clip is, so that its packets are the
    // ones one run writes for its frames.
    const FrameRange whole{0, source_.frameCount - 1};
    PlanTimes(path, options.segment ? whole : options.frames);
    if (options.segment) next_ = size_t(options.frames.first);
    end_ = next_ + size_t(options.frames.last - options.frames.first) + 1;
    written_.assign(stamps_.size() - 1, false);
    firstUnwritten_ = next_;
    // AVI holds no start time: its muxer fills the time before the first
    // frame with empty ones.  Its pieces start at 0, and the join places
    // them by their tags.
    if (options.segment && ext_ == "avi") shift_ = stamps_[next_];
    OpenVideoStream(path);
    if (copied) TakeCodecHeader(*copied);
    if (options.segment) {
      av_dict_set(&output_->metadata, SegmentTagKey(path), options.segmentTag.c_str(), 0);
    } else {
      OpenOtherStreams(path, source.CopiedStreams(), options.encode);
      CopyChapters(path);
      for (const auto& [key, value] : source_.containerTags)
        av_dict_set(&output_->metadata, key.c_str(), value.c_str(), 0);
    }
    file_ = &target_.Open(0);
    avio_ = WriteContext(file_);
    output_->pb = avio_.get();
    output_->flags |= AVFMT_FLAG_CUSTOM_IO;
    // The colour description goes into the container too: ProRes readers
    // take it from there.  A piece's tag is not one MP4 knows by name.
    AVDictionary* muxerOptions = nullptr;
    av_dict_set(&muxerOptions, "movflags",
                options.segment ? "+write_colr+use_metadata_tags" : "+write_colr", 0);
    // A piece's tag gets its checksum once written (SealPiece), which
    // Matroska's checksum of the tags would then not match; the piece's
    // own checksum covers its packets.
    if (options.segment && (ext_ == "mkv" || ext_ == "webm"))
      av_dict_set(&muxerOptions, "write_crc32", "0", 0);
    const int header = avformat_write_header(output_.get(), &muxerOptions);
    av_dict_free(&muxerOptions);
    if (header < 0) throw WriteFailure(header);
    packet_ = NewPacket();
    if (copied) encoder_.reset();  // its description is all a copy needs
  }

  std::unique_ptr<PreparedFrame> Prepare(int64_t, const HostPixels& image,
                                         const FileExtras*) override {
    auto prepared = std::make_unique<PreparedPicture>();
    prepared->picture = NewPicture();
    AVFrame* f = prepared->picture.get();
    if (image.bits == 16)
      Convert<uint16_t>(image, f);
    else
      Convert<uint8_t>(image, f);
    return prepared;
  }

  void WritePrepared(std::unique_ptr<PreparedFrame> frame, PacketList audio) override {
    WritePackets(std::move(audio));
    AVFrame* picture = static_cast<PreparedPicture&>(*frame).picture.get();
    if (next_ >= end_) throw RunError(file_->finalPath() + ": more frames than planned");
    // A group starts with a fresh encoder: nothing of the frames before it
    // (lookahead, rate control, references) reaches its frames.
    if (group_ > 1 && nextFrame_ % group_ == 0 && nextFrame_ > firstFrame_) {
      Encode(nullptr);
      OpenEncoder(file_->finalPath());
    }
    picture->pts = stamps_[next_];
    ++next_;
    ++nextFrame_;
    Encode(picture);
  }

  const AVCodecParameters& VideoParameters() const override { return *stream_->codecpar; }

  int64_t StampOf(int32_t frame, Ratio base) const override {
    return av_rescale_q_rnd(stamps_.at(size_t(frame)), base_, {base.num, base.den},
                            AVRounding(AV_ROUND_NEAR_INF | AV_ROUND_PASS_MINMAX));
  }

  void Write(PacketPtr video, Ratio base, int32_t frame, PacketList others) override {
    WritePackets(std::move(others));
    AVPacket* p = video.get();
    const size_t at = size_t(frame);
    if (at + 1 >= stamps_.size()) throw RunError(file_->finalPath() + ": more frames than planned");
    if (written_[at])
      throw RunError(file_->finalPath() + ": frame " + std::to_string(frame) + " twice");
    if (p->dts != AV_NOPTS_VALUE) p->dts = av_rescale_q(p->dts, {base.num, base.den}, base_);
    p->pts = stamps_[at];
    p->pos = -1;
    WriteVideo(p, at);
  }

  WriterFootprint Footprint() const override {
    const uint64_t pixels = uint64_t(source_.width) * uint64_t(source_.height);
    WriterFootprint f;
    f.prepared =
        uint64_t(std::max(0, av_image_get_buffer_size(pixFmt_, source_.width, source_.height, 1)));
    // Against 8-bit 4:2:0, 1.5 bytes a pixel.
    const double scale = codec_.heldScalesWithFormat
                             ? std::max(1.0, double(f.prepared) / (1.5 * double(pixels)))
                             : 1.0;
    f.encoder = uint64_t(double(pixels) * codec_.heldBytesPerPixel * scale);
    return f;
  }

  void Finish(PacketList audio) override {
    WritePackets(std::move(audio));
    for (auto& entry : routes_) {
      StreamRoute& route = entry.second;  // C++17 lambdas capture no structured binding
      if (route.encoder) route.encoder->Finish([&](AVPacket* p) { WriteEncodedAudio(route, p); });
    }
    if (encoder_) Encode(nullptr);
    if (int r = av_write_trailer(output_.get()); r < 0) throw WriteFailure(r);
    avio_flush(avio_.get());
    if (avio_->error < 0) throw WriteFailure(avio_->error);
    if (!piecePlaceholder_.empty()) SealPiece(*file_, piecePlaceholder_);
    file_->Close();
    target_.Commit();
  }

 private:
  // Where a stream of the input goes.
  struct StreamRoute {
    AVStream* stream = nullptr;             // output stream
    AVRational inputBase{0, 1};             // time base of the input stream's packets
    std::unique_ptr<AudioEncoder> encoder;  // re-encodes audio, else the packets are copied
  };

  // The time stamps of the frames written, in the encoder's time base, one
  // more for the end of the last.  A constant-rate clip is stamped one tick
  // a frame at its rate, as it always was; a variable-rate one (a phone's,
  // an AVI with frames left out) keeps its own stamps and time base, so
  // that it stays in step with its audio.  AVI holds only a constant rate:
  // there the times are rounded to its slots.  The audio keeps its place
  // against the first frame written.
  void PlanTimes(const std::string& path, const FrameRange& frames) {
    const FrameTimes& t = source_.times;
    const size_t count = size_t(frames.last - frames.first) + 1;
    const AVRational frameBase{int(source_.rate.den), int(source_.rate.num)};
    const int64_t frameUs =
        av_rescale(1, int64_t(source_.rate.den) * AV_TIME_BASE, source_.rate.num);
    base_ = frameBase;
    stamps_.resize(count + 1);
    trimAudio_ = frames.first > 0 || frames.last < source_.frameCount - 1;
    if (t.starts.size() != size_t(source_.frameCount)) {
      for (size_t i = 0; i <= count; ++i) stamps_[i] = int64_t(i);
      audioStartUs_ =
          source_.startMicroseconds +
          av_rescale(frames.first, int64_t(source_.rate.den) * AV_TIME_BASE, source_.rate.num);
      audioEndUs_ = audioStartUs_ + frameUs * int64_t(count);
      return;
    }
    const AVRational in{t.base.num, t.base.den};
    const auto startOf = [&](size_t frame) {
      return frame < t.starts.size() ? t.starts[frame] : t.end;
    };
    const int64_t origin = startOf(size_t(frames.first));
    audioStartUs_ = av_rescale_q(origin, in, AV_TIME_BASE_Q);
    audioEndUs_ = av_rescale_q(startOf(size_t(frames.last) + 1), in, AV_TIME_BASE_Q);
    if (t.constantRate) {
      for (size_t i = 0; i <= count; ++i) stamps_[i] = int64_t(i);
      return;
    }
    const bool slotted = ext_ == "avi";
    base_ = slotted ? SlotBase(frames) : in;
    bool rounded = false;
    for (size_t i = 0; i <= count; ++i) {
      const int64_t at = startOf(size_t(frames.first) + i) - origin;
      int64_t stamp = av_rescale_q(at, in, base_);
      rounded |= av_rescale_q(stamp, base_, in) != at;
      if (i > 0) stamp = std::max(stamp, stamps_[i - 1] + 1);
      stamps_[i] = stamp;
    }
    if (rounded)
      Note(path + ": AVI holds a constant rate; the frames' own times are rounded to its " +
           std::to_string(base_.den / std::max(base_.num, 1)) + " slots a second");
  }

  // The constant rate of an AVI that holds the frames' own times: slots
  // of the greatest common length of the frames (1/60 s for frames of 1/30
  // and 1/20 s), which the muxer fills with empty frames where none is
  // shown.  Slots finer than 1/240 s would make a file of empty frames;
  // then the shortest frame is the slot, and other times are rounded to it.
  AVRational SlotBase(const FrameRange& frames) const {
    const FrameTimes& t = source_.times;
    const AVRational in{t.base.num, t.base.den};
    int64_t common = 0, shortest = INT64_MAX;
    for (size_t f = size_t(frames.first); f <= size_t(frames.last); ++f) {
      const int64_t length = (f + 1 < t.starts.size() ? t.starts[f + 1] : t.end) - t.starts[f];
      common = std::gcd(common, length);
      shortest = std::min(shortest, length);
    }
    const auto slotOf = [&](int64_t ticks) {
      AVRational slot = av_mul_q(in, {int(std::min<int64_t>(ticks, INT_MAX)), 1});
      av_reduce(&slot.num, &slot.den, slot.num, slot.den, INT_MAX);
      return slot;
    };
    const AVRational finest{1, 240};
    if (av_cmp_q(slotOf(common), finest) >= 0) return slotOf(common);
    return av_cmp_q(slotOf(shortest), finest) >= 0 ? slotOf(shortest) : finest;
  }

  void OpenVideoStream(const std::string& path) {
    const AVCodec* codec = avcodec_find_encoder_by_name(codec_.encoder);
    if (!codec) throw RunError(path + ": this FFmpeg has no " + codec_.encoder + " encoder");
    if (avformat_query_codec(output_->oformat, codec->id, FF_COMPLIANCE_NORMAL) != 1)
      throw UsageError(path + ": ." + ext_ + " cannot hold " + codec_.name + " video");
    pixFmt_ = PixelFormatFor(path, codec_, *codec, encode_.pixelFormat);
    const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(pixFmt_);
    const bool oddWidth = desc->log2_chroma_w > 0 && source_.width % 2;
    const bool oddHeight = desc->log2_chroma_h > 0 && source_.height % 2;
    if (oddWidth || oddHeight)
      throw RunError(path + ": " + av_get_pix_fmt_name(pixFmt_) + " needs an even width" +
                     (desc->log2_chroma_h > 0 ? " and height" : "") + "; the clip is " +
                     std::to_string(source_.width) + "x" + std::to_string(source_.height));
    const bool prores = std::string(codec_.name) == "prores";
    color_ = ColorFor(source_, *desc, prores);
    if (prores && source_.kind == MediaKind::kVideo && source_.color.range == AVCOL_RANGE_JPEG &&
        source_.color.space != AVCOL_SPC_RGB && source_.color.space != AVCOL_SPC_UNSPECIFIED)
      Note(path + ": the full-range input is written in ProRes's limited range");
    stream_ = avformat_new_stream(output_.get(), nullptr);
    if (!stream_) throw std::bad_alloc();
    OpenEncoder(path);
    const AVCodecContext* e = encoder_.get();
    avcodec_parameters_from_context(stream_->codecpar, e);
    stream_->time_base = e->time_base;
    stream_->avg_frame_rate = e->framerate;
    stream_->sample_aspect_ratio = e->sample_aspect_ratio;
    for (const auto& [key, value] : source_.videoTags)
      if (strcasecmp(key.c_str(), "encoder") != 0)  // another encoder wrote this stream
        av_dict_set(&stream_->metadata, key.c_str(), value.c_str(), 0);
    KeepSideData(path);
    if (ext_ == "avi" && HasColorDescription(source_))
      Note(path + ": AVI holds no colour description; the input's is not written (.mkv keeps it)");
    // Refused now rather than at the first frame.
    ReturnScaler(TakeScaler());
  }

  // A fresh encoder: at the start, and at the start of every group.  Its
  // stream's description must be the first encoder's, which the header
  // holds.
  void OpenEncoder(const std::string& path) {
    const AVCodec* codec = avcodec_find_encoder_by_name(codec_.encoder);
    encoder_.reset(avcodec_alloc_context3(codec));
    if (!encoder_) throw std::bad_alloc();
    AVCodecContext* e = encoder_.get();
    e->width = source_.width;
    e->height = source_.height;
    e->pix_fmt = pixFmt_;
    e->time_base = base_;
    e->framerate = {int(source_.rate.num), int(source_.rate.den)};
    e->sample_aspect_ratio = {source_.sampleAspect.num, source_.sampleAspect.den};
    // The encoder uses every core (its own threads: slices for FFV1 and
    // ProRes) where its output does not depend on how many it runs;
    // SetCodecOptions fixes the number for the others.  Frames reach it
    // converted already.
    e->thread_count = 0;
    e->colorspace = color_.space;
    e->color_range = color_.range;
    e->color_primaries = color_.primaries;
    e->color_trc = color_.transfer;
    e->chroma_sample_location = color_.chroma;
    SetCodecOptions(codec_, encode_);
    if (output_->oformat->flags & AVFMT_GLOBALHEADER) e->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if (int r = avcodec_open2(e, codec, nullptr); r < 0)
      throw RunError(path + ": the " + codec_.encoder + " encoder refuses the clip" +
                     (encode_.preset.empty() ? "" : " or --preset " + encode_.preset) + " (" +
                     AvError(r) + ")");
    const AVCodecParameters* header = stream_->codecpar;
    if (header->codec_id != AV_CODEC_ID_NONE &&
        !SameExtradata(header->extradata, header->extradata_size, e->extradata, e->extradata_size))
      throw RunError(path + ": internal: a group's " + codec_.encoder +
                     " encoder describes its stream otherwise than the first");
  }

  // The codec header of the copied stream, where it is not the encoder's:
  // x264 and x265 give their parameter sets as a stream of start codes,
  // which the container stores in a form of its own (avcC, hvcC), and the
  // copied packets are in that form, not the encoder's.  The others' header
  // is the encoder's (a container may pad it), and so are their packets.
  void TakeCodecHeader(const AVCodecParameters& copied) {
    if (copied.codec_id != AV_CODEC_ID_H264 && copied.codec_id != AV_CODEC_ID_HEVC) return;
    AVCodecParameters* own = stream_->codecpar;
    av_freep(&own->extradata);
    own->extradata_size = 0;
    if (copied.extradata_size <= 0) return;
    own->extradata = static_cast<uint8_t*>(
        av_mallocz(size_t(copied.extradata_size) + AV_INPUT_BUFFER_PADDING_SIZE));
    if (!own->extradata) throw std::bad_alloc();
    std::memcpy(own->extradata, copied.extradata, size_t(copied.extradata_size));
    own->extradata_size = copied.extradata_size;
  }

  // The pixel format of the output: --pix-fmt, else the codec's choice for
  // the clip (DefaultPixelFormat) where the encoder takes it, else its
  // first.  What the choice loses of the clip, depth or alpha, is noted.
  AVPixelFormat PixelFormatFor(const std::string& path, const VideoCodec& choice,
                               const AVCodec& codec, const std::string& asked) {
    AVPixelFormat format = DefaultPixelFormat(choice.name, source_);
    if (!asked.empty()) {
      format = av_get_pix_fmt(asked.c_str());
      if (format == AV_PIX_FMT_NONE || !EncoderTakes(codec, format))
        throw UsageError("--pix-fmt: the " + std::string(choice.name) + " encoder takes " +
                         PixelFormatsOf(codec) + ", not " + asked);
    } else if (codec.pix_fmts && !EncoderTakes(codec, format)) {
      format = codec.pix_fmts[0];  // an encoder built for fewer depths (an 8-bit x264)
    }
    const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(format);
    const int bits = desc->comp[0].depth;
    if (asked.empty() && source_.hostBits == 16 && bits < SourceBits(source_))
      Note(path + ": the input's " +
           (source_.floatSamples ? "floating-point" : std::to_string(source_.fileBits) + "-bit") +
           " samples are written at " + std::to_string(bits) + " bits, the most " + choice.name +
           " stores here");
    if (source_.alpha && !(desc->flags & AV_PIX_FMT_FLAG_ALPHA))
      Note(path + ": alpha is not written: " + av_get_pix_fmt_name(format) +
           " has none (.mkv and .mov keep it)");
    return format;
  }

  // Rate factor, preset and the codecs' own settings.
  void SetCodecOptions(const VideoCodec& choice, const EncodeOptions& encode) {
    AVCodecContext* e = encoder_.get();
    const std::string name = choice.name;
    if (encode.crf && !choice.crfLimit)
      throw UsageError("--crf applies to h264, hevc and vp9, not " + name);
    if (encode.crf && *encode.crf > choice.crfLimit)
      throw UsageError("--crf: " + name + " takes 0 to " + std::to_string(choice.crfLimit));
    if (encode.quality) throw UsageError("--quality applies to still images; video takes --crf");
    if (encode.gop && IntraOnly(choice))
      throw UsageError("--gop applies to h264, hevc and vp9, not " + name +
                       ", whose frames are each coded alone");
    if (choice.crfLimit)
      av_opt_set_int(e->priv_data, "crf", encode.crf.value_or(choice.defaultCrf), 0);
    if (!encode.preset.empty()) {
      if (!av_opt_find(e->priv_data, "preset", nullptr, 0, 0))
        throw UsageError("--preset applies to h264 and hevc, not " + name);
      av_opt_set(e->priv_data, "preset", encode.preset.c_str(), 0);
    }
    if (name == "prores") {
      e->profile = av_pix_fmt_desc_get(e->pix_fmt)->log2_chroma_w == 0 ? FF_PROFILE_PRORES_4444
                                                                       : FF_PROFILE_PRORES_HQ;
    } else if (name == "ffv1") {
      // Version 3: slices coded in parallel, each with a checksum that lets
      // a later read detect damage.  Pictures of HD size get 24 slices, so
      // that every core has some; smaller ones keep the encoder's choice.
      e->gop_size = 1;
      e->level = 3;
      if (source_.width >= 640 && source_.height >= 360) e->slices = 24;
      av_opt_set_int(e->priv_data, "slicecrc", 1, 0);
    } else if (name == "h264") {
      // x264's choices depend on how many threads it runs, so their number
      // is fixed rather than the machine's: a shard encodes the same on any
      // machine.  Its lookahead runs on the encoding threads rather than a
      // thread of its own: that thread's frame-type decisions for the last
      // frames before a flush (every group ends in one) depend on when it
      // gets to run, so on a busy core the same frames could encode
      // differently from one run to the next.
      e->thread_count = kFixedEncoderThreads;
      av_opt_set(e->priv_data, "x264-params", "sync-lookahead=0", 0);
    } else if (name == "hevc") {
      // x265 prints its settings on stderr itself unless told not to.  Its
      // frames depend on how many it encodes at once, which is fixed; its
      // pool of worker threads (every core) changes only the settings it
      // writes into the stream, which are left out.
      av_opt_set(
          e->priv_data, "x265-params",
          ("log-level=error:info=0:frame-threads=" + std::to_string(kHevcFrameThreads)).c_str(), 0);
    } else if (name == "vp9") {
      e->bit_rate = 0;  // quality set by the rate factor alone
      // libvpx's rows depend on how many threads share them: fixed, as x264's.
      av_opt_set_int(e->priv_data, "row-mt", 1, 0);
      e->thread_count = kFixedEncoderThreads;
    }
  }

  // The input stream's rotation and HDR data.  Matroska and AVI hold no
  // rotation with these libraries; it is noted there rather than lost.
  void KeepSideData(const std::string& path) {
    for (const StreamSideData& data : source_.sideData) {
      if (data.type == AV_PKT_DATA_DISPLAYMATRIX && ext_ != "mp4" && ext_ != "mov") {
        const double angle =
            data.bytes.size() >= 9 * sizeof(int32_t)
                ? av_display_rotation_get(reinterpret_cast<const int32_t*>(data.bytes.data()))
                : 0.0;
        Note(path + ": ." + ext_ + " does not keep the input's rotation (" +
             std::to_string(int(std::lround(angle))) + " degrees); .mp4 and .mov do");
        continue;
      }
      AddStreamSideData(stream_, data);
    }
  }

  // Audio, subtitles and attachments of the input, where the container
  // holds them; audio it cannot hold in its codec is re-encoded unless
  // --audio-codec copy insists.  Whatever is left out is noted.
  void OpenOtherStreams(const std::string& path, const std::vector<const AVStream*>& streams,
                        const EncodeOptions& encode) {
    for (const AVStream* in : streams) {
      const AVMediaType type = in->codecpar->codec_type;
      if (type == AVMEDIA_TYPE_AUDIO) {
        if (!encode.dropAudio) OpenAudioStream(path, *in, encode.audioCodec);
      } else if (type == AVMEDIA_TYPE_SUBTITLE || type == AVMEDIA_TYPE_ATTACHMENT) {
        if (ContainerTakes(in->codecpar) >= 0)
          CopyStream(*in);
        else
          Note(path + ": the input's " + StreamName(*in) + " is not written: ." + ext_ +
               " cannot hold it" + (ext_ != "mkv" ? " (.mkv can)" : ""));
      } else {
        Note(path + ": the input's " + StreamName(*in) +
             " is not written: the tool writes one video stream, with audio, subtitles and "
             "attachments");
      }
    }
  }

  void OpenAudioStream(const std::string& path, const AVStream& in, const std::string& asked) {
    const bool copy = asked.empty() || asked == "copy";
    const int takes = copy ? ContainerTakes(in.codecpar) : 0;
    if (copy && takes >= 0) {
      CopyStream(in);
      return;
    }
    const std::string inCodec = avcodec_get_name(in.codecpar->codec_id);
    if (asked == "copy")
      throw RunError(path + ": its container cannot hold the input's " + inCodec + " audio" +
                     (takes == AVERROR_EXPERIMENTAL
                          ? " (this FFmpeg's support for it there is experimental)"
                          : "") +
                     "; try .mkv or another --audio-codec");
    const std::string codec = copy ? FallbackAudioCodec(ext_) : asked;
    StreamRoute route;
    route.inputBase = in.time_base;
    route.encoder = std::make_unique<AudioEncoder>(
        path, in, codec, (output_->oformat->flags & AVFMT_GLOBALHEADER) != 0);
    route.stream = avformat_new_stream(output_.get(), nullptr);
    if (!route.stream) throw std::bad_alloc();
    route.encoder->SetUp(route.stream);
    if (ContainerTakes(route.stream->codecpar) < 0)
      throw UsageError(path + ": ." + ext_ + " cannot hold " + route.encoder->name() + " audio");
    CopyStreamTags(in, route.stream);
    if (copy)
      Note(path + ": the input's " + StreamName(in) + " is re-encoded to " + route.encoder->name() +
           ": ." + ext_ + " cannot hold " + inCodec);
    routes_[in.index] = std::move(route);
  }

  // Whether the container takes a stream of `codec` (>= 0), asked of the
  // muxer itself (MuxerTakes).
  int ContainerTakes(const AVCodecParameters* codec) const {
    return avformat_query_codec(output_->oformat, codec->codec_id, FF_COMPLIANCE_NORMAL) == 0
               ? AVERROR(EINVAL)
               : MuxerTakes(output_->oformat, codec);
  }

  void CopyStream(const AVStream& in) {
    AVStream* out = avformat_new_stream(output_.get(), nullptr);
    if (!out || avcodec_parameters_copy(out->codecpar, in.codecpar) < 0) throw std::bad_alloc();
    out->codecpar->codec_tag = 0;
    out->time_base = in.time_base;
    CopyStreamTags(in, out);
    StreamRoute route;
    route.stream = out;
    route.inputBase = in.time_base;
    routes_[in.index] = std::move(route);
  }

  static void CopyStreamTags(const AVStream& in, AVStream* out) {
    if (av_dict_copy(&out->metadata, in.metadata, 0) < 0) throw std::bad_alloc();
    out->disposition = in.disposition;
  }

  // The input's chapters, moved with the first frame written and cut to
  // the frames written.
  void CopyChapters(const std::string& path) {
    if (source_.chapters.empty()) return;
    if (ext_ == "avi") {
      Note(path + ": AVI holds no chapters; the input's " +
           std::to_string(source_.chapters.size()) + " are not written");
      return;
    }
    for (const Chapter& c : source_.chapters) {
      const AVRational base{c.base.num, c.base.den};
      const int64_t origin = av_rescale_q(audioStartUs_, AV_TIME_BASE_Q, base);
      const int64_t length = av_rescale_q(audioEndUs_ - audioStartUs_, AV_TIME_BASE_Q, base);
      const int64_t start = std::max<int64_t>(c.start - origin, 0);
      const int64_t end = std::min(c.end - origin, length);
      if (end <= start) continue;
      // The muxer's context owns its chapters and frees them with itself.
      auto** grown = static_cast<AVChapter**>(
          av_realloc_array(output_->chapters, output_->nb_chapters + 1, sizeof(AVChapter*)));
      if (!grown) throw std::bad_alloc();
      output_->chapters = grown;
      auto* chapter = static_cast<AVChapter*>(av_mallocz(sizeof(AVChapter)));
      if (!chapter) throw std::bad_alloc();
      output_->chapters[output_->nb_chapters++] = chapter;
      chapter->id = output_->nb_chapters;
      chapter->time_base = base;
      chapter->start = start;
      chapter->end = end;
      for (const auto& [key, value] : c.tags)
        av_dict_set(&chapter->metadata, key.c_str(), value.c_str(), 0);
    }
  }

  // Writes the packets of the other streams met before a frame, moved by
  // the offset of the first frame written; with part of the clip written,
  // only those that start within it.
  void WritePackets(PacketList packets) {
    for (PacketPtr& p : packets) {
      auto m = routes_.find(p->stream_index);
      if (m == routes_.end()) continue;
      StreamRoute& route = m->second;
      const AVRational inBase = route.inputBase;
      const int64_t startTs = av_rescale_q(audioStartUs_, AV_TIME_BASE_Q, inBase);
      if (trimAudio_ && p->pts != AV_NOPTS_VALUE &&
          (p->pts < startTs || p->pts >= av_rescale_q(audioEndUs_, AV_TIME_BASE_Q, inBase)))
        continue;
      if (p->pts != AV_NOPTS_VALUE) p->pts -= startTs;
      if (p->dts != AV_NOPTS_VALUE) p->dts -= startTs;
      p->pos = -1;
      if (route.encoder) {
        route.encoder->Send(*p, [&](AVPacket* encoded) { WriteEncodedAudio(route, encoded); });
        continue;
      }
      p->stream_index = route.stream->index;
      av_packet_rescale_ts(p.get(), inBase, route.stream->time_base);
      if (int r = av_interleaved_write_frame(output_.get(), p.get()); r < 0) throw WriteFailure(r);
    }
  }

  void WriteEncodedAudio(const StreamRoute& route, AVPacket* packet) {
    packet->stream_index = route.stream->index;
    av_packet_rescale_ts(packet, AVRational{1, route.stream->codecpar->sample_rate},
                         route.stream->time_base);
    if (int r = av_interleaved_write_frame(output_.get(), packet); r < 0) throw WriteFailure(r);
  }

  // A frame converted for the encoder.
  struct PreparedPicture final : PreparedFrame {
    AvFramePtr picture;  // in the encoder's pixel format
  };

  // A new picture for the encoder.  ProRes takes the colour description
  // of its frame headers from the frames.
  AvFramePtr NewPicture() const {
    AvFramePtr f = NewFrame();
    f->format = pixFmt_;
    f->width = source_.width;
    f->height = source_.height;
    f->colorspace = color_.space;
    f->color_range = color_.range;
    f->color_primaries = color_.primaries;
    f->color_trc = color_.transfer;
    f->chroma_location = color_.chroma;
    f->sample_aspect_ratio = encoder_->sample_aspect_ratio;
    if (av_frame_get_buffer(f.get(), 0) < 0) throw std::bad_alloc();
    return f;
  }

  // A scaler from host samples to the encoder's pixels, one per thread
  // converting at once: the idle ones wait in scalers_.
  SwsPtr TakeScaler() {
    {
      std::lock_guard<std::mutex> lock(scalersMutex_);
      if (!scalers_.empty()) {
        SwsPtr sws = std::move(scalers_.back());
        scalers_.pop_back();
        return sws;
      }
    }
    SwsPtr sws = ScalerTo(source_.width, source_.height, HostSideFormat(source_.hostBits), pixFmt_,
                          color_.chroma);
    if (!sws) throw RunError(file_->finalPath() + ": cannot convert frames for its encoder");
    SetYuvDetails(sws.get(), true, encoder_->colorspace, encoder_->height,
                  color_.range == AVCOL_RANGE_JPEG);
    return sws;
  }
  void ReturnScaler(SwsPtr sws) {
    std::lock_guard<std::mutex> lock(scalersMutex_);
    scalers_.push_back(std::move(sws));
  }

  // Converts host samples into `picture`; several frames at once, each
  // with a scaler of its own.
  template <typename Sample>
  void Convert(const HostPixels& image, AVFrame* picture) {
    std::vector<Sample> samples(size_t(image.width) * size_t(image.height) * 4 + kSlackSamples);
    HostToFile(image, 4, samples.data());
    const uint8_t* planes[4] = {reinterpret_cast<const uint8_t*>(samples.data()), nullptr, nullptr,
                                nullptr};
    const int strides[4] = {image.width * 4 * int(sizeof(Sample)), 0, 0, 0};
    SwsPtr sws = TakeScaler();
    sws_scale(sws.get(), planes, strides, 0, image.height, picture->data, picture->linesize);
    ReturnScaler(std::move(sws));
  }

  void Encode(AVFrame* frame) {
    if (int r = avcodec_send_frame(encoder_.get(), frame); r < 0)
      throw RunError(file_->finalPath() + ": encoding failed (" + AvError(r) + ")");
    for (;;) {
      const int r = avcodec_receive_packet(encoder_.get(), packet_.get());
      if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) return;
      if (r < 0) throw RunError(file_->finalPath() + ": encoding failed (" + AvError(r) + ")");
      auto at = std::lower_bound(stamps_.begin(), stamps_.end(), packet_->pts);
      if (at == stamps_.end() || *at != packet_->pts)
        throw RunError(file_->finalPath() +
                       ": internal: the encoder stamps a frame it was not given");
      WriteVideo(packet_.get(), size_t(at - stamps_.begin()));
    }
  }

  // A packet of the video stream holding the frame stamped stamps_[index],
  // its time stamps in the encoder's time base, whether it came from the
  // encoder or from a piece.  It lasts as long as its frame.  Matroska
  // stores no decoding times, so that a piece read back has none (or a
  // demuxer's guess); there every packet's is the time of the earliest
  // frame not written yet, which the order of the packets alone gives, in
  // one run and in a join alike.  Elsewhere a group's fresh encoder counts
  // its first decoding times back from its first frame by its own frames'
  // length, which may reach the previous group's when the rate drops
  // between them: such a time moves on to just after the one before.
  void WriteVideo(AVPacket* packet, size_t index) {
    packet->stream_index = stream_->index;
    packet->duration = std::max<int64_t>(stamps_[index + 1] - stamps_[index], 1);
    if (ext_ == "mkv" || ext_ == "webm")
      packet->dts = stamps_[firstUnwritten_];
    else if (packet->dts != AV_NOPTS_VALUE && lastDts_ != AV_NOPTS_VALUE)
      packet->dts = std::max(packet->dts, lastDts_ + 1);
    lastDts_ = packet->dts;
    written_[index] = true;
    while (firstUnwritten_ < written_.size() && written_[firstUnwritten_]) ++firstUnwritten_;
    packet->pts -= shift_;
    if (packet->dts != AV_NOPTS_VALUE) packet->dts -= shift_;
    av_packet_rescale_ts(packet, base_, stream_->time_base);
    if (int w = av_interleaved_write_frame(output_.get(), packet); w < 0) throw WriteFailure(w);
  }

  // A failed write of the file is the cause of whatever the muxer said.
  RunError WriteFailure(int code) const {
    if (file_->failed()) return file_->Failure();
    return RunError(file_->finalPath() + ": cannot be written (" + AvError(code) + ")");
  }

  Output target_;                           // the output's lock and temporary
  OutputFile* file_ = nullptr;              // the temporary, open (in target_)
  ClipInfo source_;                         // the clip being written
  std::string ext_;                         // the output's extension, lower case
  const VideoCodec& codec_;                 // what the video is encoded in
  EncodeOptions encode_;                    // as the command line asks
  int32_t group_;                           // frames of the clip between fresh encoders
  int32_t firstFrame_;                      // index in the clip of the first frame written
  int32_t nextFrame_;                       // index in the clip of the next frame written
  std::string piecePlaceholder_;            // where a piece's checksum goes (SealPiece)
  AvioPtr avio_;                            // writes into file_
  OutputPtr output_;                        // the muxer, writing through avio_
  AVStream* stream_ = nullptr;              // the video stream
  CodecPtr encoder_;                        // its encoder
  AVPixelFormat pixFmt_ = AV_PIX_FMT_NONE;  // the encoder's pixel format
  OutputColor color_;                       // the colour description it writes
  std::mutex scalersMutex_;                 // guards scalers_
  std::vector<SwsPtr> scalers_;             // from RGBA at the processing depth, idle
  PacketPtr packet_;                        // packet being written
  std::map<int, StreamRoute> routes_;       // input stream index -> route
  AVRational base_{1, 25};                  // the encoder's time base
  std::vector<int64_t> stamps_;             // pts of each frame written, and the end of the last
  std::vector<bool> written_;               // by index in stamps_: the frame's packet is written
  size_t firstUnwritten_ = 0;               // the first index in stamps_ not written yet
  int64_t shift_ = 0;                       // taken from every video time stamp written
  int64_t lastDts_ = AV_NOPTS_VALUE;        // decoding time of the last video packet written
  size_t next_ = 0;                         // index of the next frame in stamps_
  size_t end_ = 0;                          // index in stamps_ past the last frame written
  int64_t audioStartUs_ = 0;                // input time of the first written frame
  int64_t audioEndUs_ = 0;                  // input time just after the last
  bool trimAudio_ = false;                  // only part of the clip is written
};

}  // namespace

std::unique_ptr<FrameReader> OpenVideoReader(const std::string& path, const ReadOptions& options,
                                             const AnimationTiming* animation) {
  return std::make_unique<VideoFileReader>(path, options, animation);
}

void CheckDecodableSize(const std::string& path, int64_t width, int64_t height) {
  QuietLibraries();
  if (width > 0 && height > 0 && width <= INT_MAX && height <= INT_MAX &&
      av_image_check_size(unsigned(width), unsigned(height), 0, nullptr) == 0)
    return;
  throw RunError(path + ": its " + std::to_string(width) + "x" + std::to_string(height) +
                 " frames are larger than FFmpeg's decoders take (" +
                 "(width + 128) x (height + 128) below 2^28 pixels)");
}

bool ProbesAsImage(const std::string& path) {
  QuietLibraries();
  AVFormatContext* raw = nullptr;
  if (avformat_open_input(&raw, path.c_str(), nullptr, nullptr) < 0) return false;
  const InputPtr input(raw);
  // The demuxers that know a picture by its bytes: one per format
  // ("png_pipe") and those of the animated formats.  ("image2" goes by the
  // name alone, and takes any bytes named .png.)
  const std::string name = raw->iformat->name;
  return name == "gif" || name == "apng" ||
         (name.size() > 5 && name.compare(name.size() - 5, 5, "_pipe") == 0);
}

std::unique_ptr<FrameWriter> CreateVideoWriter(const std::string& path, const FrameReader& source,
                                               const WriteOptions& options) {
  return std::make_unique<VideoFileWriter>(path, source, options, nullptr);
}

std::unique_ptr<PacketWriter> CreateCopyWriter(const std::string& path, const FrameReader& source,
                                               const WriteOptions& options,
                                               const AVCodecParameters& copied) {
  CheckOutputName(path);
  WriteOptions whole = options;
  whole.frames = {0, source.info().frameCount - 1};
  whole.segment = false;
  return std::make_unique<VideoFileWriter>(path, source, whole, &copied);
}

int32_t JoinGrid(const std::string& path, const EncodeOptions& encode) {
  return GroupFrames(CodecFor(path, encode.codec), encode);
}

}  // namespace autocolor::cli
