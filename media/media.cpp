#include "media/media.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>

#include "media/animation/animated_images.h"
#include "media/containers.h"
#include "media/image/image_files.h"
#include "media/output/run_inputs.h"
#include "media/pixel_convert.h"
#include "media/sequence/sequence_pattern.h"
#include "media/video/av_support.h"
#include "media/video/video_files.h"

namespace autocolor::media {
namespace {

// Containers read as video whatever OpenImageIO makes of them: those
// written (containers.h), and these, only read.
bool IsVideoExtension(const std::string& ext) {
  static const char* const kReadOnly[] = {"mxf", "ts",  "mts", "m2ts", "mpg", "mpeg", "flv",
                                          "wmv", "ogv", "nut", "y4m",  "3gp", "dv"};
  return FindContainer(ext) || std::any_of(std::begin(kReadOnly), std::end(kReadOnly),
                                           [&](const char* v) { return ext == v; });
}

// What a file that is neither a regular file nor a folder is, in a word.
std::string SpecialKind(mode_t mode) {
  return S_ISFIFO(mode) ? "a pipe" : S_ISSOCK(mode) ? "a socket" : "a device";
}

}  // namespace

void CheckInputFile(const std::string& path) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) {
    if (errno == EACCES) throw RunError(path + ": permission denied");
    throw RunError(path + ": no such file");
  }
  if (S_ISDIR(st.st_mode)) throw RunError(path + ": is a folder");
  if (!S_ISREG(st.st_mode))
    throw RunError(path + ": not a regular file (" + SpecialKind(st.st_mode) +
                   "); the tool reads files");
  // Without O_NONBLOCK a FIFO put in the file's place since stat would
  // block here; the readers open the file again by name.
  const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    if (errno == EACCES || errno == EPERM) throw RunError(path + ": permission denied");
    throw RunError(path + ": cannot be opened: " + std::strerror(errno));
  }
  if (fstat(fd, &st) == 0) RegisterInput(st);
  close(fd);
}

void CheckFrameSize(const std::string& path, int64_t width, int64_t height, int64_t maxPixels) {
  // Both are at most 2^31, so the product cannot overflow.
  if (width * height > maxPixels)
    throw RunError(path + ": " + std::to_string(width) + "x" + std::to_string(height) + " is " +
                   std::to_string(width * height) + " pixels, above the limit of " +
                   std::to_string(maxPixels) + " (--max-pixels raises it)");
}

namespace {

// A frame the reader converted already: its conversion is a copy into the
// order asked for.
class ConvertedFrame final : public DecodedFrame {
 public:
  ConvertedFrame(hostkit::RgbaImage image, std::shared_ptr<const FileExtras> extras)
      : image_(std::move(image)), extras_(std::move(extras)) {}
  std::shared_ptr<const FileExtras> Extras() const override { return extras_; }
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
  hostkit::RgbaImage image_;                  // the converted frame
  std::shared_ptr<const FileExtras> extras_;  // what its file held beside the pixels
};

}  // namespace

bool FrameReader::NextPending(std::unique_ptr<DecodedFrame>* frame, PacketList* audio) {
  SourceFrame next;
  const bool got = Next(&next);
  *audio = std::move(next.audio);
  if (got) *frame = std::make_unique<ConvertedFrame>(std::move(next.image), std::move(next.extras));
  return got;
}

std::string LowerExtension(const std::string& path) {
  const size_t slash = path.rfind('/');
  const size_t dot = path.rfind('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "";
  std::string ext = path.substr(dot + 1);
  std::transform(ext.begin(), ext.end(), ext.begin(),
                 [](unsigned char c) { return char(std::tolower(c)); });
  return ext;
}

bool FrameReader::NextCopiedPacket(PacketPtr*) {
  return false;  // stills and sequences have no other streams
}

void FrameReader::MoveTo(int32_t start) {
  throw RunError(info_.path + ": internal: this reader cannot move to frame " +
                 std::to_string(start));
}

void FrameWriter::Write(const hostkit::RgbaImage& image, PacketList audio) {
  WriteWithExtras(image, nullptr, std::move(audio));
}

void FrameWriter::WriteWithExtras(const hostkit::RgbaImage& image, const FileExtras* extras,
                                  PacketList audio) {
  // The conversions only read the image.
  const HostPixels pixels = HostPixels::Of(const_cast<hostkit::RgbaImage&>(image));
  WritePrepared(Prepare(written_++, pixels, extras), std::move(audio));
}

MediaKind OutputKind(const std::string& path) {
  if (SequencePattern::Parse(path)) return MediaKind::kSequence;
  const std::string ext = LowerExtension(path);
  if (FindContainer(ext)) return MediaKind::kVideo;
  if (IsVideoExtension(ext))
    throw UsageError(path + ": video output is " + ExtensionList(nullptr, "or"));
  return MediaKind::kStill;
}

bool IsImageOutput(const std::string& path) {
  return SequencePattern::Parse(path) || !IsVideoExtension(LowerExtension(path));
}

std::unique_ptr<FrameReader> OpenReader(const std::string& path, const ReadOptions& options) {
  // A file of that very name is read as it is, '%' or not.
  struct stat st;
  const bool named = stat(path.c_str(), &st) == 0;
  if (!named) {
    if (std::optional<SequencePattern> pattern = SequencePattern::Parse(path)) {
      return OpenImageReader(path, MediaKind::kSequence, pattern->FindFrames(options.start),
                             options);
    }
  }
  const std::string file = named ? path : SequencePattern::PlainName(path);
  CheckInputFile(file);
  // An animation is known by its bytes, whatever its name says.
  if (std::optional<AnimationIndex> animation = IndexAnimation(file)) {
    // Each decoder allocates the whole canvas, whatever size the frames have.
    CheckFrameSize(file, animation->width, animation->height, options.maxPixels);
    const AnimationTiming timing = TimingOf(*animation, file);
    if (animation->format == AnimationFormat::kWebp)
      return OpenWebpAnimationReader(file, timing, options);
    CheckDecodableSize(file, animation->width, animation->height);
    return OpenVideoReader(file, options, &timing);
  }
  if (IsVideoExtension(LowerExtension(file))) return OpenVideoReader(file, options);
  CheckImageHeader(file, options.maxPixels);
  std::string imageProblem;
  if (IsReadableImage(file, &imageProblem))
    return OpenImageReader(file, MediaKind::kStill,
                           SequenceFiles{{file}, options.start.value_or(0), ""}, options);
  // A picture OpenImageIO knows the format of but cannot read is damaged:
  // FFmpeg's libraries would take it for a clip of no frame, or of one
  // that fails to decode, and the image reader's reason is the one to give.
  // A video under a picture's name goes on to the video reader.
  if (!imageProblem.empty() && ProbesAsImage(file))
    throw RunError(file + ": corrupt or truncated image (" + imageProblem + ")");
  // Neither reader knows the file: say so rather than what FFmpeg's
  // libraries made of it when they tried.  A file they do take for a video
  // (a raw H.264 stream, say) gets their reasons when it is damaged.
  try {
    return OpenVideoReader(file, options);
  } catch (const NotAVideo&) {
    throw RunError(file + ": unknown format: neither an image nor a video this tool reads");
  }
}

void CheckOutputName(const std::string& path) {
  if (path.empty()) throw UsageError("the output's name is empty");
  if (path == "-") throw UsageError("-: the tool writes files, not standard output; name a file");
  const std::string name = path.substr(path.rfind('/') + 1);
  const std::string file = SequencePattern::PlainName(path);
  struct stat st;
  if (name.empty() || name == "." || name == ".." ||
      (stat(file.c_str(), &st) == 0 && S_ISDIR(st.st_mode)))
    throw RunError(path + ": is a folder");
  // A link is replaced by the output, never written through.
  if (lstat(file.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode))
    throw RunError(path + ": not a regular file (" + SpecialKind(st.st_mode) +
                   "); the tool writes files");
}

namespace {

// An image holds no sound: the audio and subtitles of a video written as
// images are one note, never dropped without a word.
void NoteStreamsNotKept(const FrameReader& source, const std::string& path) {
  int audio = 0, subtitles = 0;
  for (const AVStream* s : source.CopiedStreams()) {
    audio += s->codecpar->codec_type == AVMEDIA_TYPE_AUDIO;
    subtitles += s->codecpar->codec_type == AVMEDIA_TYPE_SUBTITLE;
  }
  if (audio + subtitles == 0) return;
  const std::string what = audio && subtitles ? "audio and subtitles are"
                           : audio            ? "audio is"
                                              : "subtitles are";
  Note(source.info().path + ": its " + what + " not kept: " + path +
       " holds pictures only (write a video to keep them)");
}

}  // namespace

std::unique_ptr<FrameWriter> CreateWriter(const std::string& path, const FrameReader& source,
                                          const WriteOptions& options) {
  CheckOutputName(path);
  const MediaKind kind = OutputKind(path);
  // The one file that a name without a frame number stands for, worked out
  // here once: the writers take the name as it is.
  const std::string file = kind == MediaKind::kSequence ? path : SequencePattern::PlainName(path);
  if (kind == MediaKind::kVideo) return CreateVideoWriter(file, source, options);
  NoteStreamsNotKept(source, path);
  // A still's format that animates takes a clip of several frames whole.
  if (kind == MediaKind::kStill && options.frames.last > options.frames.first &&
      IsAnimationOutput(file))
    return CreateAnimationWriter(file, source.info(), options);
  return CreateImageWriter(file, kind, source.info(), options);
}

double FrameSeconds(const ClipInfo& clip, int32_t frame) {
  const FrameTimes& t = clip.times;
  if (frame >= 0 && size_t(frame) < t.starts.size() && t.base.den != 0)
    return double(t.starts[size_t(frame)]) * t.base.num / t.base.den;
  return double(clip.startMicroseconds) / 1e6 + double(frame) / clip.rate.PerSecond();
}

void WriteStill(const std::string& path, const hostkit::RgbaImage& image, bool overwrite) {
  ClipInfo still;
  still.path = path;
  still.width = image.width;
  still.height = image.height;
  still.hostBits = image.bits;
  still.fileBits = image.bits;
  std::unique_ptr<FrameWriter> writer =
      CreateImageWriter(path, MediaKind::kStill, still, WriteOptions{overwrite, {0, 0}});
  writer->Write(image, {});
  writer->Finish({});
}

}  // namespace autocolor::media
