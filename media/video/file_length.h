// Whether a video file is shorter than its own structure says it is.
//
// A file cut short (a copy or a download that stopped) can demux cleanly
// up to the cut: the demuxer meets the end of the file between two packets
// and says no more than that.  A header's frame count or duration is no
// measure of it (an edit list, B-frames at a changing rate or a video that
// starts after its audio all make them differ from the frames a valid file
// presents), but the byte counts a container writes around its data are:
// a Matroska segment's size, the sizes of an MP4's top-level boxes, an
// AVI's RIFF size.  A YUV4MPEG stream is frames of one size back to back,
// so a frame cut short is bytes left after the last whole one.  Containers
// that say nothing of their length (a stream written live, MPEG-TS, raw
// H.264) are judged by what their demuxer and decoder report alone.
#pragma once

#include <cstdint>
#include <string>

namespace autocolor::media {

// Why the file at `path`, read by the demuxer named `demuxer` (FFmpeg's
// short name: "matroska,webm", "mov,mp4,m4a,3gp,3g2,mj2", "avi",
// "yuv4mpegpipe"...), ends short of what its structure says, or empty
// when it does not (or its container says nothing of its length).
// `dataEnd` is where the last packet the demuxer gave ends, in bytes from
// the file's start (-1: unknown).
std::string ShortOfItsLength(const std::string& path, const std::string& demuxer, int64_t dataEnd);

}  // namespace autocolor::media
