// Stills and numbered image sequences through OpenImageIO: the reader and
// the writer behind media.h for every path that is not a video.  media.cpp
// picks these or video_files.h per path.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "media/media.h"
#include "media/sequence/sequence_pattern.h"

namespace autocolor::media {

// A still (one path) or a sequence (its frames in order, the first one
// numbered `files.firstNumber`, its gap noted).  Reads every header up
// front, so that a missing or mismatched frame is reported before anything
// is rendered.
std::unique_ptr<FrameReader> OpenImageReader(const std::string& shownPath, MediaKind kind,
                                             SequenceFiles files, const ReadOptions& options);

// Refuses (RunError naming `path`) an image whose header claims a frame
// above the pixel limit where the library's reader would allocate for it as
// it opens the file, before the size can be checked.  Other files pass.
void CheckImageHeader(const std::string& path, int64_t maxPixels);

// Whether OpenImageIO can read `path` as a still image (it opens; not only
// by its extension).  When it cannot, `problem` (if given) receives the
// library's reason where one of its readers knows the format, and is left
// empty where none does.
bool IsReadableImage(const std::string& path, std::string* problem = nullptr);

std::unique_ptr<FrameWriter> CreateImageWriter(const std::string& path, MediaKind kind,
                                               const ClipInfo& source, const WriteOptions& options);

}  // namespace autocolor::media
