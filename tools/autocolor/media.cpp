#include "media.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>

#include "cli_errors.h"
#include "image_files.h"
#include "sequence_pattern.h"
#include "video_files.h"

namespace autocolor::cli {
namespace {

std::string LowerExtension(const std::string& path) {
  const size_t slash = path.rfind('/');
  const size_t dot = path.rfind('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "";
  std::string ext = path.substr(dot + 1);
  std::transform(ext.begin(), ext.end(), ext.begin(),
                 [](unsigned char c) { return char(std::tolower(c)); });
  return ext;
}

// Containers read as video whatever OpenImageIO makes of them.
bool IsVideoExtension(const std::string& ext) {
  static const char* const kVideo[] = {"mkv", "mp4", "mov",  "m4v", "avi",  "webm", "mxf",
                                       "ts",  "mts", "m2ts", "mpg", "mpeg", "flv",  "wmv",
                                       "ogv", "nut", "y4m",  "3gp", "dv"};
  return std::any_of(std::begin(kVideo), std::end(kVideo), [&](const char* v) { return ext == v; });
}

}  // namespace

MediaKind OutputKind(const std::string& path) {
  if (SequencePattern::Parse(path)) return MediaKind::kSequence;
  const std::string ext = LowerExtension(path);
  if (ext == "mkv" || ext == "mp4" || ext == "mov") return MediaKind::kVideo;
  if (IsVideoExtension(ext)) throw UsageError(path + ": video output is .mkv, .mp4 or .mov");
  return MediaKind::kStill;
}

std::unique_ptr<FrameReader> OpenReader(const std::string& path, const ReadOptions& options) {
  if (std::optional<SequencePattern> pattern = SequencePattern::Parse(path)) {
    int64_t first = 0;
    std::vector<std::string> frames = pattern->FindFrames(options.start, &first);
    return OpenImageReader(path, MediaKind::kSequence, std::move(frames), first, options);
  }
  if (options.start) throw UsageError("--start applies to image sequences only");
  struct stat st;
  if (stat(path.c_str(), &st) != 0) throw RunError(path + ": no such file");
  if (S_ISDIR(st.st_mode)) throw RunError(path + ": is a folder");
  if (IsVideoExtension(LowerExtension(path))) return OpenVideoReader(path, options);
  if (IsReadableImage(path)) return OpenImageReader(path, MediaKind::kStill, {path}, 0, options);
  // Neither reader knows the file: say so rather than what FFmpeg's
  // libraries made of it when they tried.
  try {
    return OpenVideoReader(path, options);
  } catch (const RunError&) {
    throw RunError(path + ": unknown format: neither an image nor a video this tool reads");
  }
}

std::unique_ptr<FrameWriter> CreateWriter(const std::string& path, const FrameReader& source,
                                          const WriteOptions& options) {
  const MediaKind kind = OutputKind(path);
  if (kind == MediaKind::kVideo) return CreateVideoWriter(path, source, options);
  return CreateImageWriter(path, kind, source, options);
}

}  // namespace autocolor::cli
