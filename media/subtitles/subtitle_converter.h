// Text subtitles converted for an output whose container cannot hold the
// input's codec: SubRip, ASS or WebVTT into MP4's and QuickTime's
// mov_text (3GPP timed text), or into WebM's WebVTT, as FFmpeg's own tools
// convert them.
//
// Each packet is decoded into its events (the text with its ASS styling)
// and encoded again, at the same time and for as long; what the target
// codec has no words for (most of ASS's styling in mov_text) is left to
// its encoder.  Bitmap subtitles (DVD, Blu-ray) hold no text to convert.
#pragma once

#include <functional>
#include <memory>
#include <string>

struct AVCodecParameters;
struct AVPacket;
struct AVStream;

#include "media/layer.h"

namespace autocolor::media {

class SubtitleConverter {
 public:
  // Whether subtitles of `input`'s codec are text this can convert.
  static bool Converts(const AVCodecParameters& input);

  // Converts the packets of `input` to `encoder` (FFmpeg's name: mov_text,
  // webvtt), for a video of `width` x `height`.  Throws RunError naming
  // `path` when the decoder or the encoder is missing or refuses them.
  SubtitleConverter(const std::string& path, const AVStream& input, const std::string& encoder,
                    int width, int height);
  ~SubtitleConverter();
  SubtitleConverter(const SubtitleConverter&) = delete;
  SubtitleConverter& operator=(const SubtitleConverter&) = delete;

  // Sets up the output stream `out`: codec parameters and time base.
  void SetUp(AVStream* out) const;

  // Receives each packet converted, its times in milliseconds (the time
  // base SetUp gives the stream, which the muxer may change).
  using PacketSink = std::function<void(AVPacket* packet)>;

  // Converts `packet` (times in the input stream's time base, moved to the
  // output's clock).  Throws RunError.
  void Send(const AVPacket& packet, const PacketSink& write);

  // The encoder's name, for notes.
  std::string name() const;

 private:
  struct State;
  std::unique_ptr<State> state_;  // the decoder and the encoder
};

}  // namespace autocolor::media
