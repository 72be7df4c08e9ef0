// Animated images: which files are one, and how long each of their frames
// shows.
//
// An animated GIF, PNG (APNG) or WebP is a clip: it is read as a video of
// all its frames, not as a still of its first.  Which file is one is told by
// its own structure, whatever its name: a GIF with two image blocks or more,
// a PNG whose animation control chunk comes before its image data and
// counts two frames or more, a WebP whose extended header sets the
// animation flag and which holds two frames or more.  Each frame's delay is
// read on the way (GIF in hundredths of a second, APNG as a fraction, WebP in
// milliseconds), walking the blocks without decoding any pixels.
//
// The host's clock runs at one rate: the frames' own rate when they all
// last the same, else their average, said in a note; a video output keeps
// each frame's own time (TimesOfDelays).  A delay of 10 ms or less is taken as 100 ms, as browsers
// and FFmpeg's GIF reader show it: encoders write 0 meaning "as fast as the viewer goes", which no
// rate can play.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "media/media.h"

namespace autocolor::media {

// The timing of an animated image, from its own frame delays: the rate it
// plays at, and one note when that rate is not every frame's own.
struct AnimationTiming {
  FrameDelays times;  // each frame's delay
  FrameRate rate;     // the rate the clip plays at
  std::string note;   // what was assumed, or empty
};

// When the frames show, each where the one before it ends: the times a
// video output keeps.
FrameTimes TimesOfDelays(const FrameDelays& delays);

// An animated WebP, every frame composed on its canvas as a viewer shows it
// (webp_files.cpp, through libwebp: these FFmpeg libraries have no
// animated WebP decoder).
std::unique_ptr<FrameReader> OpenWebpAnimationReader(const std::string& path,
                                                     const AnimationTiming& timing,
                                                     const ReadOptions& options);

// Whether `path` names a format that holds a clip of several frames as one
// animation: .gif and .webp.
bool IsAnimationOutput(const std::string& path);

// An animated GIF or WebP at `path` of the frames of `source` selected in
// `options` (animation_writer.cpp).  Throws RunError, and UsageError for a
// --codec or --quality the format does not take.
std::unique_ptr<FrameWriter> CreateAnimationWriter(const std::string& path, const ClipInfo& source,
                                                   const WriteOptions& options);

// Where the delay of each frame of the GIF at `path` sits: the two bytes,
// in hundredths of a second, of the graphic control extension before it,
// for a writer that sets them.  Empty when the file's structure does not
// end as it should or a frame has no such extension.
std::vector<uint64_t> GifDelayPlaces(const std::string& path);

enum class AnimationFormat { kGif, kApng, kWebp };

// What an animated image's structure says.
struct AnimationIndex {
  AnimationFormat format = AnimationFormat::kGif;  // which kind of file
  FrameDelays times;                               // each frame's delay as the file gives it
  int64_t width = 0;                               // the canvas every frame is shown on
  int64_t height = 0;
};

// The animation in the file at `path`, or nullopt when the file is not an
// animated GIF, PNG or WebP of two frames or more.  Throws RunError for an
// animation that is cut short or damaged, or whose canvas has no size.
std::optional<AnimationIndex> IndexAnimation(const std::string& path);

// The timing the clip `path` plays with (see above).
AnimationTiming TimingOf(const AnimationIndex& index, const std::string& path);

}  // namespace autocolor::media
