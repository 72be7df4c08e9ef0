// Where decoding a video may start: the keyframes of its video stream from
// which a decoder gives the frames one by one, in order, as if it had
// decoded everything before them.
//
// A packet flagged as a keyframe is such a point only when no picture on one
// side of it in the file is shown on the other side: every packet before it
// is shown before it, every packet after it is shown after it.  Then the
// keyframe is frame k of the clip, k being the packets before it, and a
// decoder started there loses nothing.  An open group of pictures (leading
// pictures after an I-frame that are shown before it) or a stream without
// time stamps has no such points past frame 0.  Intra-only video (FFV1,
// ProRes, DNxHD) is all seek points.  Packets are not always frames (two
// fields, a frame never shown), so k must also be the frame the clip
// presents at the keyframe's time; where it is not, the keyframe is passed
// over.
#pragma once

#include <cstdint>
#include <vector>

namespace autocolor::media {

// A video packet as the demuxer gives it, in file order; packets that an
// edit list cuts away are left out.
struct PacketStamp {
  int64_t pts = 0;   // presentation time, in the stream's time base (INT64_MIN: none)
  bool key = false;  // flagged as a keyframe
};

// The frames decoding may start at, ascending, from the packets of the
// stream and `starts`, when each frame the stream presents starts (in the
// same time base).  Frame 0 is always one.
std::vector<int32_t> SeekFrames(const std::vector<PacketStamp>& packets,
                                const std::vector<int64_t>& starts);

// The last of `frames` (ascending) at or before `frame`, or -1.
int32_t SeekFrameBefore(const std::vector<int32_t>& frames, int32_t frame);

}  // namespace autocolor::media
