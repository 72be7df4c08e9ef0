/*
 * Turns text subtitle packets into another text codec by running FFmpeg's decoder and encoder back
 * to back. The constructor opens both and hands the decoder's ASS header to the encoder, so the
 * decoder has to be open first. Send then takes one packet at a time through decode, retiming and
 * encode, and passes the result to the caller's sink. The codec contexts and the scratch buffer
 * live in State and are reused from packet to packet.
 */
#include "media/subtitles/subtitle_converter.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "media/video/av_support.h"

namespace autocolor::media {
namespace {

// The time base of the packets converted: milliseconds, as subtitles count.
constexpr AVRational kMilliseconds{1, 1000};

// The largest packet an event encodes to, as FFmpeg's own tools allow.
constexpr size_t kLargestPacket = 1 << 20;

// An AVSubtitle freed with its owner.
struct DecodedSubtitle {
  // Zeroed at the start so that the destructor can free it even when the decoder filled in
  // nothing.
  AVSubtitle sub{};
  ~DecodedSubtitle() { avsubtitle_free(&sub); }
};

}  // namespace

struct SubtitleConverter::State {
  std::string path;             // the output, for messages
  CodecPtr decoder;             // the input's codec
  CodecPtr encoder;             // the output's
  std::vector<uint8_t> buffer;  // one event encoded
  AVRational inputBase{0, 1};   // time base of the packets sent
  RunError Failure(const std::string& what, int code) const {
    return RunError(path + ": " + what + " (" + AvError(code) + ")");
  }
};

// Bitmap codecs lack the text property, and a text codec still fails here when this FFmpeg build
// has no decoder for it.
bool SubtitleConverter::Converts(const AVCodecParameters& input) {
  const AVCodecDescriptor* d = avcodec_descriptor_get(input.codec_id);
  return d && (d->props & AV_CODEC_PROP_TEXT_SUB) && avcodec_find_decoder(input.codec_id);
}

SubtitleConverter::SubtitleConverter(const std::string& path, const AVStream& input,
                                     const std::string& encoderName, int width, int height)
    : state_(std::make_unique<State>()) {
  State& s = *state_;
  s.path = path;
  s.inputBase = input.time_base;
  const char* inputName = avcodec_get_name(input.codecpar->codec_id);
  const AVCodec* decoderCodec = avcodec_find_decoder(input.codecpar->codec_id);
  if (!decoderCodec)
    throw RunError(path + ": no decoder for the input's " + inputName +
                   " subtitles, which must be converted");
  s.decoder.reset(avcodec_alloc_context3(decoderCodec));
  if (!s.decoder || avcodec_parameters_to_context(s.decoder.get(), input.codecpar) < 0)
    throw std::bad_alloc();
  // The decoder needs this to turn packet times into sub.pts; without it sub.pts stays unset and
  // Send falls back to the packet's own time.
  s.decoder->pkt_timebase = input.time_base;
  if (int r = avcodec_open2(s.decoder.get(), decoderCodec, nullptr); r < 0)
    throw s.Failure(std::string("the input's ") + inputName + " subtitles cannot be decoded", r);

  const AVCodec* codec = avcodec_find_encoder_by_name(encoderName.c_str());
  if (!codec) throw RunError(path + ": this FFmpeg has no " + encoderName + " encoder");
  s.encoder.reset(avcodec_alloc_context3(codec));
  if (!s.encoder) throw std::bad_alloc();
  AVCodecContext* e = s.encoder.get();
  e->time_base = kMilliseconds;
  e->width = width;
  e->height = height;
  // The styles the events refer to: the decoder's ASS header.
  if (const AVCodecContext* d = s.decoder.get(); d->subtitle_header_size > 0) {
    // Allocated with FFmpeg's allocator because the encoder's context frees it. The extra zero
    // byte ends the header as a string, and it must be in place before avcodec_open2, where the
    // encoder reads the styles.
    e->subtitle_header = static_cast<uint8_t*>(av_mallocz(size_t(d->subtitle_header_size) + 1));
    if (!e->subtitle_header) throw std::bad_alloc();
    std::memcpy(e->subtitle_header, d->subtitle_header, size_t(d->subtitle_header_size));
    e->subtitle_header_size = d->subtitle_header_size;
  }
  if (int r = avcodec_open2(e, codec, nullptr); r < 0)
    throw s.Failure(std::string("the ") + codec->name + " encoder refuses the subtitles", r);
  s.buffer.resize(kLargestPacket);
}

// Defined here, where State is complete, as unique_ptr needs to delete it.
SubtitleConverter::~SubtitleConverter() = default;

std::string SubtitleConverter::name() const {
  return state_->encoder->codec->name;
}

void SubtitleConverter::SetUp(AVStream* out) const {
  if (avcodec_parameters_from_context(out->codecpar, state_->encoder.get()) < 0)
    throw std::bad_alloc();
  out->time_base = kMilliseconds;
}

void SubtitleConverter::Send(const AVPacket& packet, const PacketSink& write) {
  State& s = *state_;
  DecodedSubtitle decoded;
  AVSubtitle& sub = decoded.sub;
  int got = 0;
  // A damaged event is passed over, as a player would.
  const int r =
      avcodec_decode_subtitle2(s.decoder.get(), &sub, &got, const_cast<AVPacket*>(&packet));
  if (r == AVERROR_INVALIDDATA || !got || sub.num_rects == 0) return;
  if (r < 0) throw s.Failure("the input's subtitles cannot be decoded", r);
  // When it shows and for how long, in milliseconds from its packet's time.
  const int64_t at = sub.pts != AV_NOPTS_VALUE
                         ? av_rescale_q(sub.pts, AV_TIME_BASE_Q, kMilliseconds)
                         : av_rescale_q(packet.pts, s.inputBase, kMilliseconds);
  // An end of 0 or UINT32_MAX gives no usable length, so the packet's duration is taken instead.
  int64_t shown = int64_t(sub.end_display_time) - sub.start_display_time;
  if (sub.end_display_time == 0 || sub.end_display_time == UINT32_MAX)
    shown = av_rescale_q(packet.duration, s.inputBase, kMilliseconds);
  // The start offset moves into pts because avcodec_encode_subtitle rejects a nonzero
  // start_display_time. With at = 10000, start 500 and end 2500, the event goes out at 10500 ms
  // for 2000 ms.
  sub.pts = av_rescale_q(at + sub.start_display_time, kMilliseconds, AV_TIME_BASE_Q);
  sub.start_display_time = 0;
  // Clamped first, since a negative length would wrap to a huge unsigned one.
  sub.end_display_time = uint32_t(std::max<int64_t>(shown, 0));
  const int size =
      avcodec_encode_subtitle(s.encoder.get(), s.buffer.data(), int(s.buffer.size()), &sub);
  if (size < 0) throw s.Failure("converting the subtitles failed", size);
  PacketPtr out = NewPacket();
  // The packet gets its own copy, as the next event overwrites the buffer.
  if (av_new_packet(out.get(), size) < 0) throw std::bad_alloc();
  std::memcpy(out->data, s.buffer.data(), size_t(size));
  out->pts = out->dts = av_rescale_q(sub.pts, AV_TIME_BASE_Q, kMilliseconds);
  out->duration = sub.end_display_time;
  // The packet is freed when Send returns, so the sink may use the pointer only during the call.
  write(out.get());
}

}  // namespace autocolor::media
