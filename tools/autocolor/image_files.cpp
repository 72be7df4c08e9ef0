// Stills and image sequences through OpenImageIO.
//
// Reading keeps each file's samples as they are: 8-bit files are read as
// 8-bit samples, everything wider (10-, 12-, 16-bit integers, half and float)
// as 16-bit samples, which OpenImageIO produces by scaling integers and by
// clamping floating point to 0..1.  pixel_convert.h then takes them into the
// host's range.  Alpha is read as it is stored: OpenImageIO is told not to
// premultiply it, since the module passes alpha through and corrects colour
// samples as the file holds them.  Channels other than colour and alpha are
// not read, and a note says they are not written.
//
// A frame is refused when its header claims more pixels than the limit
// (before anything is allocated for it) and when its reader could not
// decode it fully: readers patch over damage and report success, and say
// so only in their error text, which is read after every frame.
//
// Writing asks the output format for the source's own sample type (float for
// a float source, the source's bit depth for 10- and 12-bit files, else the
// processing depth); a format that cannot store it picks its nearest, and an
// 8-bit result is narrowed here with the tool's own rounding rather than
// OpenImageIO's, so that the documented conversion holds for every format.
// The writers never open a file themselves: their bytes go through a proxy
// into the exclusively created temporary (output_file.h), where every
// write's result is kept.  The few formats whose writers take no proxy
// (SGI, FITS, RLA, HEIF, ICO) get that file by its /proc name, and what
// they leave is checked for holes and read back before it counts.
#include <OpenImageIO/filesystem.h>
#include <OpenImageIO/imageio.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <fstream>
#include <vector>

#include "cli_errors.h"
#include "image_files.h"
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

// Configuration every read uses: alpha as stored, not premultiplied.  The
// TIFF reader's threaded decompression is switched off (a global setting):
// it reports a tile that fails to decompress as a success.
oiio::ImageSpec ReadConfig() {
  static const bool singleThreadedTiff = oiio::attribute("tiff:multithread", 0);
  (void)singleThreadedTiff;
  oiio::ImageSpec config;
  config.attribute("oiio:UnassociatedAlpha", 1);
  return config;
}

std::string OiioError(const std::string& fallback) {
  const std::string e = FirstLine(oiio::geterror());
  return e.empty() ? fallback : e;
}

// A reader's complaint in one line, without the file name some readers add
// ("... (\"path\")"): the tool's line names the file already.
std::string ReaderReason(const std::string& errors, const std::string& path) {
  std::string reason = FirstLine(errors);
  const std::string named = " (\"" + path + "\")";
  if (reason.size() > named.size() &&
      reason.compare(reason.size() - named.size(), named.size(), named) == 0)
    reason.resize(reason.size() - named.size());
  return reason;
}

// The header of a binary or plain Netpbm grey or colour file (P2, P3, P5,
// P6), comments allowed.
struct NetpbmHeader {
  int channels = 0;     // 1 for grey, 3 for colour, 0 for other kinds (bitmaps)
  bool binary = false;  // samples are bytes (P5, P6), not decimal text
  int64_t width = 0;    // pixels per row
  int64_t height = 0;   // rows
  int64_t maximum = 0;  // the sample value that means full intensity
};

// Reads the header from `in`, leaving it at the first sample; false when
// the numbers do not parse.  Bitmaps (P1, P4) have no maximum and are left
// with channels 0.
bool ReadNetpbmHeader(std::istream& in, NetpbmHeader* header) {
  std::string magic;
  in >> magic;
  const bool grey = magic == "P2" || magic == "P5";
  const bool colour = magic == "P3" || magic == "P6";
  if (!grey && !colour) return true;
  header->channels = grey ? 1 : 3;
  header->binary = magic == "P5" || magic == "P6";
  for (int64_t* field : {&header->width, &header->height, &header->maximum}) {
    while (in >> std::ws && in.peek() == '#') in.ignore(1 << 20, '\n');
    if (!(in >> *field)) return false;
  }
  return std::isspace(in.get()) != 0;
}

// OpenImageIO reads a Netpbm file whose maximum sample value is 0 as white;
// such a file has no valid samples at all.
void CheckNetpbmMaximum(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  NetpbmHeader header;
  if (!ReadNetpbmHeader(in, &header) ||
      (header.channels > 0 && (header.maximum < 1 || header.maximum > 65535)))
    throw RunError(path + ": corrupt image (its maximum sample value is " +
                   std::to_string(header.maximum) + ", not 1 to 65535)");
}

std::unique_ptr<oiio::ImageInput> OpenInput(const std::string& path, int64_t maxPixels) {
  CheckInputFile(path);
  const oiio::ImageSpec config = ReadConfig();
  std::unique_ptr<oiio::ImageInput> in;
  {
    LibraryNoiseMuted muted;
    in = oiio::ImageInput::open(path, &config);
  }
  if (!in) throw RunError(path + ": " + OiioError("not an image this tool can read"));
  const oiio::ImageSpec& spec = in->spec();
  if (spec.width <= 0 || spec.height <= 0 || spec.nchannels <= 0)
    throw RunError(path + ": the image has no pixels");
  // A volume would be read whole, every slice into a buffer sized for one.
  if (spec.depth > 1)
    throw RunError(path + ": a volume of " + std::to_string(spec.depth) +
                   " slices; the tool reads flat images");
  CheckFrameSize(path, spec.width, spec.height, maxPixels);
  if (std::string(in->format_name()) == "pnm") CheckNetpbmMaximum(path);
  return in;
}

// Where red, green, blue and alpha are among the file's channels.  Only the
// channels up to the last of those are read; `channels` counts them.
ChannelLayout LayoutOf(const oiio::ImageSpec& spec) {
  ChannelLayout layout;
  layout.grey = spec.nchannels < 3;
  if (spec.nchannels == 2)
    layout.alpha = 1;
  else
    layout.alpha =
        spec.alpha_channel >= 3 && spec.alpha_channel < spec.nchannels ? spec.alpha_channel : -1;
  layout.channels = std::max(layout.grey ? 1 : 3, layout.alpha + 1);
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

// "64x48, 3 channels of 8-bit samples": what the frames of a sequence must
// share, since the first frame decides how all of them are converted and
// written.
std::string FrameShape(const oiio::ImageSpec& spec) {
  const ChannelLayout layout = LayoutOf(spec);
  const char* samples = spec.format.is_floating_point() ? "floating-point"
                        : ReadsWide(spec)               ? "16-bit"
                                                        : "8-bit";
  return std::to_string(spec.width) + "x" + std::to_string(spec.height) + ", " +
         std::to_string(spec.nchannels) + " channels" + (layout.alpha >= 0 ? " with alpha" : "") +
         " of " + samples + " samples";
}

// What the output cannot keep of a file of `spec`, one line each: channels
// other than colour and alpha, and the exactness of floating-point alpha.
std::vector<std::string> LossNotes(const std::string& path, const oiio::ImageSpec& spec) {
  const ChannelLayout layout = LayoutOf(spec);
  std::vector<std::string> notes;
  std::string dropped;
  int count = 0;
  for (int c = layout.grey ? 1 : 3; c < spec.nchannels; ++c) {
    if (c == layout.alpha) continue;
    // Readers name unnamed channels "channelN", counting from 0; the user
    // counts from 1.
    const std::string name =
        size_t(c) < spec.channelnames.size() ? spec.channelnames[size_t(c)] : "";
    const bool placeholder = name.empty() || name == "channel" + std::to_string(c);
    dropped += (count++ ? ", " : "") + (placeholder ? std::to_string(c + 1) : "\"" + name + "\"");
  }
  if (count > 0)
    notes.push_back(path + ": its channel" + (count > 1 ? "s " : " ") + dropped +
                    " beyond colour and alpha " + (count > 1 ? "are" : "is") + " not written");
  if (layout.alpha >= 0 && spec.format.is_floating_point())
    notes.push_back(path +
                    ": its floating-point alpha is written clamped to 0..1 and rounded to "
                    "16 bits, as colour is");
  return notes;
}

class ImageFileReader final : public FrameReader {
 public:
  ImageFileReader(const std::string& shownPath, MediaKind kind, std::vector<std::string> frames,
                  int64_t firstNumber, const ReadOptions& options)
      : frames_(std::move(frames)), maxPixels_(options.maxPixels) {
    auto first = OpenInput(frames_.front(), maxPixels_);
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
    info_.notes = LossNotes(shownPath, spec);
    shape_ = FrameShape(spec);
    // Every frame's header now, so that a broken sequence fails before any
    // rendering starts.  A frame of another size or sample format would be
    // read, converted and written as if it were like the first.
    for (size_t i = 1; i < frames_.size(); ++i)
      CheckShape(frames_[i], OpenInput(frames_[i], maxPixels_)->spec());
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
  void CheckShape(const std::string& path, const oiio::ImageSpec& spec) const {
    const std::string shape = FrameShape(spec);
    if (shape != shape_)
      throw RunError(path + ": is " + shape + "; the sequence's first frame " + shape_);
  }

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
    auto in = OpenInput(path, maxPixels_);
    const oiio::ImageSpec spec = in->spec();
    CheckShape(path, spec);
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
    const ChannelLayout layout = LayoutOf(spec);
    std::vector<Sample> samples(size_t(spec.width) * size_t(spec.height) * size_t(layout.channels));
    bool ok;
    {
      LibraryNoiseMuted muted;
      ok = ReadSamples(in, type, layout.channels, samples.data());
    }
    // Readers patch over damage and still report success: libjpeg fills a
    // cut file with grey and only warns, a TIFF strip that fails stays
    // black.  What they could not decode shows in their error text, so any
    // text at all refuses the frame.
    const std::string errors = in.geterror();
    if (!ok || !errors.empty())
      throw RunError(path + ": corrupt or truncated image" +
                     (errors.empty() ? "" : " (" + ReaderReason(errors, path) + ")"));
    FileToHost(samples.data(), layout, image);
  }

  // The first `channels` channels of the whole image into `samples`.  TIFF
  // scanline files are read a row at a time: reading several rows at once
  // takes a path in OpenImageIO that ignores a strip failing to decompress.
  static bool ReadSamples(oiio::ImageInput& in, oiio::TypeDesc type, int channels, void* samples) {
    const oiio::ImageSpec& spec = in.spec();
    if (std::string(in.format_name()) != "tiff" || spec.tile_width > 0)
      return in.read_image(0, 0, 0, channels, type, samples);
    const size_t rowBytes = size_t(spec.width) * size_t(channels) * type.size();
    for (int y = 0; y < spec.height; ++y)
      if (!in.read_scanlines(0, 0, spec.y + y, spec.y + y + 1, 0, 0, channels, type,
                             static_cast<char*>(samples) + size_t(y) * rowBytes))
        return false;
    return true;
  }

  // OpenImageIO reads 16-bit Netpbm samples a step off now and then, so
  // binary PGM and PPM files wider than 8 bits are read here: the header,
  // then big-endian samples scaled from their maximum to 0..65535 with
  // rounding.
  static void ReadNetpbm16(const std::string& path, const oiio::ImageSpec& spec,
                           const HostPixels& image) {
    std::ifstream in(path, std::ios::binary);
    auto corrupt = [&] { return RunError(path + ": corrupt or truncated image"); };
    NetpbmHeader header;
    if (!ReadNetpbmHeader(in, &header) || !header.binary || header.width != spec.width ||
        header.height != spec.height || header.maximum <= 255 || header.maximum > 65535)
      throw corrupt();
    const int channels = header.channels;
    const uint64_t maximum = uint64_t(header.maximum);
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
  int64_t maxPixels_;                // largest frame accepted
  std::string shape_;                // size and samples of the first frame
  size_t next_ = 0;                  // index of the next frame to read
};

// OpenImageIO's writers send their bytes through this proxy into the
// temporary file, which keeps every write's result.  A failed write is
// reported to the library as done: libraries meet a failure in ways of
// their own (libjpeg prints a line of its own, others carry on and leave a
// cut file), and the tool reports it once, in its own words, when the file
// is closed.
class ProxyToFile final : public oiio::Filesystem::IOProxy {
 public:
  explicit ProxyToFile(OutputFile& file) : IOProxy(file.OpenName(), Write), file_(file) {}
  const char* proxytype() const override { return "autocolor-output"; }
  int64_t tell() override { return file_.position(); }
  bool seek(int64_t offset) override {
    file_.Seek(offset);
    return true;
  }
  size_t write(const void* data, size_t size) override {
    file_.Write(data, size);
    return size;
  }
  size_t pwrite(const void* data, size_t size, int64_t offset) override {
    file_.WriteAt(data, size, offset);
    return size;
  }
  size_t read(void* data, size_t size) override {
    const size_t n = file_.ReadAt(data, size, file_.position());
    file_.Seek(file_.position() + int64_t(n));
    return n;
  }
  size_t pread(void* data, size_t size, int64_t offset) override {
    return file_.ReadAt(data, size, offset);
  }
  size_t size() const override { return size_t(file_.size()); }

 private:
  OutputFile& file_;  // the temporary written
};

class ImageFileWriter final : public FrameWriter {
 public:
  ImageFileWriter(const std::string& path, MediaKind kind, const ClipInfo& source,
                  const WriteOptions& options)
      : source_(source),
        output_(path, FramePaths(path, kind, source, options), options.overwrite),
        pngCompression_(options.pngCompression) {}

  // The whole file, written beside the others being written at once: every
  // frame has a file of its own.
  std::unique_ptr<PreparedFrame> Prepare(int64_t position, const HostPixels& image) override {
    WriteFile(output_.Open(size_t(position)), image);
    return std::make_unique<PreparedFrame>();
  }

  void WritePrepared(std::unique_ptr<PreparedFrame>, PacketList) override {}

  void Finish(PacketList) override { output_.Commit(); }

 private:
  void WriteFile(OutputFile& file, const HostPixels& image) const {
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
      file.Close();
      return;
    }
    // The writer gets the open temporary: through the proxy, or where a
    // format's writer takes none, by its /proc name, and then it is read
    // back, since those writes pass by the file's checks.
    ProxyToFile proxy(file);
    const bool proxied = out->supports("ioproxy") && out->set_ioproxy(&proxy);
    bool ok = out->open(file.OpenName(), spec);
    if (ok && out->spec().format == oiio::TypeDesc::UINT8)
      ok = WriteAs<uint8_t>(*out, image, channels, oiio::TypeDesc::UINT8);
    else if (ok)
      ok = WriteAs<uint16_t>(*out, image, channels, oiio::TypeDesc::UINT16);
    ok = out->close() && ok;
    const std::string error = ok ? "" : FirstLine(out->geterror());
    out.reset();
    // A failed write is the cause of whatever the library said after it.
    if (file.failed()) throw file.Failure();
    if (!ok) throw RunError(file.finalPath() + ": cannot be written (" + error + ")");
    CheckComplete(file, format, image, proxied);
    file.Close();
  }

  // The files of the frames to write, after refusing what cannot be.
  static std::vector<std::string> FramePaths(const std::string& path, MediaKind kind,
                                             const ClipInfo& source, const WriteOptions& options) {
    const int32_t count = options.frames.last - options.frames.first + 1;
    // A still's name is final: reading it as a pattern again would take a
    // "%d" that came from "%%d" for a frame number.
    const std::optional<SequencePattern> pattern =
        kind == MediaKind::kSequence ? SequencePattern::Parse(path) : std::nullopt;
    if (kind == MediaKind::kStill && count > 1)
      throw RunError(path + ": a still image holds one frame and the clip has " +
                     std::to_string(count) + " (write a sequence such as out_%04d.png)");
    if (!oiio::ImageOutput::create(path))
      throw RunError(path + ": " + OiioError("not an image format this tool can write"));
    if (!pattern) return {path};
    // Frames keep the numbers of an input sequence; others count from
    // --start, else 0.
    const int64_t firstNumber = source.firstNumber + options.frames.first;
    std::vector<std::string> paths;
    for (int32_t i = 0; i < count; ++i) paths.push_back(pattern->Format(firstNumber + i));
    return paths;
  }

  oiio::TypeDesc RequestedType(int bits) const {
    if (source_.floatSamples && bits == 16)
      return source_.fileBits == 16 ? oiio::TypeDesc::HALF : oiio::TypeDesc::FLOAT;
    return bits == 16 ? oiio::TypeDesc::UINT16 : oiio::TypeDesc::UINT8;
  }

  // OpenImageIO's Netpbm writer stores 16-bit samples wrongly, so 16-bit
  // PPM files are written here: P6, maximum 65535, big-endian samples.
  static void WriteNetpbm16(OutputFile& file, const HostPixels& image) {
    std::vector<uint16_t> samples(size_t(image.width) * size_t(image.height) * 3);
    HostToFile(image, 3, samples.data());
    std::string bytes =
        "P6\n" + std::to_string(image.width) + " " + std::to_string(image.height) + "\n65535\n";
    for (uint16_t v : samples) {
      bytes += char(v >> 8);
      bytes += char(v & 0xff);
    }
    file.Write(bytes.data(), bytes.size());
  }

  // Refuses a file that a writer reported as written but left empty, and
  // one written by name (without the proxy, whose writes were not seen)
  // with a hole in it or that does not read back whole at its size.
  static void CheckComplete(const OutputFile& file, const std::string& format,
                            const HostPixels& image, bool proxied) {
    const OutputFile::Extent extent = file.OnDisk();
    if (extent.size == 0)
      throw RunError(file.finalPath() + ": cannot be written: the " + format +
                     " writer wrote nothing");
    if (proxied) return;
    bool whole = !extent.holed;
    if (whole) {
      LibraryNoiseMuted muted;
      std::unique_ptr<oiio::ImageInput> in = oiio::ImageInput::create(format);
      oiio::ImageSpec spec;
      whole = in && in->open(file.OpenName(), spec) && spec.width == image.width &&
              spec.height == image.height;
      std::vector<float> pixels(
          whole ? size_t(spec.width) * size_t(spec.height) * size_t(spec.nchannels) : 0);
      whole =
          whole && in->read_image(0, 0, 0, spec.nchannels, oiio::TypeDesc::FLOAT, pixels.data());
      oiio::geterror();
    }
    if (!whole)
      throw RunError(file.finalPath() +
                     ": cannot be written: part of the file did not reach the disk (is it full?)");
  }

  template <typename Sample>
  static bool WriteAs(oiio::ImageOutput& out, const HostPixels& image, int channels,
                      oiio::TypeDesc type) {
    std::vector<Sample> samples(size_t(image.width) * size_t(image.height) * size_t(channels));
    HostToFile(image, channels, samples.data());
    return out.write_image(type, samples.data());
  }

  ClipInfo source_;     // the clip being written
  Output output_;       // one file per frame, in order
  int pngCompression_;  // zlib level of PNG files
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
                                               const ClipInfo& source,
                                               const WriteOptions& options) {
  return std::make_unique<ImageFileWriter>(path, kind, source, options);
}

}  // namespace autocolor::cli
