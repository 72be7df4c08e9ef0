// Pieces: a clip rendered in shards, each on a machine of its own, and put
// together again by stream copy.
//
// A shard is `autocolor apply --frames A-B --segment`: the frames A..B with
// smoothing still seeing the frames around them, which makes them the same
// frames as those of one run over the whole clip.  --segment writes them as
// a piece: the video alone, starting with a keyframe, stamped as one run
// over the whole clip stamps those frames, and a tag in the container's
// metadata that names the input (a fingerprint of the file), the range, the
// clip's length, the settings the frames were rendered with and how they
// were encoded.  autocolor join reads the tags to refuse pieces that are
// missing, overlap, or belong to another input, another render or another
// encoding, before it copies a byte.
//
// A shard may start anywhere in a clip whose codec is intra-only (FFV1,
// ProRes).  H.264, HEVC and VP9 are encoded in closed groups of --gop
// frames, each by a fresh encoder, in a shardable run (--shardable) and in
// shards alike; shards start on a group, so their packets are the packets
// one shardable run writes (JoinGrid in media.h).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "command_line/cli_options.h"
#include "media/media.h"
#include "media/video/video_index.h"
#include "tool_layers.h"

namespace autocolor::cli {

// What a piece says of itself.
struct PieceTag {
  int32_t first = 0;       // first frame of the clip it holds
  int32_t last = 0;        // last frame it holds
  int32_t clipFrames = 0;  // frames in the whole clip
  std::string input;       // fingerprint of the input file (InputFingerprint)
  std::string settings;    // fingerprint of the render's settings (SettingsFingerprint)
  std::string encoding;    // fingerprint of how it was read and encoded (EncodingFingerprint)
  std::string packets;     // checksum of its video packets (PacketChecksum)
  std::string inputName;   // the input's file name, for messages
};

std::string FormatPieceTag(const PieceTag& tag);
// The tag in `text`, or nothing when it is not one.
std::optional<PieceTag> ParsePieceTag(const std::string& text);

// A fingerprint of the file at `path` (a pattern: of the pattern): its size
// and its first and last mebibyte, the same on every machine that sees the
// file.  Throws RunError when it cannot be read.
std::string InputFingerprint(const std::string& path);

// A fingerprint of what decides how the input is read and the output
// encoded, which the join must be given alike: depth, rate and first
// number of a sequence, codec (by either of its names), rate factor or bit
// rate, preset, pixel format, groups.
std::string EncodingFingerprint(const Options& options);

// A fingerprint of everything besides the input that decides a shard's
// packets: the effect parameters and their keys, the host, the encoding
// (EncodingFingerprint) and the module file.
std::string SettingsFingerprint(const Options& options);

// Refuses (UsageError, starting with `who`) an output that cannot be
// written as pieces: not a video, or an AVI of a codec that reorders frames.
void CheckSegmentable(const std::string& who, const std::string& output,
                      const EncodeOptions& encode);

// How apply writes its output: as a piece when --segment is given, after
// checking that the range may be one.  Throws UsageError.
WriteOptions WriteOptionsFor(const Options& options, const ClipInfo& clip, FrameRange range);

// The name of shard `index` (from 0) of `count` beside `output`:
// out.mkv -> out.shard-02-of-08.mkv.
std::string PiecePath(const std::string& output, int32_t index, int32_t count);

// How a plan splits one clip.
struct ShardSplit {
  int32_t frameCount = 0;              // frames in the clip
  int32_t shards = 0;                  // --shards, else 0
  int32_t shardFrames = 0;             // --shard-frames, else 0
  int32_t grid = 1;                    // shards start on multiples of this (JoinGrid)
  const std::vector<int32_t>* seek{};  // the input's seek frames; null: all frames
  int32_t lead = 0;                    // frames a shard decodes before its first
};

// The shards' ranges, in order, covering the clip, of about even length.
// Boundaries fall on the grid; with a grid of 1, a boundary moves back by up
// to an eighth of a shard to where the shard's decoding (`lead` frames
// before it) starts on a seek point of the input, so that it decodes nothing
// it does not use.  Throws UsageError when the clip has fewer places to split
// than --shards asks.
std::vector<FrameRange> SplitClip(const ShardSplit& split);

}  // namespace autocolor::cli
