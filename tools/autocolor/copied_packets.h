// The packets of an input's other streams (audio, subtitles) handed out by
// time, where no decoding of the video meets them in order: autocolor join,
// which decodes nothing, and an apply that decodes frames again as its
// renders ask for them (engine/render/render_plan.h).  A packet goes with
// the first frame that ends after it starts, which is what the writers
// need to interleave the streams as a run that decodes in order does.
#pragma once

extern "C" {
#include <libavformat/avformat.h>
}

#include <cstdint>
#include <map>

#include "media/media.h"
#include "tool_layers.h"

namespace autocolor::cli {

// When frame `frame` of the clip ends in the input, in microseconds.
int64_t FrameEndUs(const ClipInfo& clip, int32_t frame);

// The packets of the input's other streams, as its reader hands them over
// to apply, given out up to a time.
class OtherPackets {
 public:
  // Reads from `reader`, which reads no frames meanwhile.  Throws RunError.
  explicit OtherPackets(FrameReader& reader);

  // The packets that start before `us` microseconds of the input (all that
  // are left when `us` is INT64_MAX).  Throws RunError.
  PacketList Before(int64_t us);

 private:
  void Read();
  int64_t StartUs(const AVPacket& p) const;

  FrameReader& reader_;              // the input
  std::map<int, AVRational> bases_;  // time base of each stream handed over
  PacketPtr next_;                   // the next packet, or null at the end
};

}  // namespace autocolor::cli
