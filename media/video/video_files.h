// Videos through FFmpeg's libraries: the reader and the writer behind
// media.h for video containers.  media.cpp picks these or image_files.h per
// path.
#pragma once

#include <memory>
#include <string>

#include "media/media.h"

namespace autocolor::media {

struct AnimationTiming;

// Throws NotAVideo when FFmpeg's libraries do not take the file for a video
// at all, and RunError when they do and it turns out damaged.  `animation`,
// for an animated image (animated_images.h), replaces the rate the demuxer
// estimates with the one its frame delays give.
std::unique_ptr<FrameReader> OpenVideoReader(const std::string& path, const ReadOptions& options,
                                             const AnimationTiming* animation = nullptr);

// The file is not a video these libraries read (see OpenVideoReader).
class NotAVideo : public RunError {
 public:
  using RunError::RunError;
};

std::unique_ptr<FrameWriter> CreateVideoWriter(const std::string& path, const FrameReader& source,
                                               const WriteOptions& options);

}  // namespace autocolor::media
