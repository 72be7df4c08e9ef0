// Stills and image sequences through OpenImageIO.
//
// Reading keeps each file's samples as they are: 8-bit files are read as
// 8-bit samples, everything wider (10-, 12-, 16-bit integers, half and float)
// as 16-bit samples, which OpenImageIO produces by scaling integers and by
// clamping floating point to 0..1.  pixel_convert.h then takes them into the
// host's range.  Alpha is read as it is stored: OpenImageIO is told not to
// premultiply it, since the module passes alpha through and corrects colour
// samples as the file holds them.
//
// Writing asks the output format for the source's own sample type (float for
// a float source, the source's bit depth for 10- and 12-bit files, else the
// processing depth); a format that cannot store it picks its nearest, and an
// 8-bit result is narrowed here with the tool's own rounding rather than
// OpenImageIO's, so that the documented conversion holds for every format.
#include <OpenImageIO/imageio.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <fstream>
#include <vector>

#include "cli_errors.h"
#include "media_backends.h"
#include "output_file.h"
#include "pixel_convert.h"
#include "progress.h"
#include "sequence_pattern.h"

namespace autocolor::cli {
namespace {

namespace oiio = OIIO;

// Some image libraries (libpng) report a damaged file on stderr themselves
// before OpenImageIO hears of it.  The tool reports it in its own one line,
// so stderr points at /dev/null while a file is opened or read; the tool's
// own output waits for it (StderrMutex).
class LibraryNoiseMuted {
 public:
  LibraryNoiseMuted() : lock_(StderrMutex()) {
    std::fflush(stderr);
    saved_ = dup(2);
    const int null = open("/dev/null", O_WRONLY);
    if (null >= 0) {
      dup2(null, 2);
      close(null);
    }
  }
  ~LibraryNoiseMuted() {
    if (saved_ < 0) return;
    dup2(saved_, 2);
    close(saved_);
  }
  LibraryNoiseMuted(const LibraryNoiseMuted&) = delete;
  LibraryNoiseMuted& operator=(const LibraryNoiseMuted&) = delete;

 private:
  std::lock_guard<std::mutex> lock_;  // no other stderr output meanwhile
  int saved_ = -1;                    // the real stderr
};

std::string FirstLine(std::string text) {
  const size_t nl = text.find('\n');
  if (nl != std::string::npos) text.resize(nl);
  return text;
}

// Configuration every read uses: alpha as stored, not premultiplied.
oiio::ImageSpec ReadConfig() {
  oiio::ImageSpec config;
  config.attribute("oiio:UnassociatedAlpha", 1);
  return config;
}

std::string OiioError(const std::string& fallback) {
  const std::string e = FirstLine(oiio::geterror());
  return e.empty() ? fallback : e;
}

std::unique_ptr<oiio::ImageInput> OpenInput(const std::string& path) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) throw RunError(path + ": no such file");
  const oiio::ImageSpec config = ReadConfig();
  std::unique_ptr<oiio::ImageInput> in;
  {
    LibraryNoiseMuted muted;
    in = oiio::ImageInput::open(path, &config);
  }
  if (!in) throw RunError(path + ": " + OiioError("not an image this tool can read"));
  if (in->spec().width <= 0 || in->spec().height <= 0 || in->spec().nchannels <= 0)
    throw RunError(path + ": the image has no pixels");
  return in;
}

// Where red, green, blue and alpha are among the file's channels.
ChannelLayout LayoutOf(const oiio::ImageSpec& spec) {
  ChannelLayout layout;
  layout.channels = spec.nchannels;
  layout.grey = spec.nchannels < 3;
  if (spec.nchannels == 2)
    layout.alpha = 1;
  else
    layout.alpha =
        spec.alpha_channel >= 3 && spec.alpha_channel < spec.nchannels ? spec.alpha_channel : -1;
  return layout;
}

int FileBitsOf(const oiio::ImageSpec& spec) {
  if (spec.format.is_floating_point()) return int(spec.format.size()) * 8;
  const int bits = spec.get_int_attribute("oiio:BitsPerSample", 0);
  return bits > 0 ? bits : int(spec.format.size()) * 8;
}

// Whether a file of `spec` is read as 16-bit samples.
bool ReadsWide(const oiio::ImageSpec& spec) {
  return spec.format.is_floating_point() || FileBitsOf(spec) > 8;
}

class ImageFileReader final : public FrameReader {
 public:
  ImageFileReader(const std::string& shownPath, MediaKind kind, std::vector<std::string> frames,
                  int64_t firstNumber, const ReadOptions& options)
      : frames_(std::move(frames)) {
    auto first = OpenInput(frames_.front());
    const oiio::ImageSpec& spec = first->spec();
    info_.kind = kind;
    info_.path = shownPath;
    info_.width = spec.width;
    info_.height = spec.height;
    info_.frameCount = int32_t(frames_.size());
    info_.rate = options.fps;
    info_.fileBits = FileBitsOf(spec);
    info_.floatSamples = spec.format.is_floating_point();
    info_.alpha = LayoutOf(spec).alpha >= 0;
    info_.hostBits = HostBitsFor(options.depth, info_.fileBits);
    info_.firstNumber = firstNumber;
    // Every frame's header now, so that a broken sequence fails before any
    // rendering starts.
    for (size_t i = 1; i < frames_.size(); ++i) {
      auto in = OpenInput(frames_[i]);
      if (in->spec().width != info_.width || in->spec().height != info_.height)
        throw RunError(frames_[i] + ": is " + std::to_string(in->spec().width) + "x" +
                       std::to_string(in->spec().height) + ", the sequence's first frame " +
                       std::to_string(info_.width) + "x" + std::to_string(info_.height));
    }
  }

  void SkipTo(int32_t index) override {
    if (size_t(index) > next_) next_ = size_t(index);
  }

  bool Next(SourceFrame* frame) override {
    frame->audio.clear();
    if (next_ >= frames_.size()) return false;
    frame->image = hostkit::RgbaImage::Make(info_.width, info_.height, info_.hostBits);
    ReadFrame(frames_[next_++], HostPixels::Of(frame->image));
    ++decoded_;
    return true;
  }

  // Reading the file is left to the conversion, so that several files are
  // read at once.
  bool NextPending(std::unique_ptr<PendingFrame>* frame, PacketList* audio) override {
    audio->clear();
    if (next_ >= frames_.size()) return false;
    *frame = std::make_unique<PendingFile>(*this, frames_[next_++]);
    ++decoded_;
    return true;
  }

 private:
  // A frame's file, read when it is converted.
  class PendingFile final : public PendingFrame {
   public:
    PendingFile(const ImageFileReader& reader, std::string path)
        : reader_(reader), path_(std::move(path)) {}
    void ConvertInto(const HostPixels& out) override { reader_.ReadFrame(path_, out); }

   private:
    const ImageFileReader& reader_;  // outlives its frames
    std::string path_;               // the frame's file
  };

  void ReadFrame(const std::string& path, const HostPixels& out) const {
    auto in = OpenInput(path);
    const oiio::ImageSpec spec = in->spec();
    if (spec.width != info_.width || spec.height != info_.height)
      throw RunError(path + ": changed size while being read");
    if (std::string(in->format_name()) == "pnm" && ReadsWide(spec))
      ReadNetpbm16(path, spec, out);
    else if (ReadsWide(spec))
      ReadInto<uint16_t>(*in, path, oiio::TypeDesc::UINT16, out);
    else
      ReadInto<uint8_t>(*in, path, oiio::TypeDesc::UINT8, out);
  }

  template <typename Sample>
  static void ReadInto(oiio::ImageInput& in, const std::string& path, oiio::TypeDesc type,
                       const HostPixels& image) {
    const oiio::ImageSpec& spec = in.spec();
    std::vector<Sample> samples(size_t(spec.width) * size_t(spec.height) * size_t(spec.nchannels));
    bool ok;
    {
      LibraryNoiseMuted muted;
      ok = in.read_image(0, 0, 0, spec.nchannels, type, samples.data());
    }
    if (!ok) {
      const std::string e = FirstLine(in.geterror());
      throw RunError(path + ": corrupt or truncated image" + (e.empty() ? "" : " (" + e + ")"));
    }
    // The JPEG decoder fills a cut file with grey and calls that a success;
    // a whole file ends with the end-of-image marker.
    if (std::string(in.format_name()) == "jpeg" && !EndsWithJpegEoi(path))
      throw RunError(path + ": corrupt or truncated image (no end-of-image marker)");
    FileToHost(samples.data(), LayoutOf(spec), image);
  }

  // Whether the file's last marker is FF D9, allowing for trailing padding.
  static bool EndsWithJpegEoi(const std::string& path) {
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    const std::streamoff size = in.tellg();
    if (size < 2) return false;
    const std::streamoff tail = std::min<std::streamoff>(size, 4096);
    std::string bytes(size_t(tail), '\0');
    in.seekg(size - tail);
    in.read(&bytes[0], tail);
    size_t end = bytes.size();
    while (end > 0 && (bytes[end - 1] == '\0' || bytes[end - 1] == '\n')) --end;
    return end >= 2 && uint8_t(bytes[end - 2]) == 0xFF && uint8_t(bytes[end - 1]) == 0xD9;
  }

  // OpenImageIO reads 16-bit Netpbm samples a step off now and then, so
  // binary PGM and PPM files wider than 8 bits are read here: the header
  // (comments allowed), then big-endian samples scaled from their maximum
  // to 0..65535 with rounding.
  static void ReadNetpbm16(const std::string& path, const oiio::ImageSpec& spec,
                           const HostPixels& image) {
    std::ifstream in(path, std::ios::binary);
    auto corrupt = [&] { return RunError(path + ": corrupt or truncated image"); };
    std::string magic;
    in >> magic;
    const int channels = magic == "P6" ? 3 : magic == "P5" ? 1 : 0;
    int64_t fields[3] = {};
    for (int64_t& f : fields) {
      while (in >> std::ws && in.peek() == '#') in.ignore(1 << 20, '\n');
      if (!(in >> f)) throw corrupt();
    }
    if (channels == 0 || fields[0] != spec.width || fields[1] != spec.height || fields[2] <= 255 ||
        fields[2] > 65535 || !std::isspace(in.get()))
      throw corrupt();
    const uint64_t maximum = uint64_t(fields[2]);
    std::vector<unsigned char> bytes(size_t(spec.width) * size_t(spec.height) * size_t(channels) *
                                     2);
    if (!in.read(reinterpret_cast<char*>(bytes.data()), std::streamsize(bytes.size())))
      throw corrupt();
    std::vector<uint16_t> samples(bytes.size() / 2);
    for (size_t i = 0; i < samples.size(); ++i) {
      const uint64_t v =
          std::min<uint64_t>(uint64_t(bytes[2 * i]) << 8 | bytes[2 * i + 1], maximum);
      samples[i] = uint16_t((v * 65535u + maximum / 2) / maximum);
    }
    FileToHost(samples.data(), ChannelLayout{channels, -1, channels == 1}, image);
  }

  std::vector<std::string> frames_;  // files in order
  size_t next_ = 0;                  // index of the next frame to read
};

class ImageFileWriter final : public FrameWriter {
 public:
  ImageFileWriter(const std::string& path, MediaKind kind, const FrameReader& source,
                  const WriteOptions& options)
      : source_(source.info()), pngCompression_(options.pngCompression) {
    const int32_t count = options.frames.last - options.frames.first + 1;
    std::optional<SequencePattern> pattern = SequencePattern::Parse(path);
    if (kind == MediaKind::kStill && count > 1)
      throw RunError(path + ": a still image holds one frame and the clip has " +
                     std::to_string(count) + " (write a sequence such as out_%04d.png)");
    if (!oiio::ImageOutput::create(path))
      throw RunError(path + ": " + OiioError("not an image format this tool can write"));
    // Frames keep the numbers of an input sequence; others count from 0.
    const int64_t firstNumber = source_.firstNumber + options.frames.first;
    for (int32_t i = 0; i < count; ++i)
      files_.emplace_back(pattern ? pattern->Format(firstNumber + i) : path, options.overwrite);
  }

  // The whole file, written beside the others being written at once: every
  // frame has a file of its own.
  std::unique_ptr<PreparedFrame> Prepare(int64_t position, const HostPixels& image) override {
    WriteFile(files_.at(size_t(position)), image);
    return std::make_unique<PreparedFrame>();
  }

  void WritePrepared(std::unique_ptr<PreparedFrame>, PacketList) override {}

  void Finish(PacketList) override {
    for (OutputFile& file : files_) file.Commit();
  }

 private:
  oiio::TypeDesc RequestedType(int bits) const {
    if (source_.floatSamples && bits == 16)
      return source_.fileBits == 16 ? oiio::TypeDesc::HALF : oiio::TypeDesc::FLOAT;
    return bits == 16 ? oiio::TypeDesc::UINT16 : oiio::TypeDesc::UINT8;
  }

  // OpenImageIO's Netpbm writer stores 16-bit samples wrongly, so 16-bit
  // PPM files are written here: P6, maximum 65535, big-endian samples.
  static void WriteNetpbm16(const OutputFile& file, const HostPixels& image) {
    std::vector<uint16_t> samples(size_t(image.width) * size_t(image.height) * 3);
    HostToFile(image, 3, samples.data());
    std::string bytes =
        "P6\n" + std::to_string(image.width) + " " + std::to_string(image.height) + "\n65535\n";
    for (uint16_t v : samples) {
      bytes += char(v >> 8);
      bytes += char(v & 0xff);
    }
    std::ofstream out(file.tempPath(), std::ios::binary);
    if (!out.write(bytes.data(), std::streamsize(bytes.size())) || !out.flush())
      throw RunError(file.finalPath() + ": cannot be written");
  }

  template <typename Sample>
  static bool WriteAs(oiio::ImageOutput& out, const HostPixels& image, int channels,
                      oiio::TypeDesc type) {
    std::vector<Sample> samples(size_t(image.width) * size_t(image.height) * size_t(channels));
    HostToFile(image, channels, samples.data());
    return out.write_image(type, samples.data());
  }

  void WriteFile(const OutputFile& file, const HostPixels& image) const {
    auto out = oiio::ImageOutput::create(file.finalPath());
    if (!out) throw RunError(file.finalPath() + ": " + OiioError("cannot be written"));
    const int channels = source_.alpha && out->supports("alpha") ? 4 : 3;
    oiio::ImageSpec spec(image.width, image.height, channels, RequestedType(image.bits));
    spec.attribute("oiio:UnassociatedAlpha", 1);
    // Some writers (Netpbm) take their depth from this attribute alone.  10-
    // and 12-bit sources go back to their depth where the format keeps it.
    const std::string format = out->format_name();
    const bool narrowInts = image.bits == 16 && !source_.floatSamples && source_.fileBits > 8 &&
                            source_.fileBits < 16 && (format == "dpx" || format == "tiff");
    if (!source_.floatSamples)
      spec.attribute("oiio:BitsPerSample", narrowInts ? source_.fileBits : image.bits);
    if (format == "png") spec.attribute("png:compressionLevel", pngCompression_);
    if (format == "pnm" && image.bits == 16) {
      WriteNetpbm16(file, image);
      return;
    }
    if (!out->open(file.tempPath(), spec))
      throw RunError(file.finalPath() + ": cannot be written (" + out->geterror() + ")");
    bool ok;
    if (out->spec().format == oiio::TypeDesc::UINT8)
      ok = WriteAs<uint8_t>(*out, image, channels, oiio::TypeDesc::UINT8);
    else
      ok = WriteAs<uint16_t>(*out, image, channels, oiio::TypeDesc::UINT16);
    if (!ok || !out->close())
      throw RunError(file.finalPath() + ": cannot be written (" + out->geterror() + ")");
  }

  ClipInfo source_;                // the clip being written
  std::vector<OutputFile> files_;  // one per frame, in order
  int pngCompression_;             // zlib level of PNG files
};

}  // namespace

bool IsReadableImage(const std::string& path) {
  const oiio::ImageSpec config = ReadConfig();
  LibraryNoiseMuted muted;
  auto in = oiio::ImageInput::open(path, &config);
  const bool ok = in && std::string(in->format_name()) != "FFmpeg movie";
  oiio::geterror();  // forget the failure of a file that is not an image
  return ok;
}

std::unique_ptr<FrameReader> OpenImageReader(const std::string& shownPath, MediaKind kind,
                                             std::vector<std::string> frames, int64_t firstNumber,
                                             const ReadOptions& options) {
  return std::make_unique<ImageFileReader>(shownPath, kind, std::move(frames), firstNumber,
                                           options);
}

std::unique_ptr<FrameWriter> CreateImageWriter(const std::string& path, MediaKind kind,
                                               const FrameReader& source,
                                               const WriteOptions& options) {
  return std::make_unique<ImageFileWriter>(path, kind, source, options);
}

}  // namespace autocolor::cli
