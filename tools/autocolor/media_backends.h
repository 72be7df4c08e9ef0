// The two halves behind media.h: OpenImageIO for stills and sequences,
// FFmpeg's libraries for video.  media.cpp picks one per path.
#pragma once

#include <memory>
#include <string>
#include <vector>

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

std::unique_ptr<FrameReader> OpenVideoReader(const std::string& path, const ReadOptions& options);

std::unique_ptr<FrameWriter> CreateImageWriter(const std::string& path, MediaKind kind,
                                               const ClipInfo& source, const WriteOptions& options);

std::unique_ptr<FrameWriter> CreateVideoWriter(const std::string& path, const FrameReader& source,
                                               const WriteOptions& options);

// The processing depth for a file of `fileBits` bits (float counts as 32).
inline int HostBitsFor(DepthChoice depth, int fileBits) {
  if (depth == DepthChoice::k8) return 8;
  if (depth == DepthChoice::k16) return 16;
  return fileBits > 8 ? 16 : 8;
}

}  // namespace autocolor::cli
