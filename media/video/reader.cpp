// Videos read through FFmpeg's libraries.
//
// The container is demuxed once up front to count the frames the video
// stream presents, which is the clip's length; the host needs it before the
// first render (temporal smoothing looks ahead to the end of the clip).
// Packets are not frames: an edit list hides the packets decoded only to
// reach its first frame, and a packet may hold two fields or a frame that is
// never shown, so the frames of codecs that are not intra-only are counted
// by decoding (SurveyStream).  The frames are then decoded in order and
// converted straight into host frames (picture_convert.h), at 8 bits, or at
// 16 bits when the stream has more than 8 bits per sample, with the stream's
// own YUV matrix and range.  A packet the demuxer marks corrupt, a demuxer
// or decoder error, a frame of another size or pixel format than the
// stream's, and a file shorter than its own structure says (file_length.h)
// all end the run: a partly decoded clip would be corrected from the wrong
// pixels without anyone noticing.  A header's frame count or duration
// decides nothing: edit lists, B-frames at a changing rate and a video that
// starts after its audio make a valid file's differ from the frames it
// presents.  Frames above the pixel limit are refused from the stream's
// header, and every decoder is told the limit.  Packets of
// the audio and subtitle streams are cloned as they are met and handed over
// with the next frame.  An animated GIF or PNG is read the same way; the
// host's clock runs at the rate its own frame delays give
// (animated_images.h), as the demuxer's estimate comes from the first few
// frames only.
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libavutil/pixdesc.h>
}

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <map>
#include <optional>
#include <vector>

#include "engine/render/render_plan.h"
#include "media/animation/animated_images.h"
#include "media/video/av_support.h"
#include "media/video/file_length.h"
#include "media/video/group_decoding.h"
#include "media/video/picture_convert.h"
#include "media/video/video_files.h"
#include "media/video/video_index.h"

namespace autocolor::media {
namespace {

// Frames a group decoded side by side holds at least and at most
// (group_decoding.h): FFmpeg's FFV1 puts a key frame every 12 frames, and
// every frame of an intra-only codec starts a group of its own.
constexpr int32_t kShortestGroup = 8;
constexpr int32_t kLongestGroup = 32;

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

// Whether FFmpeg knows the container by its own bytes rather than by its
// name alone (a guess that garbage named .mp4 also gets).
bool KnownByItsBytes(int probeScore) {
  return probeScore > AVPROBE_SCORE_EXTENSION;
}

// Why a file FFmpeg cannot open is not read: a container it knows by its
// bytes that is cut short, or that ends before anything but its header (a
// clip of no frame), or else a format it does not know.
[[noreturn]] void ThrowOpenFailure(const std::string& path, int error) {
  AVIOContext* raw = nullptr;
  const AVInputFormat* format = nullptr;
  int score = -1;
  if (avio_open(&raw, path.c_str(), AVIO_FLAG_READ) >= 0) {
    score = av_probe_input_buffer2(raw, &format, path.c_str(), nullptr, 0, 0);
    avio_closep(&raw);
  }
  if (format && KnownByItsBytes(score)) {
    const std::string cut = ShortOfItsLength(path, format->name, -1);
    if (!cut.empty()) throw RunError(path + ": corrupt or truncated video: " + cut);
    if (error == AVERROR_EOF)
      throw RunError(path + ": the video has no frames: the file ends after its header");
  }
  throw NotAVideo(path + ": unknown format: neither an image nor a video this tool reads (" +
                  AvError(error) + ")");
}

// Why a file FFmpeg opens has no video to read: no decoder for it, or a
// container it knows by its bytes with no video stream (an MP4 written
// with no frame has no track at all), or else a format it does not know.
[[noreturn]] void ThrowNoVideo(const std::string& path, const AVFormatContext& input, int found) {
  if (found == AVERROR_DECODER_NOT_FOUND)
    throw NotAVideo(path + ": no decoder for its video stream");
  if (KnownByItsBytes(input.probe_score))
    throw RunError(path + ": the video has no frames: the file holds " +
                   (input.nb_streams == 0 ? "no stream at all" : "no video stream"));
  throw NotAVideo(path + ": unknown format: neither an image nor a video this tool reads");
}

// Whether stream `index` of `input` has a packet, read from where the
// demuxer is.
bool HasPackets(AVFormatContext& input, int index) {
  PacketPtr packet = NewPacket();
  while (av_read_frame(&input, packet.get()) >= 0) {
    const bool found = packet->stream_index == index;
    av_packet_unref(packet.get());
    if (found) return true;
  }
  return false;
}

// Opens the container and probes its streams.  Video streams whose header
// declares a frame above the pixel limit are refused before any frame is
// decoded; the probe's decoders refuse larger frames themselves.
InputPtr OpenInputFile(const std::string& path, int64_t maxPixels) {
  AVFormatContext* raw = nullptr;
  if (int r = avformat_open_input(&raw, path.c_str(), nullptr, nullptr); r < 0)
    ThrowOpenFailure(path, r);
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

int HeldPictures(const AVCodecParameters& par, int frameThreads);

// FFmpeg's own choice of threads: one more than the cores, at most 16.
constexpr int kMostAutoThreads = 16;

// The frame threads a decoder of `par` may have within a quarter of
// `memoryBytes` (each frame thread holds a picture of its own, which for a
// large frame is more than a small budget has room for); 0, FFmpeg's own
// choice, where that fits or nothing is known of the budget.
int FrameThreadsWithin(const AVCodecParameters& par, const AVCodec& codec, uint64_t memoryBytes) {
  if (memoryBytes == 0 || !(codec.capabilities & AV_CODEC_CAP_FRAME_THREADS)) return 0;
  const int sized = av_image_get_buffer_size(AVPixelFormat(par.format), par.width, par.height, 1);
  const uint64_t picture =
      sized > 0 ? uint64_t(sized) : uint64_t(std::max(par.width, 0)) * std::max(par.height, 0) * 4;
  const int automatic = std::min(engine::UsableCpus() + 1, kMostAutoThreads);
  int threads = automatic;
  while (threads > 1 && uint64_t(HeldPictures(par, threads)) * picture > memoryBytes / 4) --threads;
  return threads == automatic ? 0 : threads;
}

// A decoder for `stream`, set up alike for counting and for reading: every
// core (or `sliceThreads` threads on the slices of one frame at a time, or
// as many frame threads as `memoryBytes` has room for), checksums checked,
// errors not concealed, frames above the pixel limit refused.
CodecPtr OpenDecoder(const std::string& path, const AVStream* stream, const AVCodec* codec,
                     int64_t maxPixels, int sliceThreads = 0, uint64_t memoryBytes = 0) {
  CodecPtr decoder(avcodec_alloc_context3(codec));
  if (!decoder) throw std::bad_alloc();
  if (avcodec_parameters_to_context(decoder.get(), stream->codecpar) < 0) throw std::bad_alloc();
  decoder->thread_count = sliceThreads;
  if (sliceThreads > 0)
    decoder->thread_type = FF_THREAD_SLICE;
  else
    decoder->thread_count = FrameThreadsWithin(*stream->codecpar, *codec, memoryBytes);
  decoder->err_recognition = AV_EF_CRCCHECK | AV_EF_EXPLODE;
  decoder->max_pixels = DecoderPixelLimit(*stream->codecpar, maxPixels);
  if (int r = avcodec_open2(decoder.get(), codec, nullptr); r < 0)
    throw RunError(path + ": its video cannot be decoded (" + AvError(r) + ")");
  return decoder;
}

// The pictures an H.264 or HEVC stream of `par` may keep for later ones to
// refer to or to show in order: what its level allows for its picture size
// (the level's picture buffer, in macroblocks for H.264, in luma samples for
// HEVC), at most 16; 16 where the level is not known.
int BufferedPictures(const AVCodecParameters& par) {
  struct Limit {
    int level;       // as the stream states it
    int64_t buffer;  // H.264: MaxDpbMbs; HEVC: MaxLumaPs
  };
  static const Limit kH264[] = {{9, 396},     {10, 396},    {11, 900},    {12, 2376},
                                {13, 2376},   {20, 2376},   {21, 4752},   {22, 8100},
                                {30, 8100},   {31, 18000},  {32, 20480},  {40, 32768},
                                {41, 32768},  {42, 34816},  {50, 110400}, {51, 184320},
                                {52, 184320}, {60, 696320}, {61, 696320}, {62, 696320}};
  static const Limit kHevc[] = {{30, 36864},    {60, 122880},   {63, 245760},    {90, 552960},
                                {93, 983040},   {120, 2228224}, {123, 2228224},  {150, 8912896},
                                {153, 8912896}, {156, 8912896}, {180, 35651584}, {183, 35651584},
                                {186, 35651584}};
  const bool h264 = par.codec_id == AV_CODEC_ID_H264;
  const Limit* begin = h264 ? std::begin(kH264) : std::begin(kHevc);
  const Limit* end = h264 ? std::end(kH264) : std::end(kHevc);
  const Limit* found =
      std::find_if(begin, end, [&](const Limit& l) { return l.level == par.level; });
  if (found == end || par.width <= 0 || par.height <= 0) return 16;
  if (h264) {
    const int64_t macroblocks = int64_t((par.width + 15) / 16) * ((par.height + 15) / 16);
    return int(std::clamp<int64_t>(found->buffer / macroblocks, 1, 16));
  }
  // HEVC's MaxDpbSize: 6 pictures of the level's largest, more of smaller.
  const int64_t samples = int64_t(par.width) * par.height;
  return samples <= found->buffer / 4       ? 16
         : samples <= found->buffer / 2     ? 12
         : samples <= found->buffer * 3 / 4 ? 8
                                            : 6;
}

// Pictures a decoder of `par` keeps besides the one it hands out: one for
// each frame thread, and those later pictures may refer to (for H.264 and
// HEVC what the stream's level allows, 8 for VP9 and AV1, 2 for the rest:
// the picture before and the one before that, for B-frames or an
// animation's disposal).
int HeldPictures(const AVCodecParameters& par, int frameThreads) {
  const AVCodecID id = par.codec_id;
  const AVCodecDescriptor* d = avcodec_descriptor_get(id);
  const int references = d && (d->props & AV_CODEC_PROP_INTRA_ONLY)         ? 0
                         : id == AV_CODEC_ID_H264 || id == AV_CODEC_ID_HEVC ? BufferedPictures(par)
                         : id == AV_CODEC_ID_VP9 || id == AV_CODEC_ID_AV1   ? 8
                                                                            : 2;
  return std::max(1, frameThreads) + references;
}

// The same for an open decoder of `par`.
int HeldPictures(const AVCodecParameters& par, const AVCodecContext& decoder) {
  const bool frameThreads = (decoder.active_thread_type & FF_THREAD_FRAME) != 0;
  return HeldPictures(par, frameThreads ? decoder.thread_count : 1);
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
      DecoderErrors() != errorsBefore)
    throw RunError(path + ": corrupt or truncated video: a frame decodes with errors");
  const Picture got{frame.width, frame.height, AVPixelFormat(frame.format)};
  if (got.width != expected.width || got.height != expected.height || got.format != expected.format)
    throw RunError(path + ": the picture changes from " + expected.Text() + " to " + got.Text() +
                   " at frame " + std::to_string(index) +
                   "; a clip keeps one size and pixel format");
}

// The HDR10 metadata a frame carries (HEVC and H.264 send it in the SEI of
// key frames rather than in the container), as the stream's side data of
// the same layout: the mastering display and the content light levels.
std::vector<StreamSideData> HdrOfFrame(const AVFrame& frame) {
  std::vector<StreamSideData> hdr;
  const std::pair<AVFrameSideDataType, AVPacketSideDataType> kinds[] = {
      {AV_FRAME_DATA_MASTERING_DISPLAY_METADATA, AV_PKT_DATA_MASTERING_DISPLAY_METADATA},
      {AV_FRAME_DATA_CONTENT_LIGHT_LEVEL, AV_PKT_DATA_CONTENT_LIGHT_LEVEL}};
  for (const auto& [frameType, streamType] : kinds)
    if (const AVFrameSideData* sd = av_frame_get_side_data(&frame, frameType))
      hdr.push_back({int(streamType), std::vector<uint8_t>(sd->data, sd->data + sd->size)});
  return hdr;
}

// How long a decoded frame lasts, in its stream's time base (0: unsaid).
int64_t DurationOf(const AVFrame& frame) {
#if LIBAVUTIL_VERSION_INT >= AV_VERSION_INT(57, 30, 100)
  return frame.duration;
#else
  return frame.pkt_duration;
#endif
}

// Whether every frame has a time and each starts after the one before.
bool InOrder(const std::vector<int64_t>& starts) {
  for (size_t i = 0; i < starts.size(); ++i)
    if (starts[i] == AV_NOPTS_VALUE || (i > 0 && starts[i] <= starts[i - 1])) return false;
  return true;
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
// packets.  Seeking goes by the frames' times, so a clip without them in
// order is decoded from its start.
VideoIndex IndexStream(const std::string& path, int index, const AVCodec* codec,
                       const Picture& picture, const ReadOptions& options) {
  const int64_t maxPixels = options.maxPixels;
  InputPtr input = OpenInputFile(path, maxPixels);
  const AVStream* stream = input->streams[index];
  const AVCodecDescriptor* descriptor = avcodec_descriptor_get(stream->codecpar->codec_id);
  const bool intraOnly = (descriptor && (descriptor->props & AV_CODEC_PROP_INTRA_ONLY)) ||
                         stream->codecpar->codec_id == AV_CODEC_ID_FFV1;
  CodecPtr decoder =
      intraOnly ? nullptr : OpenDecoder(path, stream, codec, maxPixels, 0, options.memoryBytes);
  AvFramePtr frame = NewFrame();
  const int64_t errorsBefore = DecoderErrors();
  VideoIndex survey;
  std::vector<PacketStamp> packets;  // those that present frames, in file order
  auto receiveFrames = [&] {
    int r;
    while ((r = avcodec_receive_frame(decoder.get(), frame.get())) == 0) {
      CheckFrame(path, *frame, survey.frames++, picture, errorsBefore);
      survey.starts.push_back(frame->best_effort_timestamp);
      survey.lastDuration = DurationOf(*frame);
      if (survey.frames == 1) survey.hdr = HdrOfFrame(*frame);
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
        packets.push_back({packet->pts != AV_NOPTS_VALUE ? packet->pts : INT64_MIN,
                           (packet->flags & AV_PKT_FLAG_KEY) != 0});
      if (packet->pos >= 0) survey.dataEnd = std::max(survey.dataEnd, packet->pos + packet->size);
      if (intraOnly) {
        if (!(packet->flags & AV_PKT_FLAG_DISCARD)) {
          ++survey.frames;
          survey.starts.push_back(at);
          survey.lastDuration = packet->duration;
        }
      } else {
        const int sent = SendPacket(decoder.get(), packet.get());
        if (sent < 0) throw RunError(path + ": corrupt or truncated video: " + AvError(sent));
        receiveFrames();
      }
    }
    av_packet_unref(packet.get());
  }
  if (r != AVERROR_EOF) throw RunError(path + ": corrupt or truncated video (" + AvError(r) + ")");
  if (decoder) {
    SendPacket(decoder.get(), nullptr);
    receiveFrames();
  }
  survey.seekFrames =
      InOrder(survey.starts) ? SeekFrames(packets, survey.starts) : std::vector<int32_t>{0};
  return survey;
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

// not increase are no times at all, and the frames are then shown at the
// average rate (a note says so).  A clip is constant-rate when every frame
// starts within a tick of its slot at that rate: Matroska rounds times to
// milliseconds.
FrameTimes TimesOf(const std::string& path, const VideoIndex& survey, AVRational base,
                   FrameRate rate) {
  const std::vector<int64_t>& t = survey.starts;
  if (!InOrder(t)) {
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

// The side data of `stream` that the output keeps: rotation and HDR, and
// the HDR metadata its first frame carries (`frameHdr`, HdrOfFrame) where
// the stream has none.
std::vector<StreamSideData> KeptSideData(const AVStream* stream,
                                         const std::vector<StreamSideData>& frameHdr) {
  std::vector<StreamSideData> kept;
  for (AVPacketSideDataType type :
       {AV_PKT_DATA_DISPLAYMATRIX, AV_PKT_DATA_MASTERING_DISPLAY_METADATA,
        AV_PKT_DATA_CONTENT_LIGHT_LEVEL}) {
    size_t size = 0;
    const uint8_t* data = StreamSideDataOf(stream, type, &size);
    if (data && size > 0) kept.push_back({int(type), std::vector<uint8_t>(data, data + size)});
  }
  for (const StreamSideData& data : frameHdr)
    if (std::none_of(kept.begin(), kept.end(),
                     [&](const StreamSideData& d) { return d.type == data.type; }))
      kept.push_back(data);
  return kept;
}

// A picture in memory of its own, not the decoder's: a decoder's pool keeps
// every picture it ever had out at once, however long ago they came back.
AvFramePtr CopyOf(const AVFrame& picture) {
  AvFramePtr copy = NewFrame();
  copy->format = picture.format;
  copy->width = picture.width;
  copy->height = picture.height;
  if (av_frame_get_buffer(copy.get(), 0) < 0 || av_frame_copy(copy.get(), &picture) < 0 ||
      av_frame_copy_props(copy.get(), &picture) < 0)
    throw std::bad_alloc();
  return copy;
}

// A decoded picture (a new reference to the decoder's, or a copy) waiting
// for its conversion, which uses a swscale context of the converting
// thread's own.
class PendingPicture final : public DecodedFrame {
 public:
  PendingPicture(AvFramePtr picture, const ClipInfo& info)
      : picture_(std::move(picture)), info_(info) {
    if (!picture_) throw std::bad_alloc();
  }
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
      : options_(options),
        animation_(animation ? std::optional<AnimationTiming>(*animation) : std::nullopt),
        maxPixels_(options.maxPixels),
        videoOnly_(options.videoOnly) {
    QuietLibraries();
    input_ = OpenInputFile(path, options.maxPixels);
    info_.path = path;
    CheckLength(-1);
    const AVCodec* codec = nullptr;
    video_ = av_find_best_stream(input_.get(), AVMEDIA_TYPE_VIDEO, -1, -1, &codec, 0);
    if (video_ < 0 || !codec) ThrowNoVideo(path, *input_, video_);
    AVStream* stream = input_->streams[video_];
    const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(AVPixelFormat(stream->codecpar->format));
    if (!desc || stream->codecpar->width <= 0 || stream->codecpar->height <= 0) {
      // The probe learns them from the first frames: a stream of none has
      // none to give.
      if (KnownByItsBytes(input_->probe_score) && !HasPackets(*input_, video_))
        throw RunError(path + ": the video has no frames");
      throw NotAVideo(path + ": corrupt video (no picture size or pixel format)");
    }
    CheckFrameSize(path, stream->codecpar->width, stream->codecpar->height, options.maxPixels);
    CheckDecodableSize(path, stream->codecpar->width, stream->codecpar->height);
    picture_ = {stream->codecpar->width, stream->codecpar->height,
                AVPixelFormat(stream->codecpar->format)};

    info_.kind = MediaKind::kVideo;
    info_.width = picture_.width;
    info_.height = picture_.height;
    info_.rate = animation ? animation->rate : RateOf(input_.get(), stream);
    // The index a plan found, else one pass over the file now.
    std::shared_ptr<const VideoIndex> index = options.index;
    if (!index)
      index = std::make_shared<VideoIndex>(IndexStream(path, video_, codec, picture_, options));
    const VideoIndex& survey = *index;
    if (survey.frames == 0) throw RunError(path + ": the video has no frames");
    if (survey.frames > INT32_MAX) throw RunError(path + ": too many frames");
    info_.times = TimesOf(path, survey, stream->time_base, info_.rate);
    info_.frameCount = int32_t(survey.frames);
    // A plan's index was found by a run that checked the file's length.
    if (!options.index) CheckLength(survey.dataEnd);
    info_.seekFrames = survey.seekFrames;
    info_.index = index;
    if (animation) TakeTiming(*animation);
    info_.pixelFormat = picture_.format;
    info_.fileBits = desc->comp[0].depth;
    info_.alpha = (desc->flags & AV_PIX_FMT_FLAG_ALPHA) != 0;
    info_.hostBits = HostBitsFor(options.depth, info_.fileBits);
    info_.firstNumber = options.start.value_or(0);
    if (stream->start_time != AV_NOPTS_VALUE)
      info_.startMicroseconds = av_rescale_q(stream->start_time, stream->time_base, AV_TIME_BASE_Q);
    if (input_->start_time != AV_NOPTS_VALUE) info_.fileStartMicroseconds = input_->start_time;
    const AVCodecParameters& par = *stream->codecpar;
    info_.color = {par.color_space, par.color_range, par.color_primaries, par.color_trc,
                   par.chroma_location};
    info_.fieldOrder = par.field_order;
    NoteAssumedMatrix(*desc);
    const AVRational sar = av_guess_sample_aspect_ratio(input_.get(), stream, nullptr);
    if (sar.num > 0 && sar.den > 0) info_.sampleAspect = {sar.num, sar.den};
    info_.sideData = KeptSideData(stream, survey.hdr);
    info_.containerTags = TagsOf(input_->metadata);
    info_.videoTags = TagsOf(stream->metadata);
    info_.chapters = ChaptersOf(input_.get());
    for (unsigned i = 0; i < input_->nb_streams; ++i)
      if (int(i) != video_) others_.push_back(input_->streams[i]);
    decoder_ = OpenDecoder(path, stream, codec, options.maxPixels, options.decoderThreads,
                           options.memoryBytes);
    info_.decodedBytes = uint64_t(
        std::max(0, av_image_get_buffer_size(picture_.format, picture_.width, picture_.height, 1)));
    info_.decoderBytes = uint64_t(HeldPictures(par, *decoder_)) * info_.decodedBytes;
    info_.againDecoderBytes = uint64_t(HeldPictures(par, 1)) * info_.decodedBytes;
    PlanGroups(*stream, *codec, options);
    errorsBefore_ = DecoderErrors();
    packet_ = NewPacket();
    frame_ = NewFrame();
  }

  std::vector<const AVStream*> CopiedStreams() const override {
    return {others_.begin(), others_.end()};
  }

  // The same file opened again with the index found, its video alone, one
  // decoder on one thread.
  std::unique_ptr<FrameReader> ReadAgain() const override {
    ReadOptions again = options_;
    again.index = info_.index;
    again.videoOnly = true;
    again.decoders = 1;
    again.decoderThreads = 1;
    again.copyFrames = true;
    return std::make_unique<VideoFileReader>(info_.path, again,
                                             animation_ ? &*animation_ : nullptr);
  }

  void MoveTo(int32_t start) override {
    if (start == next_) return;
    if (start == 0 || info_.times.starts.empty()) {
      Restart();
    } else {
      const int64_t pts = info_.times.starts[size_t(start)];
      if (av_seek_frame(input_.get(), video_, pts, AVSEEK_FLAG_BACKWARD) < 0)
        Restart();
      else
        SeekDecoderTo(start, pts);
    }
    SkipTo(start);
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
    *frame = std::make_unique<PendingPicture>(
        options_.copyFrames ? CopyOf(*frame_) : AvFramePtr(av_frame_clone(frame_.get())), info_);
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

  // Decoders side by side (group_decoding.h) for FFV1 and the intra-only
  // codecs, when the clip has groups enough between its seek points and
  // none too long: as many as keep the cores busy (fewer with slice threads
  // of their own), no more than a quarter of the memory budget holds.  The
  // frames held are counted as the decoder's.
  void PlanGroups(const AVStream& stream, const AVCodec& codec, const ReadOptions& options) {
    const AVCodecDescriptor* d = avcodec_descriptor_get(stream.codecpar->codec_id);
    const bool intraOnly = d && (d->props & AV_CODEC_PROP_INTRA_ONLY);
    if (!intraOnly && stream.codecpar->codec_id != AV_CODEC_ID_FFV1) return;
    std::vector<int32_t> starts =
        GroupStarts(info_.seekFrames, info_.frameCount, kShortestGroup, kLongestGroup);
    if (starts.size() < 2) return;
    int32_t longest = info_.frameCount - starts.back();
    for (size_t i = 1; i < starts.size(); ++i)
      longest = std::max(longest, starts[i] - starts[i - 1]);
    const int cpus = engine::UsableCpus();
    const bool slices = (codec.capabilities & AV_CODEC_CAP_SLICE_THREADS) != 0;
    int decoders = std::clamp(slices ? cpus / 4 : cpus / 2, 1, slices ? 4 : 8);
    if (options.decoders > 0) decoders = options.decoders;
    const int refs = intraOnly ? 1 : 3;  // the picture decoded, and FFV1's two before it
    const auto heldBytes = [&](int n) {
      // Each decoder's own pictures; a group holds its packets not yet
      // decoded (a lossless packet may be as large as its frame) and its
      // frames not yet given out, and there are as many groups as decoders,
      // the one whose frames are given out and the one being read.
      return (uint64_t(n) * refs + uint64_t(n + 2) * uint64_t(longest)) * info_.decodedBytes;
    };
    while (decoders >= 2 && options.memoryBytes > 0 &&
           heldBytes(decoders) > options.memoryBytes / 4)
      --decoders;
    if (decoders < 2) return;
    groupStarts_ = std::move(starts);
    groupDecoders_ = info_.decoders = decoders;
    groupThreads_ = slices ? std::max(1, cpus / decoders) : 1;
    info_.decoderBytes = heldBytes(decoders);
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
    if (!groupStarts_.empty()) return DecodeInGroups();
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

  // Decode, by the decoders side by side: the packets read in order into
  // their groups, a few groups ahead of the frame given out.
  bool DecodeInGroups() {
    if (!groups_) StartGroupDecoding();
    for (;;) {
      if (!demuxed_ && groups_->GroupsAhead() <= size_t(groupDecoders_)) {
        ReadGroupedPacket();
        continue;
      }
      if (groups_->Take(frame_.get())) {
        // The audio met before this frame's packet goes with it.
        auto end = audioBefore_.upper_bound(next_);
        for (auto it = audioBefore_.begin(); it != end; ++it)
          for (PacketPtr& p : it->second) pending_.push_back(std::move(p));
        audioBefore_.erase(audioBefore_.begin(), end);
        ++next_;
        ++decoded_;
        return true;
      }
      if (demuxed_)
        throw Corrupt("it ends after " + std::to_string(next_) + " of its " +
                      std::to_string(info_.frameCount) + " frames");
      ReadGroupedPacket();
    }
  }

  void StartGroupDecoding() {
    const AVStream* stream = input_->streams[video_];
    const AVCodec* codec = decoder_->codec;
    groups_ = std::make_unique<GroupDecoding>(
        info_.path, groupDecoders_,
        [this, stream, codec] {
          return OpenDecoder(info_.path, stream, codec, maxPixels_, groupThreads_);
        },
        [this](const AVFrame& frame, int32_t index) {
          CheckFrame(info_.path, frame, index, picture_, errorsBefore_);
        });
  }

  // Reads one packet: video into its group, audio to be handed over with
  // the frame whose packet follows it.
  void ReadGroupedPacket() {
    const int r = av_read_frame(input_.get(), packet_.get());
    if (r == AVERROR_EOF) {
      demuxed_ = true;
      groups_->End();
      return;
    }
    if (r < 0) throw Corrupt(AvError(r));
    if (packet_->stream_index != video_) {
      if (PacketPtr kept = TakeCopied()) audioBefore_[presented_].push_back(std::move(kept));
      return;
    }
    if (packet_->flags & AV_PKT_FLAG_CORRUPT) throw Corrupt("a packet is damaged");
    const bool presents = !(packet_->flags & AV_PKT_FLAG_DISCARD);
    if (presents && std::binary_search(groupStarts_.begin(), groupStarts_.end(), presented_))
      groups_->StartGroup(presented_);
    PacketPtr packet = NewPacket();
    av_packet_move_ref(packet.get(), packet_.get());
    groups_->Add(std::move(packet), presents);
    if (presents) ++presented_;
  }

  // Reads one packet: video to the decoder, audio to pending_.
  void ReadPacket() {
    const int r = av_read_frame(input_.get(), packet_.get());
    if (r == AVERROR_EOF) {
      SendPacket(decoder_.get(), nullptr);
      return;
    }
    if (r < 0) throw Corrupt(AvError(r));
    if (packet_->stream_index == video_) {
      if (packet_->flags & AV_PKT_FLAG_CORRUPT) throw Corrupt("a packet is damaged");
      const int sent = SendPacket(decoder_.get(), packet_.get());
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
    if (!groupStarts_.empty()) return SeekGroupsTo(point, pts);
    SeekDecoderTo(point, pts);
  }

  // After the demuxer's seek towards seek frame `point` (at `pts`): the
  // decoder starts there when the demuxer landed on its packet and its
  // first frame is the point's, and the file is read from its start
  // otherwise.
  void SeekDecoderTo(int32_t point, int64_t pts) {
    avcodec_flush_buffers(decoder_.get());
    held_ = false;
    int r;
    while ((r = av_read_frame(input_.get(), packet_.get())) >= 0 && packet_->stream_index != video_)
      av_packet_unref(packet_.get());
    if (r < 0) throw Corrupt(AvError(r));
    const bool landed = packet_->pts == pts;
    const int sent = landed ? SendPacket(decoder_.get(), packet_.get()) : 0;
    av_packet_unref(packet_.get());
    if (sent < 0) throw Corrupt(AvError(sent));
    if (!landed) return Restart();
    next_ = point;
    if (!Decode() || frame_->best_effort_timestamp != pts) return Restart();
    // The point's frame stays in frame_ for the next Decode.
    --next_;
    held_ = true;
  }

  // SeekBefore for the decoders side by side, whose packets are frames: the
  // demuxer must land on the point's own packet, which starts a group.
  void SeekGroupsTo(int32_t point, int64_t pts) {
    int r;
    while ((r = av_read_frame(input_.get(), packet_.get())) >= 0 && packet_->stream_index != video_)
      av_packet_unref(packet_.get());
    if (r < 0) throw Corrupt(AvError(r));
    const bool landed = packet_->pts == pts && !(packet_->flags & AV_PKT_FLAG_DISCARD);
    if (!landed) {
      av_packet_unref(packet_.get());
      return Restart();
    }
    if (!groups_) StartGroupDecoding();
    next_ = presented_ = point;
    groups_->StartGroup(point);
    PacketPtr packet = NewPacket();
    av_packet_move_ref(packet.get(), packet_.get());
    groups_->Add(std::move(packet), true);
    ++presented_;
  }

  // Opens the file again, to decode it from its first frame.
  void Restart() {
    input_ = OpenInputFile(info_.path, maxPixels_);
    avcodec_flush_buffers(decoder_.get());
    held_ = false;
    next_ = 0;
    // Nothing was read for the groups before a seek; they start afresh.
    groups_.reset();
    presented_ = 0;
    audioBefore_.clear();
    demuxed_ = false;
  }

  // Keeps the packet read when its stream is one the writer may copy:
  // audio and subtitles.
  void KeepAudio() {
    if (PacketPtr kept = TakeCopied()) pending_.push_back(std::move(kept));
  }

  // The packet read when its stream is one the writer may copy, else null
  // (and the packet dropped).
  PacketPtr TakeCopied() {
    const int index = packet_->stream_index;
    const AVMediaType type = index >= 0 && unsigned(index) < input_->nb_streams
                                 ? input_->streams[index]->codecpar->codec_type
                                 : AVMEDIA_TYPE_UNKNOWN;
    const bool copied = !videoOnly_ && index != video_ &&
                        (type == AVMEDIA_TYPE_AUDIO || type == AVMEDIA_TYPE_SUBTITLE);
    if (!copied) {
      av_packet_unref(packet_.get());
      return nullptr;
    }
    PacketPtr kept = NewPacket();
    av_packet_move_ref(kept.get(), packet_.get());
    return kept;
  }

  void DrainAudio() {
    if (drained_) return;
    drained_ = true;
    for (auto& [frame, audio] : audioBefore_)
      for (PacketPtr& p : audio) pending_.push_back(std::move(p));
    audioBefore_.clear();
    if (demuxed_) return;
    int r;
    while ((r = av_read_frame(input_.get(), packet_.get())) >= 0) KeepAudio();
    if (r != AVERROR_EOF) throw Corrupt(AvError(r));
  }

  // Refuses a file shorter than its own structure says (file_length.h):
  // as soon as it opens, and once its packets were read, which a stream of
  // frames back to back needs.  `dataEnd`: where the last packet ends.
  void CheckLength(int64_t dataEnd) const {
    const std::string cut = ShortOfItsLength(info_.path, input_->iformat->name, dataEnd);
    if (!cut.empty()) throw Corrupt(cut);
  }

  RunError Corrupt(const std::string& why) const {
    return RunError(info_.path + ": corrupt or truncated video: " + why);
  }

  const ReadOptions options_;                       // as opened, for ReadAgain
  const std::optional<AnimationTiming> animation_;  // an animated image's timing
  InputPtr input_;                                  // the demuxer
  int video_ = -1;                                  // index of the video stream
  CodecPtr decoder_;                                // its decoder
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
  // Decoding side by side (PlanGroups), where groupStarts_ is not empty.
  std::vector<int32_t> groupStarts_;           // the frames groups start at
  int groupDecoders_ = 0;                      // decoders side by side
  int groupThreads_ = 1;                       // slice threads of each
  std::unique_ptr<GroupDecoding> groups_;      // started at the first frame decoded
  int32_t presented_ = 0;                      // frames the video packets read so far present
  std::map<int32_t, PacketList> audioBefore_;  // audio read before each frame's packet
  bool demuxed_ = false;                       // the file was read to its end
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

}  // namespace autocolor::media
