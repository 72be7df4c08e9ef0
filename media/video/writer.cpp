// Videos written through FFmpeg's libraries.
//
// The codec is the container's unless --codec says (containers.h,
// codec_policy.h): .mkv and .avi FFV1 (lossless RGB: 8-bit BGRA/BGR0, or
// 16-bit RGBA64/RGB48 for 16-bit frames), .mp4 H.264 (x264, CRF 18, 10-bit
// for deeper frames), .mov ProRes 422 HQ (4444 for alpha or more than 10
// bits, and for 4:4:4; a 4:2:2 or 4:4:4 input keeps its chroma where the
// codec stores it), .webm VP9.  Frames are converted straight from the
// host's samples into the encoder's pictures (picture_convert.h).  A
// constant-rate clip is stamped one tick a frame at its rate; a
// variable-rate one keeps its frames' own time stamps and time base where
// the container holds time stamps.  The video stream keeps the source's
// pixel aspect, colour description, rotation, field order and HDR side
// data where the container's row says it holds them.  The other streams
// are copied with their timestamps moved by the same offset as the video,
// where the container can hold their codec (checked before anything is
// written, with the muxer itself, which may refuse a codec its list holds);
// audio it cannot hold is re-encoded (audio_encoder.h), text subtitles
// converted (subtitle_converter.h).  The whole clip's output starts where
// the earliest of its streams does, audio that leads the picture included
// (TakeLead).  Chapters and tags are copied too; whatever is left out is
// noted (engine/notes.h).  The muxer writes through an AVIOContext of ours
// over the exclusively created temporary (output_file.h) rather than a
// file it opens by name.
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/display.h>
#include <libavutil/imgutils.h>
#include <libavutil/pixdesc.h>
}

#include <strings.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <numeric>
#include <utility>
#include <vector>

#include "media/audio/audio_encoder.h"
#include "media/containers.h"
#include "media/output/output_file.h"
#include "media/subtitles/subtitle_converter.h"
#include "media/video/av_support.h"
#include "media/video/codec_policy.h"
#include "media/video/picture_convert.h"
#include "media/video/piece_seal.h"
#include "media/video/video_files.h"

namespace autocolor::media {
namespace {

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

// "0.50 s".
std::string SecondsText(int64_t microseconds) {
  char text[32];
  std::snprintf(text, sizeof text, "%.2f s", double(microseconds) / AV_TIME_BASE);
  return text;
}

// "audio stream 1 (pcm_s16le)".
std::string StreamName(const AVStream& stream) {
  const char* type = av_get_media_type_string(stream.codecpar->codec_type);
  return std::string(type ? type : "data") + " stream " + std::to_string(stream.index) + " (" +
         avcodec_get_name(stream.codecpar->codec_id) + ")";
}

// The row of the container `path` names; its kind was told by OutputKind.
const Container& ContainerFor(const std::string& path) {
  if (const Container* c = ContainerOf(path)) return *c;
  throw UsageError(path + ": video output is " + ExtensionList(nullptr, "or"));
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
        container_(ContainerFor(path)),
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
    // A container without time stamps (AVI) holds no start time either: its
    // muxer fills the time before the first frame with empty ones.  Its
    // pieces start at 0, and the join places them by their tags.
    if (options.segment && !container_.timeStamps) shift_ = stamps_[next_];
    OpenVideoStream(path);
    if (copied) TakeCodecHeader(*copied);
    if (options.segment) {
      av_dict_set(&output_->metadata, container_.pieceTagKey, options.segmentTag.c_str(), 0);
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
    // A piece's tag gets its checksum once written (SealPiece), which a
    // container's own checksum of its elements (Matroska's) would then not
    // match; the piece's own checksum covers its packets.
    if (options.segment && container_.elementChecksums)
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
    // Several frames at once, each with a scaler of its own.
    SwsPtr sws = TakeScaler();
    ConvertToPicture(image, sws.get(), prepared->picture.get());
    ReturnScaler(std::move(sws));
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
    WriterFootprint f;
    f.prepared =
        uint64_t(std::max(0, av_image_get_buffer_size(pixFmt_, source_.width, source_.height, 1)));
    f.encoder = EncoderHeldBytes(codec_, encode_, source_.width, source_.height, f.prepared);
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
    AVStream* stream = nullptr;                    // output stream
    AVRational inputBase{0, 1};                    // time base of the input stream's packets
    std::unique_ptr<AudioEncoder> encoder;         // re-encodes audio, else the packets are copied
    std::unique_ptr<SubtitleConverter> subtitles;  // converts text subtitles, likewise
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
    const bool slotted = !container_.timeStamps;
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
      Note(path + ": " + container_.name +
           " holds a constant rate; the frames' own times are rounded to its " +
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
    // FFmpeg's QuickTime muxer says it holds AV1, then refuses it outside
    // .mp4 when the header is written.
    const bool movAv1 =
        codec->id == AV_CODEC_ID_AV1 && std::strcmp(container_.extension, "mov") == 0;
    if (movAv1 || avformat_query_codec(output_->oformat, codec->id, FF_COMPLIANCE_NORMAL) != 1)
      throw UsageError(path + ": ." + container_.extension + " cannot hold " + codec_.name +
                       " video");
    pixFmt_ = PixelFormatFor(path, codec_, *codec, encode_.pixelFormat, source_);
    const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(pixFmt_);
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
    if (Interlaced(source_) && !container_.fieldOrder && !CodesFields(codec_))
      Note(path + ": ." + container_.extension + " in " + codec_.name +
           " does not keep the input's interlacing (" + FieldOrderName(source_) +
           "): its frames are written as progressive; " +
           ExtensionList(&Container::fieldOrder, "and") + " keep it");
    if (!container_.colorTags && HasColorDescription(source_))
      Note(path + ": " + container_.name +
           " holds no colour description; the input's is not written (.mkv keeps it)");
    // Refused now rather than at the first frame.
    ReturnScaler(TakeScaler());
    OpenPicturePool();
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
    // ProRes, frames for x264 and x265); shardable, SetCodecOptions fixes
    // the number for those whose output depends on it.  Frames reach it
    // converted already.
    e->thread_count = 0;
    e->colorspace = color_.space;
    e->color_range = color_.range;
    e->color_primaries = color_.primaries;
    e->color_trc = color_.transfer;
    e->chroma_sample_location = color_.chroma;
    SetCodecOptions(e, codec_, encode_, source_);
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

  // The input stream's rotation and HDR data.  Matroska and AVI hold no
  // rotation with these libraries, M4V and AVI no HDR metadata; it is
  // noted there rather than lost.
  void KeepSideData(const std::string& path) {
    bool hdrNoted = false;
    for (const StreamSideData& data : source_.sideData) {
      const bool hdr = data.type == AV_PKT_DATA_MASTERING_DISPLAY_METADATA ||
                       data.type == AV_PKT_DATA_CONTENT_LIGHT_LEVEL;
      if (hdr && !container_.hdrMetadata) {
        if (!std::exchange(hdrNoted, true))
          Note(path + ": ." + container_.extension +
               " does not keep the input's HDR10 metadata (mastering display, content light "
               "levels); " +
               ExtensionList(&Container::hdrMetadata, "and") + " do");
        continue;
      }
      if (data.type == AV_PKT_DATA_DISPLAYMATRIX && !container_.rotation) {
        const double angle =
            data.bytes.size() >= 9 * sizeof(int32_t)
                ? av_display_rotation_get(reinterpret_cast<const int32_t*>(data.bytes.data()))
                : 0.0;
        Note(path + ": ." + container_.extension + " does not keep the input's rotation (" +
             std::to_string(int(std::lround(angle))) + " degrees); " +
             ExtensionList(&Container::rotation, "and") + " do");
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
        if (!encode.dropAudio) OpenAudioStream(path, *in, encode);
      } else if (type == AVMEDIA_TYPE_SUBTITLE || type == AVMEDIA_TYPE_ATTACHMENT) {
        if (ContainerTakes(in->codecpar) >= 0)
          CopyStream(*in);
        else if (type == AVMEDIA_TYPE_SUBTITLE && container_.subtitleText &&
                 SubtitleConverter::Converts(*in->codecpar))
          OpenSubtitleConversion(path, *in);
        else
          Note(path + ": the input's " + StreamName(*in) + " is not written: ." +
               container_.extension + " cannot hold it" +
               (container_.subtitles
                    ? ""
                    : " (" + ExtensionList(&Container::subtitles, "or") + " can)"));
      } else {
        Note(path + ": the input's " + StreamName(*in) +
             " is not written: the tool writes one video stream, with audio, subtitles and "
             "attachments");
      }
    }
    TakeLead(path, streams);
  }

  // Where the streams copied start before the first frame (audio 0.5 s
  // ahead of the picture), the whole clip's output starts there too, its
  // first frame as late after it as in the input: an MP4 shows the gap
  // with an edit list, as FFmpeg writes it.  (Copied to the video's time,
  // the earlier audio would go before the output's start, where MP4 cuts
  // it away as it does an encoder's priming.)  Part of the clip starts at
  // its first frame.  AVI holds no start time: its audio plays from its
  // first frame, so what comes before that is cut, and noted.
  void TakeLead(const std::string& path, const std::vector<const AVStream*>& streams) {
    if (trimAudio_) return;
    int64_t earliest = audioStartUs_;
    for (const AVStream* in : streams)
      if (routes_.count(in->index) && in->start_time != AV_NOPTS_VALUE)
        earliest = std::min(earliest, av_rescale_q(in->start_time, in->time_base, AV_TIME_BASE_Q));
    if (container_.timeStamps) {
      leadUs_ = audioStartUs_ - earliest;
    } else if (earliest < audioStartUs_) {
      cutHead_ = true;
      Note(path + ": " + container_.name + " holds no start time: the input's " +
           SecondsText(audioStartUs_ - earliest) +
           " of audio before its first frame are not written (" +
           ExtensionList(&Container::timeStamps, "and") + " keep them)");
    }
  }

  // The input's time at which the output starts.
  int64_t OriginUs() const { return audioStartUs_ - leadUs_; }

  void OpenAudioStream(const std::string& path, const AVStream& in, const EncodeOptions& encode) {
    const std::string& asked = encode.audioCodec;
    // A bit rate asks for the audio to be encoded.
    const bool copy = (asked.empty() && !encode.audioBitRate) || asked == "copy";
    const int takes = copy ? ContainerTakes(in.codecpar) : 0;
    if (copy && takes >= 0) {
      CopyStream(in);
      return;
    }
    const std::string inCodec = avcodec_get_name(in.codecpar->codec_id);
    if (asked == "copy")
      throw UsageError(path + ": its container cannot hold the input's " + inCodec + " audio" +
                       (takes == AVERROR_EXPERIMENTAL
                            ? " (this FFmpeg's support for it there is experimental)"
                            : "") +
                       "; try .mkv or another --audio-codec");
    const std::string codec = asked.empty() || copy ? container_.audioFallback : asked;
    StreamRoute route;
    route.inputBase = in.time_base;
    route.encoder =
        std::make_unique<AudioEncoder>(path, in, codec, encode.audioBitRate.value_or(0),
                                       (output_->oformat->flags & AVFMT_GLOBALHEADER) != 0);
    route.stream = avformat_new_stream(output_.get(), nullptr);
    if (!route.stream) throw std::bad_alloc();
    route.encoder->SetUp(route.stream);
    if (ContainerTakes(route.stream->codecpar) < 0)
      throw UsageError(path + ": ." + container_.extension + " cannot hold " +
                       route.encoder->name() + " audio");
    CopyStreamTags(in, route.stream);
    if (copy)
      Note(path + ": the input's " + StreamName(in) + " is re-encoded to " + route.encoder->name() +
           ": ." + container_.extension + " cannot hold " + inCodec);
    routes_[in.index] = std::move(route);
  }

  // Text subtitles the container cannot hold, converted to the codec its
  // row names (mov_text in MP4), as FFmpeg converts them; noted, since
  // styling the codec has no words for is lost.
  void OpenSubtitleConversion(const std::string& path, const AVStream& in) {
    StreamRoute route;
    route.inputBase = in.time_base;
    route.subtitles = std::make_unique<SubtitleConverter>(path, in, container_.subtitleText,
                                                          source_.width, source_.height);
    route.stream = avformat_new_stream(output_.get(), nullptr);
    if (!route.stream) throw std::bad_alloc();
    route.subtitles->SetUp(route.stream);
    CopyStreamTags(in, route.stream);
    const std::string inCodec = avcodec_get_name(in.codecpar->codec_id);
    Note(path + ": the input's " + StreamName(in) + " is converted to " + route.subtitles->name() +
         ": ." + container_.extension + " cannot hold " + inCodec);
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
    if (!container_.chapters) {
      Note(path + ": " + container_.name + " holds no chapters; the input's " +
           std::to_string(source_.chapters.size()) + " are not written");
      return;
    }
    for (const Chapter& c : source_.chapters) {
      const AVRational base{c.base.num, c.base.den};
      const int64_t origin = av_rescale_q(OriginUs(), AV_TIME_BASE_Q, base);
      const int64_t length = av_rescale_q(audioEndUs_ - OriginUs(), AV_TIME_BASE_Q, base);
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
  // the offset of the output's start; with part of the clip written, only
  // those that start within it.
  void WritePackets(PacketList packets) {
    for (PacketPtr& p : packets) {
      auto m = routes_.find(p->stream_index);
      if (m == routes_.end()) continue;
      StreamRoute& route = m->second;
      const AVRational inBase = route.inputBase;
      const int64_t startTs = av_rescale_q(audioStartUs_, AV_TIME_BASE_Q, inBase);
      if ((trimAudio_ || cutHead_) && p->pts != AV_NOPTS_VALUE && p->pts < startTs) continue;
      if (trimAudio_ && p->pts != AV_NOPTS_VALUE &&
          p->pts >= av_rescale_q(audioEndUs_, AV_TIME_BASE_Q, inBase))
        continue;
      const int64_t originTs = av_rescale_q(OriginUs(), AV_TIME_BASE_Q, inBase);
      if (p->pts != AV_NOPTS_VALUE) p->pts -= originTs;
      if (p->dts != AV_NOPTS_VALUE) p->dts -= originTs;
      p->pos = -1;
      if (route.encoder) {
        route.encoder->Send(*p, [&](AVPacket* encoded) { WriteEncodedAudio(route, encoded); });
        continue;
      }
      if (route.subtitles) {
        route.subtitles->Send(*p, [&](AVPacket* converted) {
          WriteConverted(route, converted, AVRational{1, 1000});
        });
        continue;
      }
      p->stream_index = route.stream->index;
      av_packet_rescale_ts(p.get(), inBase, route.stream->time_base);
      if (int r = av_interleaved_write_frame(output_.get(), p.get()); r < 0) throw WriteFailure(r);
    }
  }

  void WriteEncodedAudio(const StreamRoute& route, AVPacket* packet) {
    WriteConverted(route, packet, AVRational{1, route.stream->codecpar->sample_rate});
  }

  // A packet made for `route`'s stream, its times in `base`.
  void WriteConverted(const StreamRoute& route, AVPacket* packet, AVRational base) {
    packet->stream_index = route.stream->index;
    av_packet_rescale_ts(packet, base, route.stream->time_base);
    if (int r = av_interleaved_write_frame(output_.get(), packet); r < 0) throw WriteFailure(r);
  }

  // A frame converted for the encoder.
  struct PreparedPicture final : PreparedFrame {
    AvFramePtr picture;  // in the encoder's pixel format
  };

  // A new picture for the encoder, in memory from pictures_, to which it
  // goes back once the encoder has let go of it: its pages are faulted in
  // once, not for every frame.  ProRes takes the colour description of its
  // frame headers from the frames.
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
    // The clip's, as the encoder was opened with; not read from encoder_,
    // which a group's fresh encoder replaces on the writer's thread while
    // sessions prepare pictures on theirs.  (A picture whose aspect differs
    // from the encoder's makes x264 reconfigure itself.)
    f->sample_aspect_ratio = {source_.sampleAspect.num, source_.sampleAspect.den};
    MarkFields(f.get(), source_);
    f->buf[0] = av_buffer_pool_get(pictures_.get());
    if (!f->buf[0]) throw std::bad_alloc();
    if (av_image_fill_arrays(f->data, f->linesize, f->buf[0]->data, pixFmt_, source_.width,
                             source_.height, kPictureAlign) < 0)
      throw std::bad_alloc();
    f->extended_data = f->data;
    return f;
  }

  // Rows of the encoder's pictures start on this many bytes, as FFmpeg's own
  // pictures do for its vector code.
  static constexpr int kPictureAlign = 64;

  // The pool the encoder's pictures come from.
  void OpenPicturePool() {
    const int bytes =
        av_image_get_buffer_size(pixFmt_, source_.width, source_.height, kPictureAlign);
    if (bytes < 0) throw std::bad_alloc();
    pictures_.reset(av_buffer_pool_init(size_t(bytes) + AV_INPUT_BUFFER_PADDING_SIZE, nullptr));
    if (!pictures_) throw std::bad_alloc();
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
    SwsPtr sws = ScalerTo(source_.width, source_.height, source_.hostBits, pixFmt_, color_.space,
                          color_.range == AVCOL_RANGE_JPEG, color_.chroma);
    if (!sws) throw RunError(file_->finalPath() + ": cannot convert frames for its encoder");
    return sws;
  }
  void ReturnScaler(SwsPtr sws) {
    std::lock_guard<std::mutex> lock(scalersMutex_);
    scalers_.push_back(std::move(sws));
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
    if (!container_.decodingTimes)
      packet->dts = stamps_[firstUnwritten_];
    else if (packet->dts != AV_NOPTS_VALUE && lastDts_ != AV_NOPTS_VALUE)
      packet->dts = std::max(packet->dts, lastDts_ + 1);
    lastDts_ = packet->dts;
    written_[index] = true;
    while (firstUnwritten_ < written_.size() && written_[firstUnwritten_]) ++firstUnwritten_;
    packet->pts -= shift_;
    if (packet->dts != AV_NOPTS_VALUE) packet->dts -= shift_;
    av_packet_rescale_ts(packet, base_, stream_->time_base);
    const int64_t lead = av_rescale_q(leadUs_, AV_TIME_BASE_Q, stream_->time_base);
    packet->pts += lead;
    if (packet->dts != AV_NOPTS_VALUE) packet->dts += lead;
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
  const Container& container_;              // the output's container
  const VideoCodec& codec_;                 // what the video is encoded in
  EncodeOptions encode_;                    // as the command line asks
  int32_t group_;                           // frames of the clip between fresh encoders (0: none)
  int32_t firstFrame_;                      // index in the clip of the first frame written
  int32_t nextFrame_;                       // index in the clip of the next frame written
  std::string piecePlaceholder_;            // where a piece's checksum goes (SealPiece)
  AvioPtr avio_;                            // writes into file_
  OutputPtr output_;                        // the muxer, writing through avio_
  AVStream* stream_ = nullptr;              // the video stream
  CodecPtr encoder_;                        // its encoder
  AVPixelFormat pixFmt_ = AV_PIX_FMT_NONE;  // the encoder's pixel format
  OutputColor color_;                       // the colour description it writes
  BufferPoolPtr pictures_;                  // memory of the encoder's pictures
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
  int64_t leadUs_ = 0;                      // the other streams' start before it (TakeLead)
  bool cutHead_ = false;                    // what they hold before it is not written (AVI)
  bool trimAudio_ = false;                  // only part of the clip is written
};

}  // namespace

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
  whole.encode.shardable = true;  // as every piece was encoded
  return std::make_unique<VideoFileWriter>(path, source, whole, &copied);
}

}  // namespace autocolor::media
