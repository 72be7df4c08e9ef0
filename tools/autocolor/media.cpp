#include "media.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstring>

#include "cli_errors.h"
#include "media_backends.h"
#include "pixel_convert.h"
#include "sequence_pattern.h"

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

namespace {

// A frame the reader converted already: its conversion is a copy into the
// order asked for.
class ConvertedFrame final : public PendingFrame {
 public:
  explicit ConvertedFrame(hostkit::RgbaImage image) : image_(std::move(image)) {}
  void ConvertInto(const HostPixels& out) override {
    const HostPixels from = HostPixels::Of(image_);
    const size_t pixelBytes = out.bits == 16 ? 8 : 4;
    for (int32_t y = 0; y < out.height; ++y) {
      const uint8_t* src = from.data + ptrdiff_t(y) * from.rowBytes;
      uint8_t* dst = out.data + ptrdiff_t(y) * out.rowBytes;
      for (int32_t x = 0; x < out.width; ++x)
        for (int c = 0; c < 4; ++c)
          std::memcpy(dst + size_t(x) * pixelBytes + size_t(out.position[c]) * pixelBytes / 4,
                      src + size_t(x) * pixelBytes + size_t(c) * pixelBytes / 4, pixelBytes / 4);
    }
  }

 private:
  hostkit::RgbaImage image_;  // the converted frame
};

}  // namespace

bool FrameReader::NextPending(std::unique_ptr<PendingFrame>* frame, PacketList* audio) {
  SourceFrame next;
  const bool got = Next(&next);
  *audio = std::move(next.audio);
  if (got) *frame = std::make_unique<ConvertedFrame>(std::move(next.image));
  return got;
}

void FrameWriter::Write(const hostkit::RgbaImage& image, PacketList audio) {
  // The conversions only read the image.
  const HostPixels pixels = HostPixels::Of(const_cast<hostkit::RgbaImage&>(image));
  WritePrepared(Prepare(written_++, pixels), std::move(audio));
}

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
