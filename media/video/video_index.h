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
//
// The index of a video is what one pass over its packets finds: how many
// frames the clip presents, when each starts, where the last packet ends
// and where decoding may start.  A run finds it once, as it opens the file;
// a plan writes it down for its shards and its join (FormatVideoIndex), so
// that none of them passes over the input again to count its frames.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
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

// Where groups of a clip of `frames` frames start for decoders side by side
// (group_decoding.h): at seek frames (`seek`, ascending from 0), each group
// at least `shortest` frames long where the clip allows; empty when a group
// would have to be longer than `longest`.
std::vector<int32_t> GroupStarts(const std::vector<int32_t>& seek, int32_t frames, int32_t shortest,
                                 int32_t longest);

// Side data of a video stream the output keeps: the display matrix
// (rotation), HDR mastering display and light levels.
struct StreamSideData {
  int type = 0;                // AVPacketSideDataType
  std::vector<uint8_t> bytes;  // as FFmpeg holds it
};

// What one pass over the video stream of a file finds, before anything is
// rendered.  Times are in the stream's time base; INT64_MIN stands for a
// time the file does not give.
struct VideoIndex {
  int64_t frames = 0;               // frames the stream presents
  int64_t dataEnd = -1;             // the byte where its last packet ends (-1: unsaid)
  std::vector<int64_t> starts;      // when each frame presented starts
  int64_t lastDuration = 0;         // how long the last frame lasts, when the file says
  std::vector<int32_t> seekFrames;  // where decoding may start, ascending, from 0
  // The first frame's HDR metadata (HEVC and H.264 send it in the SEI of key
  // frames rather than in the container), as stream side data.
  std::vector<StreamSideData> hdr;
};

// The index as lines of text, and back; nothing when `text` is not an index
// (or one that contradicts itself: times for another count of frames, seek
// frames out of order or past the end).
std::string FormatVideoIndex(const VideoIndex& index);
std::optional<VideoIndex> ParseVideoIndex(const std::string& text);

}  // namespace autocolor::media
