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
// ProRes, DNxHD) is all seek points.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace autocolor::cli {

// A frame decoding can start at.
struct SeekPoint {
  int32_t frame = 0;  // index of the frame in the clip
  int64_t pts = 0;    // its time stamp in the stream's time base
};

// The seek points of stream `stream` (-1: the main video stream) of the
// video at `path`, by demuxing it once without decoding; ascending in frame
// and time.  Throws RunError when
// the file cannot be demuxed.
std::vector<SeekPoint> ScanSeekPoints(const std::string& path, int stream);

// The last seek point at or before `frame` in `points`, or null.
const SeekPoint* SeekPointBefore(const std::vector<SeekPoint>& points, int32_t frame);

}  // namespace autocolor::cli
