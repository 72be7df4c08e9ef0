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

// Refuses (RunError naming `path`) frames of `width` x `height` larger than
// FFmpeg's decoders take, whatever the pixel limit (--max-pixels) allows.
void CheckDecodableSize(const std::string& path, int64_t width, int64_t height);

// Whether FFmpeg's libraries take `path` for a picture (a PNG, a TIFF, a
// GIF...) rather than for a container of video.
bool ProbesAsImage(const std::string& path);

std::unique_ptr<FrameWriter> CreateVideoWriter(const std::string& path, const FrameReader& source,
                                               const WriteOptions& options);

}  // namespace autocolor::media
