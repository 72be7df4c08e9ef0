// The two halves behind media.h: OpenImageIO for stills and sequences,
// FFmpeg's libraries for video.  media.cpp picks one per path.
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

// Throws NotAVideo when FFmpeg's libraries do not take the file for a video
// at all, and RunError when they do and it turns out damaged.
std::unique_ptr<FrameReader> OpenVideoReader(const std::string& path, const ReadOptions& options);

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
