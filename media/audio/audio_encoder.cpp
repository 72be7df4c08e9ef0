#include "media/audio/audio_encoder.h"

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/channel_layout.h>
#include <libswresample/swresample.h>
}

#include <algorithm>

#include "media/video/av_support.h"

namespace autocolor::media {
namespace {

struct ResamplerCloser {
  void operator()(SwrContext* s) const { swr_free(&s); }
};
struct FifoCloser {
  void operator()(AVAudioFifo* f) const { av_audio_fifo_free(f); }
};
using ResamplerPtr = std::unique_ptr<SwrContext, ResamplerCloser>;
using FifoPtr = std::unique_ptr<AVAudioFifo, FifoCloser>;

// The encoder a name means: FFmpeg's own Opus encoder is experimental, so
// "opus" is libopus, as "mp3" and "vorbis" are their libraries'.
const AVCodec* FindAudioEncoder(const std::string& name) {
  const std::string library = name == "opus"     ? "libopus"
                              : name == "mp3"    ? "libmp3lame"
                              : name == "vorbis" ? "libvorbis"
                                                 : name;
  const AVCodec* codec = avcodec_find_encoder_by_name(library.c_str());
  return codec && codec->type == AVMEDIA_TYPE_AUDIO ? codec : nullptr;
}

// The encoder's sample format: the decoder's when it takes it.
AVSampleFormat SampleFormatFor(const AVCodec& codec, AVSampleFormat decoded) {
  if (!codec.sample_fmts) return decoded;
  for (const AVSampleFormat* f = codec.sample_fmts; *f != AV_SAMPLE_FMT_NONE; ++f)
    if (*f == decoded) return decoded;
  return codec.sample_fmts[0];
}

// The encoder's rate: the decoder's when it takes it, else the nearest
// above (48 kHz for Opus from 44.1 kHz), else its highest.
int SampleRateFor(const AVCodec& codec, int decoded) {
  if (!codec.supported_samplerates) return decoded;
  int best = 0, highest = 0;
  for (const int* r = codec.supported_samplerates; *r; ++r) {
    if (*r == decoded) return decoded;
    if (*r > decoded && (best == 0 || *r < best)) best = *r;
    highest = std::max(highest, *r);
  }
  return best ? best : highest;
}

// The encoder's channel layout: the decoder's when it takes it, else one of
// as many channels, else its first.
void ChannelLayoutFor(const AVCodec& codec, const AVChannelLayout& decoded, AVChannelLayout* out) {
  AVChannelLayout wanted;
  if (decoded.order == AV_CHANNEL_ORDER_UNSPEC)
    av_channel_layout_default(&wanted, decoded.nb_channels);
  else if (av_channel_layout_copy(&wanted, &decoded) < 0)
    throw std::bad_alloc();
  const AVChannelLayout* choice = &wanted;
  if (codec.ch_layouts) {
    const AVChannelLayout* sameCount = nullptr;
    const AVChannelLayout* l = codec.ch_layouts;
    for (; l->nb_channels; ++l) {
      if (av_channel_layout_compare(l, &wanted) == 0) break;
      if (!sameCount && l->nb_channels == wanted.nb_channels) sameCount = l;
    }
    if (!l->nb_channels) choice = sameCount ? sameCount : codec.ch_layouts;
  }
  const int r = av_channel_layout_copy(out, choice);
  av_channel_layout_uninit(&wanted);
  if (r < 0) throw std::bad_alloc();
}

}  // namespace

struct AudioEncoder::State {
  std::string path;            // the output, for messages
  AVRational inputBase{0, 1};  // time base of the packets sent
  CodecPtr decoder;            // the input's codec
  CodecPtr encoder;            // the output's
  ResamplerPtr resampler;      // decoded samples to the encoder's, set up with the first frame
  FifoPtr fifo;                // converted samples not yet encoded
  AvFramePtr decoded;          // frame from the decoder
  PacketPtr packet;            // packet from the encoder
  int64_t nextPts = AV_NOPTS_VALUE;  // of the next samples encoded, in 1/rate

  RunError Failure(const std::string& what, int code) const {
    return RunError(path + ": " + what + " (" + AvError(code) + ")");
  }
};

AudioEncoder::AudioEncoder(const std::string& path, const AVStream& input,
                           const std::string& encoderName, int64_t bitRate, bool globalHeader)
    : state_(std::make_unique<State>()) {
  State& s = *state_;
  s.path = path;
  s.inputBase = input.time_base;
  const AVCodecID inputCodec = input.codecpar->codec_id;
  const AVCodec* decoderCodec = avcodec_find_decoder(inputCodec);
  if (!decoderCodec)
    throw RunError(path + ": no decoder for the input's " + avcodec_get_name(inputCodec) +
                   " audio, which must be re-encoded");
  s.decoder.reset(avcodec_alloc_context3(decoderCodec));
  if (!s.decoder || avcodec_parameters_to_context(s.decoder.get(), input.codecpar) < 0)
    throw std::bad_alloc();
  s.decoder->pkt_timebase = input.time_base;
  if (int r = avcodec_open2(s.decoder.get(), decoderCodec, nullptr); r < 0)
    throw s.Failure(
        std::string("the input's ") + avcodec_get_name(inputCodec) + " audio cannot be decoded", r);

  const AVCodec* codec = FindAudioEncoder(encoderName);
  if (!codec) throw UsageError(path + ": this FFmpeg has no audio encoder " + encoderName);
  s.encoder.reset(avcodec_alloc_context3(codec));
  if (!s.encoder) throw std::bad_alloc();
  AVCodecContext* e = s.encoder.get();
  e->sample_fmt = SampleFormatFor(*codec, s.decoder->sample_fmt);
  e->sample_rate = SampleRateFor(*codec, s.decoder->sample_rate);
  ChannelLayoutFor(*codec, s.decoder->ch_layout, &e->ch_layout);
  e->time_base = {1, e->sample_rate};
  if (bitRate > 0) e->bit_rate = bitRate;
  if (globalHeader) e->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  if (int r = avcodec_open2(e, codec, nullptr); r < 0)
    throw s.Failure(std::string("the ") + codec->name + " encoder refuses the audio", r);
  s.fifo.reset(av_audio_fifo_alloc(e->sample_fmt, e->ch_layout.nb_channels, 4096));
  s.decoded = NewFrame();
  s.packet = NewPacket();
  if (!s.fifo) throw std::bad_alloc();
}

AudioEncoder::~AudioEncoder() = default;

std::string AudioEncoder::name() const {
  return state_->encoder->codec->name;
}

void AudioEncoder::SetUp(AVStream* out) const {
  if (avcodec_parameters_from_context(out->codecpar, state_->encoder.get()) < 0)
    throw std::bad_alloc();
  out->time_base = state_->encoder->time_base;
}

namespace {

// A frame for `samples` samples of the encoder's format.
AvFramePtr ConvertedFrame(const AVCodecContext& encoder, int samples) {
  AvFramePtr frame = NewFrame();
  frame->nb_samples = samples;
  frame->format = encoder.sample_fmt;
  frame->sample_rate = encoder.sample_rate;
  if (av_channel_layout_copy(&frame->ch_layout, &encoder.ch_layout) < 0 ||
      av_frame_get_buffer(frame.get(), 0) < 0)
    throw std::bad_alloc();
  return frame;
}

// Sends `frame` (null: the end) to the encoder and hands over its packets.
void EncodeFrame(AudioEncoder::PacketSink const& write, AVCodecContext* encoder, AVFrame* frame,
                 AVPacket* packet, const std::string& path) {
  if (int r = avcodec_send_frame(encoder, frame); r < 0)
    throw RunError(path + ": encoding the audio failed (" + AvError(r) + ")");
  for (;;) {
    const int r = avcodec_receive_packet(encoder, packet);
    if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) return;
    if (r < 0) throw RunError(path + ": encoding the audio failed (" + AvError(r) + ")");
    write(packet);
    av_packet_unref(packet);
  }
}

// Encodes the FIFO's samples in frames of the encoder's size; at the end
// (`all`) the rest too, padded with silence for an encoder that takes no
// short last frame.
void EncodeFifo(AudioEncoder::PacketSink const& write, AVCodecContext* encoder, AVAudioFifo* fifo,
                AVPacket* packet, int64_t* nextPts, bool all, const std::string& path) {
  const bool fixedSize =
      encoder->frame_size > 0 && !(encoder->codec->capabilities & AV_CODEC_CAP_VARIABLE_FRAME_SIZE);
  const int size = encoder->frame_size > 0 ? encoder->frame_size : 1024;
  while (av_audio_fifo_size(fifo) >= size || (all && av_audio_fifo_size(fifo) > 0)) {
    const int samples = std::min(size, av_audio_fifo_size(fifo));
    const bool pad = samples < size && fixedSize &&
                     !(encoder->codec->capabilities & AV_CODEC_CAP_SMALL_LAST_FRAME);
    AvFramePtr frame = ConvertedFrame(*encoder, pad ? size : samples);
    if (pad)
      av_samples_set_silence(frame->extended_data, 0, size, encoder->ch_layout.nb_channels,
                             encoder->sample_fmt);
    if (av_audio_fifo_read(fifo, reinterpret_cast<void**>(frame->extended_data), samples) !=
        samples)
      throw RunError(path + ": re-encoding the audio failed");
    frame->pts = *nextPts;
    *nextPts += frame->nb_samples;
    EncodeFrame(write, encoder, frame.get(), packet, path);
  }
}

}  // namespace

void AudioEncoder::Send(const AVPacket& packet, const PacketSink& write) {
  Decode(&packet, write);
}

void AudioEncoder::Finish(const PacketSink& write) {
  State& s = *state_;
  AVCodecContext* e = s.encoder.get();
  Decode(nullptr, write);
  // What the resampler still holds.
  if (s.resampler && swr_get_out_samples(s.resampler.get(), 0) > 0) {
    AvFramePtr rest = ConvertedFrame(*e, swr_get_out_samples(s.resampler.get(), 0));
    const int made =
        swr_convert(s.resampler.get(), rest->extended_data, rest->nb_samples, nullptr, 0);
    if (made > 0)
      av_audio_fifo_write(s.fifo.get(), reinterpret_cast<void**>(rest->extended_data), made);
  }
  EncodeFifo(write, e, s.fifo.get(), s.packet.get(), &s.nextPts, true, s.path);
  EncodeFrame(write, e, nullptr, s.packet.get(), s.path);
}

void AudioEncoder::Decode(const AVPacket* packet, const PacketSink& write) {
  State& s = *state_;
  AVCodecContext* e = s.encoder.get();
  // A damaged packet is the decoder's to conceal, as a player would.
  if (int r = avcodec_send_packet(s.decoder.get(), packet); r < 0 && r != AVERROR_INVALIDDATA)
    throw s.Failure("the input's audio cannot be decoded", r);
  for (;;) {
    const int r = avcodec_receive_frame(s.decoder.get(), s.decoded.get());
    if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) return;
    if (r < 0) throw s.Failure("the input's audio cannot be decoded", r);
    const AVFrame& in = *s.decoded;
    if (!s.resampler) StartResampler(in);
    const int room = swr_get_out_samples(s.resampler.get(), in.nb_samples);
    if (room < 0) throw std::bad_alloc();
    AvFramePtr converted = ConvertedFrame(*e, room);
    const int made = swr_convert(s.resampler.get(), converted->extended_data, room,
                                 const_cast<const uint8_t**>(in.extended_data), in.nb_samples);
    av_frame_unref(s.decoded.get());
    if (made < 0) throw s.Failure("the audio cannot be converted", made);
    if (av_audio_fifo_write(s.fifo.get(), reinterpret_cast<void**>(converted->extended_data),
                            made) < made)
      throw std::bad_alloc();
    EncodeFifo(write, e, s.fifo.get(), s.packet.get(), &s.nextPts, false, s.path);
  }
}

// The resampler from the first decoded frame's samples, which the header
// may not have told; the output starts at that frame's time.
void AudioEncoder::StartResampler(const AVFrame& first) {
  State& s = *state_;
  AVCodecContext* e = s.encoder.get();
  SwrContext* raw = nullptr;
  // FFmpeg 5 takes the layouts without const.
  if (swr_alloc_set_opts2(&raw, &e->ch_layout, e->sample_fmt, e->sample_rate,
                          const_cast<AVChannelLayout*>(&first.ch_layout),
                          AVSampleFormat(first.format), first.sample_rate, 0, nullptr) < 0)
    throw std::bad_alloc();
  s.resampler.reset(raw);
  if (int r = swr_init(raw); r < 0) throw s.Failure("the audio cannot be converted", r);
  const int64_t at =
      first.best_effort_timestamp != AV_NOPTS_VALUE ? first.best_effort_timestamp : 0;
  s.nextPts = av_rescale_q(at, s.inputBase, e->time_base);
}

}  // namespace autocolor::media
