// The backends behind media.h: OpenImageIO for stills and sequences,
// FFmpeg's libraries for video (animated GIF and PNG among them), libwebp for
// animated WebP.  media.cpp picks one per path.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "cli_errors.h"
#include "media.h"

namespace autocolor::cli {

// A still (one path) or a sequence (its frames in order, the first one
// numbered `firstNumber`).  Reads every header up front, so that a missing
// or mismatched frame is reported before anything is rendered.
std::unique_ptr<FrameReader> OpenImageReader(const std::string& shownPath, MediaKind kind,
                                             std::vector<std::string> frames, int64_t firstNumber,
                                             const ReadOptions& options);

// Whether OpenImageIO can read `path` as a still image (it opens; not only
// by its extension).
bool IsReadableImage(const std::string& path);

// The timing of an animated image, from its own frame delays
// (animated_images.h): the rate it plays at, and one note when that rate is
// not every frame's own.
struct AnimationTiming {
  FrameTimes times;  // each frame's delay
  FrameRate rate;    // the rate the clip plays at
  std::string note;  // what was assumed, or empty
};

// Throws NotAVideo when FFmpeg's libraries do not take the file for a video
// at all, and RunError when they do and it turns out damaged.  `animation`,
// for an animated image, replaces the rate the demuxer
// estimates with the one its frame delays give.
std::unique_ptr<FrameReader> OpenVideoReader(const std::string& path, const ReadOptions& options,
                                             const AnimationTiming* animation = nullptr);

// An animated WebP, every frame composed on its canvas as a viewer shows it.
std::unique_ptr<FrameReader> OpenWebpAnimationReader(const std::string& path,
                                                     const AnimationTiming& timing,
                                                     const ReadOptions& options);

// The file is not a video these libraries read (see OpenVideoReader).
class NotAVideo : public RunError {
 public:
  using RunError::RunError;
};

std::unique_ptr<FrameWriter> CreateImageWriter(const std::string& path, MediaKind kind,
                                               const ClipInfo& source, const WriteOptions& options);

std::unique_ptr<FrameWriter> CreateVideoWriter(const std::string& path, const FrameReader& source,
                                               const WriteOptions& options);

// Refuses (RunError naming `path`) what cannot be read as a file: a missing
// path, a folder, a FIFO or a device, a file the user may not read.
void CheckInputFile(const std::string& path);

// Refuses (RunError naming `path`) a frame of `width` x `height` above the
// pixel limit, before anything is allocated for it (sizes 0 to 2^31).
void CheckFrameSize(const std::string& path, int64_t width, int64_t height, int64_t maxPixels);

// The processing depth for a file of `fileBits` bits (float counts as 32).
inline int HostBitsFor(DepthChoice depth, int fileBits) {
  if (depth == DepthChoice::k8) return 8;
  if (depth == DepthChoice::k16) return 16;
  return fileBits > 8 ? 16 : 8;
}

}  // namespace autocolor::cli
