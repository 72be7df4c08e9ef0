// The containers a video is written in, one row each: what the extension
// of an output names, how it is encoded unless the command line says, and
// what the container can carry of what the input holds around its pixels.
//
// Everything that depends on the container reads its row: the writer (the
// codec, the audio it falls back to, the time stamps, rotation, field
// order, colour tags, HDR metadata, chapters, subtitles and the codec text
// subtitles are converted to, a piece's tag), `plan`, `join` and --segment
// (which outputs can be pieces), the help (what each extension writes) and
// the messages that list the outputs.  Adding a container is adding its
// row; tests/tools/container_rows_test.cpp holds every row to its word.
#pragma once

#include <string>
#include <vector>

#include "media/layer.h"

namespace autocolor::media {

// One container a video is written in.
struct Container {
  const char* extension;      // of the output's name, lower case, without its dot
  const char* name;           // as messages name it ("AVI holds no chapters")
  const char* defaultCodec;   // the video codec unless --codec says (codec_policy.h)
  const char* audioFallback;  // the audio codec where the container cannot hold the input's
  bool timeStamps;            // holds each frame's time, the first frame's start and frames out of
                              // order; else only frames at a constant rate, in order, from 0
  bool decodingTimes;         // holds decoding times; else they follow from the packets' order
  bool rotation;              // holds the display matrix of the video stream
  bool fieldOrder;            // holds an interlaced video's field order
  bool colorTags;             // holds the colour description (matrix, range, primaries, transfer)
  bool hdrMetadata;           // holds HDR10's mastering display and content light levels
  bool chapters;              // holds chapters
  bool subtitles;             // holds the subtitle codecs other containers carry (SubRip, ASS...)
  const char* subtitleText;   // the codec text subtitles it cannot hold are converted to, or null
  bool elementChecksums;      // the muxer checksums its elements (Matroska's CRC-32)
  const char* pieceTagKey;    // the metadata key a piece's tag goes under (segment.h)
};

// Every container, the default one (for a name without a video extension)
// first.
const std::vector<Container>& Containers();

// The row of `extension` (lower case, without its dot), or null.
const Container* FindContainer(const std::string& extension);

// The row of the output `path` by its extension, or null when it names no
// video container.
const Container* ContainerOf(const std::string& path);

// The extensions of the containers whose row `has`, ".mkv, .mp4 or .avi"
// with `last` ("or", "and") before the last; `has` null for every one.
std::string ExtensionList(bool Container::*has, const char* last);

// "a, b or c": `words` with `last` ("or", "and") before the last.
std::string ListOf(const std::vector<std::string>& words, const char* last);

// The key under which a piece at `path` carries its tag in the container's
// metadata: one of its own, but AVI keeps only the keys it knows, and there
// it is the comment.
const char* SegmentTagKey(const std::string& path);

// What each extension writes, for --help: ".mkv and .avi FFV1 lossless
// (...), .mp4 H.264 (...), ..." from the rows and the codecs' own words.
std::string VideoOutputsHelp();

}  // namespace autocolor::media
