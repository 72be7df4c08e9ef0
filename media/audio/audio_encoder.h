// Audio re-encoded for an output whose container cannot hold the input's
// codec (PCM into MP4, AAC into WebM), or in the codec --audio-codec names.
//
// The input's packets are decoded, converted by swresample to the sample
// format, rate and channel layout the encoder takes (Opus only takes a few
// rates), gathered in a FIFO and encoded in frames of the encoder's size.
// The first packet's time stamp starts the output; from there the samples
// are counted, so the audio keeps its place against the video.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

struct AVFrame;
struct AVPacket;
struct AVStream;

#include "media/layer.h"

namespace autocolor::media {

class AudioEncoder {
 public:
  // Takes every packet of `input` after it has been moved to the output's
  // clock, and encodes with the encoder `encoder` names (aac, libopus, flac,
  // and "opus", "mp3", "vorbis" for their usual encoders) at `bitRate` bits
  // a second (0: the encoder's own choice); `globalHeader` when the
  // container keeps the codec's header apart.  Throws RunError naming
  // `path` when the encoder is missing or refuses the audio.
  AudioEncoder(const std::string& path, const AVStream& input, const std::string& encoder,
               int64_t bitRate, bool globalHeader);
  ~AudioEncoder();
  AudioEncoder(const AudioEncoder&) = delete;
  AudioEncoder& operator=(const AudioEncoder&) = delete;

  // Sets up the output stream `out`: codec parameters and time base.
  void SetUp(AVStream* out) const;

  // Receives each packet encoded, its times in the encoder's time base
  // (the time base SetUp gives the stream, which the muxer may change).
  using PacketSink = std::function<void(AVPacket* packet)>;

  // Decodes `packet` (times in the input stream's time base) and encodes
  // what it makes.  Throws RunError.
  void Send(const AVPacket& packet, const PacketSink& write);
  // Encodes the rest.  Throws RunError.
  void Finish(const PacketSink& write);

  // The encoder's name, for notes.
  std::string name() const;

 private:
  void Decode(const AVPacket* packet, const PacketSink& write);
  void StartResampler(const AVFrame& first);

  struct State;
  std::unique_ptr<State> state_;  // the codecs, the resampler and the FIFO
};

}  // namespace autocolor::media
