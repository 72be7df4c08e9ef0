// Stills and numbered image sequences through OpenImageIO: the reader and
// the writer behind media.h for every path that is not a video.  media.cpp
// picks these or video_files.h per path.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "media/media.h"

namespace autocolor::media {

// A still (one path) or a sequence (its frames in order, the first one
// numbered `firstNumber`).  Reads every header up front, so that a missing
// or mismatched frame is reported before anything is rendered.
std::unique_ptr<FrameReader> OpenImageReader(const std::string& shownPath, MediaKind kind,
                                             std::vector<std::string> frames, int64_t firstNumber,
                                             const ReadOptions& options);

// Whether OpenImageIO can read `path` as a still image (it opens; not only
// by its extension).
bool IsReadableImage(const std::string& path);

std::unique_ptr<FrameWriter> CreateImageWriter(const std::string& path, MediaKind kind,
                                               const ClipInfo& source, const WriteOptions& options);

}  // namespace autocolor::media
