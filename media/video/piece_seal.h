// A piece's tag names the checksum of its own video packets (segment.h in
// the tool), which is known only once the packets are written: the tag
// holds a placeholder as long as the checksum, and once the muxer is done
// the piece is read back, its packets summed and the placeholder replaced
// where the tag lies in the file.  The join sums each piece's packets as it
// copies them, and refuses a piece whose sum is not its tag's.
#pragma once

#include <string>

#include "media/media.h"

struct AVMurMur3;
struct AVPacket;

namespace autocolor::media {

class OutputFile;

// A checksum of a piece's video packets as a demuxer reads them: each
// one's size, keyframe flag and bytes, in file order.  Damage on a disk or
// on the way would otherwise be joined without a word, and show only when
// the joined file is decoded (FFmpeg's Matroska reader does not check
// Matroska's own checksums, and MP4, MOV and AVI have none).
class PacketChecksum {
 public:
  PacketChecksum();
  ~PacketChecksum();
  PacketChecksum(const PacketChecksum&) = delete;
  PacketChecksum& operator=(const PacketChecksum&) = delete;

  void Add(const AVPacket& packet);
  // The checksum of the packets added, in hex digits; called once.
  std::string Finish();

 private:
  AVMurMur3* state_;  // owned
};

// Writes the checksum of the packets of the piece just written to `file`,
// its muxer finished, into its tag in place of `placeholder`
// (WriteOptions::segmentPlaceholder): the packets are known only once
// read back, after the tag was written.  Throws RunError.
void SealPiece(OutputFile& file, const std::string& placeholder);

// A placeholder for a piece's checksum, as long as one and unlike anything
// else in the file (WriteOptions::segmentPlaceholder).
std::string ChecksumPlaceholder();

}  // namespace autocolor::media
