// Videos through FFmpeg's libraries: the reader and the writer behind
// media.h for video containers.  media.cpp picks these or image_files.h per
// path.
#pragma once

#include <memory>
#include <string>

#include "media.h"

namespace autocolor::cli {

std::unique_ptr<FrameReader> OpenVideoReader(const std::string& path, const ReadOptions& options);

std::unique_ptr<FrameWriter> CreateVideoWriter(const std::string& path, const FrameReader& source,
                                               const WriteOptions& options);

}  // namespace autocolor::cli
