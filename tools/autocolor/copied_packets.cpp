/*
 * Hands out the copied streams' packets by time, holding one read ahead so that Before can stop at
 * the first that starts too late and keep it for the next call.
 */
#include "copied_packets.h"

#include <climits>

namespace autocolor::cli {

int64_t FrameEndUs(const ClipInfo& clip, int32_t frame) {
  const FrameTimes& t = clip.times;
  const size_t next = size_t(frame) + 1;
  if (t.starts.size() == size_t(clip.frameCount))
    return av_rescale_q(next < t.starts.size() ? t.starts[next] : t.end, {t.base.num, t.base.den},
                        AV_TIME_BASE_Q);
  // At 25 frames per second, frame 0 ends 1 * 1000000 / 25 = 40000 microseconds after the clip's
  // start.
  return clip.startMicroseconds +
         av_rescale(int64_t(next), int64_t(clip.rate.den) * AV_TIME_BASE, clip.rate.num);
}

OtherPackets::OtherPackets(FrameReader& reader) : reader_(reader) {
  for (const AVStream* s : reader.CopiedStreams()) bases_[s->index] = s->time_base;
  Read();
}

PacketList OtherPackets::Before(int64_t us) {
  PacketList taken;
  while (next_ && (us == INT64_MAX || StartUs(*next_) < us)) {
    taken.push_back(std::move(next_));
    Read();
  }
  return taken;
}

void OtherPackets::Read() {
  if (!reader_.NextCopiedPacket(&next_)) next_.reset();
}

int64_t OtherPackets::StartUs(const AVPacket& p) const {
  const int64_t at = p.pts != AV_NOPTS_VALUE ? p.pts : p.dts;
  auto base = bases_.find(p.stream_index);
  // A packet without a time or a known stream counts as earliest, so it never holds back those
  // behind it.
  if (at == AV_NOPTS_VALUE || base == bases_.end()) return INT64_MIN;
  return av_rescale_q(at, base->second, AV_TIME_BASE_Q);
}

}  // namespace autocolor::cli
