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
// What the host frame cannot carry travels beside it (FileExtras), for an
// image output: each file's metadata (image_metadata.h) and, where alpha is
// wider than 8 bits, the file's own alpha samples.  The host's 16-bit range
// has 32769 levels, so 16-bit alpha would lose its lowest bit on the way
// and floating point would be clamped and rounded; the module never changes
// alpha, so the writer takes the file's samples instead of the host's.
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
// Floating point into a format without it gets the frames' 16 bits.  Grey
// stays grey where the format stores grey and the corrected frame still is.
//
// Before the first frame, a trial write of a few pixels into memory, read
// back, tells what the format keeps of the frames' channels, samples and
// metadata, so that what it cannot keep is told before anything is
// rendered, one note each, and only what it keeps is handed to its writer.
// A writer that refuses a profile or metadata gets the rest without it.
//
// The writers never open a file themselves: their bytes go through a proxy
// into the exclusively created temporary (output_file.h), where every
// write's result is kept.  The few formats whose writers take no proxy
// (SGI, FITS, RLA, HEIF, ICO), or whose file through it does not read back
// on trial (TIFF with EXIF), get that file by its /proc name, and what
// they leave is checked for holes and read back before it counts.
#include <OpenImageIO/filesystem.h>
#include <OpenImageIO/imageio.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <type_traits>
#include <vector>

#include "cli_errors.h"
#include "engine/notes.h"
#include "image_files.h"
#include "image_metadata.h"
#include "output_file.h"
#include "pixel_convert.h"
#include "progress.h"
#include "sequence_pattern.h"

namespace autocolor::cli {

struct FileExtras {
  OIIO::ParamValueList metadata;  // what an output may keep (image_metadata.h)
  std::vector<uint16_t> alpha16;  // alpha of an integer file wider than 8 bits, as read at 16 bits
  std::vector<float> alphaFloat;  // alpha of a floating-point file, as stored
};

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

// What a reader throws rather than failing (OpenImageIO's GIF reader threw
// std::length_error for a canvas whose size overflowed) is the file's
// damage, in one line.  Running out of memory stays what it is.
class ReaderThrew : public RunError {
 public:
  ReaderThrew(const std::string& path, const std::exception& e)
      : RunError(path + ": corrupt or truncated image (" + ReasonOf(e) + ")"),
        reason_(ReasonOf(e)) {}
  const std::string& reason() const { return reason_; }

 private:
  static std::string ReasonOf(const std::exception& e) {
    return std::string("its reader failed: ") + e.what();
  }
  std::string reason_;  // the part in brackets
};

// Runs `call` into the image library, muted, with what it throws (but for
// the tool's own errors and memory) as ReaderThrew naming `path`.
template <typename Call>
auto InLibrary(const std::string& path, Call call) -> decltype(call()) {
  LibraryNoiseMuted muted;
  try {
    return call();
  } catch (const RunError&) {
    throw;
  } catch (const std::bad_alloc&) {
    throw;
  } catch (const std::exception& e) {
    throw ReaderThrew(path, e);
  }
}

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

// OpenImageIO hands a depth it has no samples for (a DPX header saying 77
// bits) over as 64-bit floating point, read from bytes that hold no such
// numbers.  So the depth a file states must be that of the floating-point
// samples it is read into (TIFF's 24-bit ones are widened to 32), or fit
// the integer ones.
void CheckBitsPerSample(const std::string& path, const oiio::ImageSpec& spec) {
  const oiio::ParamValue* said = spec.find_attribute("oiio:BitsPerSample");
  const int bits = said ? said->get_int() : 0;
  // The Netpbm reader says 0: the depth is its samples'.
  if (!said || (bits == 0 && !spec.format.is_floating_point())) return;
  const int held = int(spec.format.size()) * 8;
  const bool fits = spec.format.is_floating_point() ? bits == held || (bits == 24 && held == 32)
                                                    : bits >= 1 && bits <= held;
  if (!fits)
    throw RunError(path + ": corrupt or unsupported image: a bit depth of " + std::to_string(bits));
}

// Some of OpenImageIO's readers allocate what their headers claim as they
// open a file, before the tool sees the frame's size: the GIF reader its
// whole canvas, the DPX and Cineon readers the user data the header counts
// (up to 4 GB), and the DPX reader a row of the frame.  A file of a few
// bytes takes gigabytes so.  Those headers, known by their magic numbers,
// are checked first (CheckImageHeader).
struct FileStart {
  unsigned char bytes[780] = {};  // a DPX header's up to its frame size
  size_t size = 0;                // of those read
  int64_t fileSize = 0;           // of the whole file
};

FileStart ReadFileStart(const std::string& path) {
  FileStart start;
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  start.fileSize = in ? int64_t(in.tellg()) : 0;
  in.seekg(0);
  in.read(reinterpret_cast<char*>(start.bytes), sizeof start.bytes);
  start.size = size_t(std::max<std::streamsize>(in.gcount(), 0));
  return start;
}

// giflib takes any file that starts "GIF"; its logical screen follows.
void CheckGifScreen(const std::string& path, const FileStart& start, int64_t maxPixels) {
  const unsigned char* b = start.bytes;
  CheckFrameSize(path, std::max(1, b[6] | b[7] << 8), std::max(1, b[8] | b[9] << 8), maxPixels);
}

// DPX and Cineon, big- or little-endian.
void CheckFilmHeader(const std::string& path, const FileStart& start, bool dpx, int64_t maxPixels) {
  const unsigned char* b = start.bytes;
  const bool big = b[0] == 'S' || b[0] == 0x80;
  const auto field = [&](size_t at) {
    uint32_t v = 0;
    for (size_t i = 0; i < 4; ++i) v |= uint32_t(b[at + i]) << (big ? 24 - 8 * i : 8 * i);
    return int64_t(v);
  };
  const auto corrupt = [&](const std::string& why) {
    return RunError(path + ": corrupt or truncated image (" + why + ")");
  };
  if (start.size < (dpx ? sizeof start.bytes : 20)) throw corrupt("its header is cut short");
  const int64_t userBytes = field(dpx ? 32 : 16);
  if (userBytes != 0xFFFFFFFF && userBytes > start.fileSize)
    throw corrupt("its header counts " + std::to_string(userBytes) +
                  " bytes of user data in a file of " + std::to_string(start.fileSize));
  // Pixels a line and lines; neither alone may pass the limit.
  if (dpx)
    CheckFrameSize(path, std::clamp<int64_t>(field(772), 1, int64_t(1) << 31),
                   std::clamp<int64_t>(field(776), 1, int64_t(1) << 31), maxPixels);
}

}  // namespace

void CheckImageHeader(const std::string& path, int64_t maxPixels) {
  const FileStart start = ReadFileStart(path);
  const auto starts = [&](const char* magic, size_t n) {
    return start.size >= n && std::memcmp(start.bytes, magic, n) == 0;
  };
  if (starts("GIF", 3) && start.size >= 10) CheckGifScreen(path, start, maxPixels);
  if (starts("SDPX", 4) || starts("XPDS", 4)) CheckFilmHeader(path, start, true, maxPixels);
  if (starts("\x80\x2a\x5f\xd7", 4) || starts("\xd7\x5f\x2a\x80", 4))
    CheckFilmHeader(path, start, false, maxPixels);
}

namespace {

std::unique_ptr<oiio::ImageInput> OpenInput(const std::string& path, int64_t maxPixels) {
  CheckInputFile(path);
  CheckImageHeader(path, maxPixels);
  const oiio::ImageSpec config = ReadConfig();
  std::unique_ptr<oiio::ImageInput> in =
      InLibrary(path, [&] { return oiio::ImageInput::open(path, &config); });
  if (!in) throw RunError(path + ": " + OiioError("not an image this tool can read"));
  const oiio::ImageSpec& spec = in->spec();
  if (spec.width <= 0 || spec.height <= 0 || spec.nchannels <= 0)
    throw RunError(path + ": the image has no pixels");
  // A volume would be read whole, every slice into a buffer sized for one.
  if (spec.depth > 1)
    throw RunError(path + ": a volume of " + std::to_string(spec.depth) +
                   " slices; the tool reads flat images");
  CheckFrameSize(path, spec.width, spec.height, maxPixels);
  CheckBitsPerSample(path, spec);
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

// How many subimages (pages, parts, frames) `in` holds beyond the one read,
// counted up to kCounted; `in` is left at the first.
constexpr int kCounted = 100;
int FurtherSubimages(const std::string& path, oiio::ImageInput& in) {
  int further = 0;
  InLibrary(path, [&] {
    while (further < kCounted && in.seek_subimage(further + 1, 0)) ++further;
    return in.seek_subimage(0, 0);
  });
  (void)in.geterror();  // the failed seek past the last
  return further;
}

// What the tool cannot keep of a file of `spec` (open in `in`), one line
// each: subimages beyond the first, channels other than colour and alpha,
// and floating-point colour, which the module takes as 16-bit integers.
std::vector<std::string> LossNotes(const std::string& path, oiio::ImageInput& in) {
  const oiio::ImageSpec spec = in.spec();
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
  if (spec.format.is_floating_point())
    notes.push_back(path +
                    ": its floating-point colour is clamped to 0..1 and rounded to 16 bits "
                    "for the module");
  if (const int further = FurtherSubimages(path, in))
    notes.push_back(path + ": only its first image is read, not the " +
                    (further < kCounted ? "" : "at least ") + std::to_string(further) +
                    " further one" + (further > 1 ? "s" : "") + " (pages, parts or frames)");
  return notes;
}

// Converts a frame of `channels` samples a pixel from type `from` to type
// `to` as the library converts what it reads and writes.
void ConvertFrame(int width, int height, int channels, oiio::TypeDesc from, const void* in,
                  oiio::TypeDesc to, void* out) {
  oiio::convert_image(channels, width, height, 1, in, from, oiio::AutoStride, oiio::AutoStride,
                      oiio::AutoStride, out, to, oiio::AutoStride, oiio::AutoStride,
                      oiio::AutoStride);
}

// The extras of a file of `spec` before its alpha: its metadata.
std::shared_ptr<FileExtras> MetadataOf(const oiio::ImageSpec& spec) {
  auto extras = std::make_shared<FileExtras>();
  extras->metadata = CarriedMetadata(spec);
  return extras;
}

class ImageFileReader final : public FrameReader {
 public:
  ImageFileReader(const std::string& shownPath, MediaKind kind, std::vector<std::string> frames,
                  int64_t firstNumber, const ReadOptions& options)
      : frames_(std::move(frames)),
        maxPixels_(options.maxPixels),
        forImageOutput_(options.forImageOutput) {
    auto first = OpenInput(frames_.front(), maxPixels_);
    const oiio::ImageSpec spec = first->spec();
    info_.kind = kind;
    info_.path = shownPath;
    info_.width = spec.width;
    info_.height = spec.height;
    info_.frameCount = int32_t(frames_.size());
    info_.rate = options.fps;
    info_.fileBits = FileBitsOf(spec);
    info_.floatSamples = spec.format.is_floating_point();
    info_.alpha = LayoutOf(spec).alpha >= 0;
    info_.grey = LayoutOf(spec).grey;
    info_.hostBits = HostBitsFor(options.depth, info_.fileBits);
    info_.firstNumber = firstNumber;
    info_.notes = LossNotes(shownPath, *first);
    info_.extras = MetadataOf(spec);
    // Alpha wider than 8 bits does not survive the host's 16-bit range
    // (32769 levels) as it was; its file samples are kept for the writer.
    keepAlpha_ = forImageOutput_ && info_.alpha && info_.hostBits == 16 && ReadsWide(spec);
    shape_ = FrameShape(spec);
    // A frame is read into samples of its own before its conversion.
    const uint64_t sampleBytes = spec.format.is_floating_point() ? 4 : ReadsWide(spec) ? 2 : 1;
    info_.decodedBytes = uint64_t(spec.width) * uint64_t(spec.height) *
                         uint64_t(LayoutOf(spec).channels) * sampleBytes;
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
    frame->extras.reset();
    if (next_ >= frames_.size()) return false;
    frame->image = hostkit::RgbaImage::Make(info_.width, info_.height, info_.hostBits);
    frame->extras = ReadFrame(frames_[next_++], HostPixels::Of(frame->image));
    ++decoded_;
    return true;
  }

  // Reading the file is left to the conversion, so that several files are
  // read at once.
  bool NextPending(std::unique_ptr<DecodedFrame>* frame, PacketList* audio) override {
    audio->clear();
    if (next_ >= frames_.size()) return false;
    *frame = std::make_unique<PendingFile>(*this, frames_[next_++]);
    ++decoded_;
    return true;
  }

 private:
  // A frame's file, read when it is converted.
  class PendingFile final : public DecodedFrame {
   public:
    PendingFile(const ImageFileReader& reader, std::string path)
        : reader_(reader), path_(std::move(path)) {}
    void ConvertInto(const HostPixels& out) override { extras_ = reader_.ReadFrame(path_, out); }
    std::shared_ptr<const FileExtras> Extras() const override { return extras_; }

   private:
    const ImageFileReader& reader_;             // outlives its frames
    std::string path_;                          // the frame's file
    std::shared_ptr<const FileExtras> extras_;  // what it held beside the pixels, once read
  };

  // Reads the frame at `path` into `out`; for an image output, what the
  // file holds beside the pixels.  Runs on any thread.
  std::shared_ptr<FileExtras> ReadFrame(const std::string& path, const HostPixels& out) const {
    auto in = OpenInput(path, maxPixels_);
    const oiio::ImageSpec spec = in->spec();
    CheckShape(path, spec);
    // Each file's own metadata, for the output file of its frame.
    std::shared_ptr<FileExtras> extras = forImageOutput_ ? MetadataOf(spec) : nullptr;
    if (std::string(in->format_name()) == "pnm" && ReadsWide(spec))
      ReadNetpbm16(path, spec, out);
    else if (ReadsWide(spec))
      ReadInto<uint16_t>(*in, path, oiio::TypeDesc::UINT16, out,
                         keepAlpha_ ? extras.get() : nullptr);
    else
      ReadInto<uint8_t>(*in, path, oiio::TypeDesc::UINT8, out, nullptr);
    return extras;
  }

  void CheckShape(const std::string& path, const oiio::ImageSpec& spec) const {
    const std::string shape = FrameShape(spec);
    if (shape != shape_)
      throw RunError(path + ": is " + shape + "; the sequence's first frame " + shape_);
  }

  // The frame's samples, converted into `image`; with `keptAlpha`, the
  // file's alpha as well, as it is stored (floating point) or as read at 16
  // bits.  A floating-point file whose alpha is kept is read as it is and
  // converted to 16 bits here, by the same conversion as the library's.
  template <typename Sample>
  void ReadInto(oiio::ImageInput& in, const std::string& path, oiio::TypeDesc type,
                const HostPixels& image, FileExtras* keptAlpha) const {
    const oiio::ImageSpec& spec = in.spec();
    const ChannelLayout layout = LayoutOf(spec);
    const size_t count = size_t(spec.width) * size_t(spec.height) * size_t(layout.channels);
    std::vector<Sample> samples(count);
    std::vector<float> stored;
    if (std::is_same_v<Sample, uint16_t> && keptAlpha && spec.format.is_floating_point())
      stored.resize(count);
    const bool ok = InLibrary(path, [&] {
      return stored.empty()
                 ? ReadSamples(in, type, layout.channels, samples.data())
                 : ReadSamples(in, oiio::TypeDesc::FLOAT, layout.channels, stored.data());
    });
    // Readers patch over damage and still report success: libjpeg fills a
    // cut file with grey and only warns, a TIFF strip that fails stays
    // black.  What they could not decode shows in their error text, so any
    // text at all refuses the frame.
    const std::string errors = in.geterror();
    if (!ok || !errors.empty())
      throw RunError(path + ": corrupt or truncated image" +
                     (errors.empty() ? "" : " (" + ReaderReason(errors, path) + ")"));
    if constexpr (std::is_same_v<Sample, uint16_t>) {
      if (keptAlpha && !stored.empty()) {
        keptAlpha->alphaFloat = AlphaOf(stored.data(), layout);
        Convert(layout.channels, oiio::TypeDesc::FLOAT, stored.data(), type, samples.data());
      } else if (keptAlpha) {
        keptAlpha->alpha16 = AlphaOf(samples.data(), layout);
      }
    }
    FileToHost(samples.data(), layout, image);
  }

  // A frame of `channels` samples a pixel from type `from` to type `to`,
  // with the library's own conversion.
  void Convert(int channels, oiio::TypeDesc from, const void* in, oiio::TypeDesc to,
               void* out) const {
    ConvertFrame(info_.width, info_.height, channels, from, in, to, out);
  }

  // The alpha samples of interleaved `samples`, one a pixel.
  template <typename Sample>
  std::vector<Sample> AlphaOf(const Sample* samples, const ChannelLayout& layout) const {
    std::vector<Sample> alpha(size_t(info_.width) * size_t(info_.height));
    for (size_t i = 0; i < alpha.size(); ++i)
      alpha[i] = samples[i * size_t(layout.channels) + size_t(layout.alpha)];
    return alpha;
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
  bool forImageOutput_;              // frames carry their metadata (SourceFrame::extras)
  bool keepAlpha_ = false;           // and their alpha as the file holds it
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

// A trial of how a writer takes a spec, and what its file holds.
struct Trial {
  std::optional<oiio::ImageSpec> kept;  // the file read back; none when it failed
  bool written = false;                 // the writer reported success
  std::string error;                    // why it failed
};

// Writes a trial image of `spec` (its channels, samples and metadata, a few
// pixels wide) as the real frames are written, `proxied` or by name, into a
// file in memory, and reads it back.
Trial TrialWrite(const std::string& format, oiio::ImageSpec spec, bool proxied) {
  Trial trial;
  spec.width = spec.full_width = std::min(spec.width, 8);
  spec.height = spec.full_height = std::min(spec.height, 8);
  // 16-bit Netpbm files are the tool's own (WriteNetpbm16): they keep the
  // samples, grey or RGB, and nothing else.  OpenImageIO's writer, which
  // the tool does not use for them, reads past the samples it is given.
  if (format == "pnm" && spec.format == oiio::TypeDesc::UINT16) {
    const int channels = spec.alpha_channel >= 0 ? spec.nchannels - 1 : spec.nchannels;
    trial.kept = oiio::ImageSpec(spec.width, spec.height, channels, spec.format);
    trial.written = true;
    return trial;
  }
  OutputFile file(FileDescriptor(memfd_create("autocolor-trial", MFD_CLOEXEC)), "trial");
  std::vector<unsigned char> zeros(spec.image_bytes());
  LibraryNoiseMuted muted;
  std::unique_ptr<oiio::ImageOutput> out = oiio::ImageOutput::create(format);
  ProxyToFile proxy(file);
  if (out && proxied && out->supports("ioproxy")) out->set_ioproxy(&proxy);
  // Some writers (WebP) fail when closed after a failed open.
  const bool opened = out && out->open(file.OpenName(), spec);
  bool ok = opened && out->write_image(spec.format, zeros.data());
  ok = opened && out->close() && ok && !file.failed();
  if (ok && format == "png") {
    try {
      AddPngExif(spec, file);
    } catch (const RunError&) {
      ok = false;
    }
  }
  trial.written = ok && !file.failed();
  std::unique_ptr<oiio::ImageInput> in = ok ? oiio::ImageInput::create(format) : nullptr;
  oiio::ImageSpec kept;
  if (in && in->open(file.OpenName(), kept)) trial.kept = kept;
  if (!trial.kept)
    trial.error = FirstLine(out && out->has_error() ? out->geterror() : oiio::geterror());
  oiio::geterror();
  return trial;
}

// Whether the writer of `format` stores grey, one channel, or with `alpha`
// grey and alpha.  Other writers are never given grey, not even on trial:
// OpenImageIO's WebP writer refuses it and then crashes when it is
// destroyed, and its DPX writer aborts the program on grey and alpha.
bool StoresGrey(const std::string& format, bool alpha) {
  static const char* const kGrey[] = {"jpeg", "pnm", "dpx", "bmp", "jpeg2000"};
  static const char* const kGreyAndAlpha[] = {"png", "tiff", "openexr", "targa", "fits", "sgi"};
  const auto in = [&](const auto& list) {
    return std::any_of(std::begin(list), std::end(list),
                       [&](const char* f) { return format == f; });
  };
  return in(kGreyAndAlpha) || (!alpha && in(kGrey));
}

// "16-bit", "floating-point": samples of a file of `spec` in a note.
std::string SampleWords(const oiio::ImageSpec& spec) {
  return spec.format.is_floating_point() ? "floating-point"
                                         : std::to_string(FileBitsOf(spec)) + "-bit";
}

class ImageFileWriter final : public FrameWriter {
 public:
  ImageFileWriter(const std::string& path, MediaKind kind, const ClipInfo& source,
                  const WriteOptions& options)
      : source_(source),
        codec_(options.encode.codec),
        quality_(options.encode.quality),
        pngCompression_(options.pngCompression),
        output_(path, FramePaths(path, kind, source, options), options.overwrite) {
    std::unique_ptr<oiio::ImageOutput> out = oiio::ImageOutput::create(path);
    format_ = out->format_name();
    alphaStored_ = out->supports("alpha");
    if (quality_ && codec_.empty() && format_ != "jpeg" && format_ != "webp")
      throw UsageError("--quality applies to JPEG and WebP stills, and to a still's --codec; " +
                       path + " is " + format_);
    if (!codec_.empty()) CheckCodec();
    PlanTheFirstFrame();
  }

  // The whole file, written beside the others being written at once: every
  // frame has a file of its own.
  std::unique_ptr<PreparedFrame> Prepare(int64_t position, const HostPixels& image,
                                         const FileExtras* extras) override {
    WriteFile(output_.Open(size_t(position)), image, extras);
    return std::make_unique<PreparedFrame>();
  }

  void WritePrepared(std::unique_ptr<PreparedFrame>, PacketList) override {}

  void Finish(PacketList) override { output_.Commit(); }

  // Prepare writes the whole file from the frame in the file's samples.
  WriterFootprint Footprint() const override {
    const uint64_t samples = uint64_t(source_.width) * uint64_t(source_.height) * 4u;
    WriterFootprint f;
    f.preparing = samples * uint64_t(source_.hostBits / 8);
    return f;
  }

 private:
  void WriteFile(OutputFile& file, const HostPixels& image, const FileExtras* extras) {
    auto out = oiio::ImageOutput::create(file.finalPath());
    if (!out) throw RunError(file.finalPath() + ": " + OiioError("cannot be written"));
    const ChannelLayout layout = LayoutFor(image, file.finalPath());
    if (format_ == "pnm" && image.bits == 16) {
      WriteNetpbm16(file, image, layout);
      file.Close();
      return;
    }
    static const oiio::ParamValueList kNone;
    const oiio::ParamValueList& metadata = extras ? extras->metadata : kNone;
    // Only what the trial file kept: some writers print a line of their own
    // for each attribute they cannot store.
    const WritePlan& plan = PlanFor(layout, metadata);
    oiio::ImageSpec spec = BaseSpec(layout, image.width, image.height, image.bits);
    AddMetadata(metadata, plan.kept ? &*plan.kept : nullptr, &spec);
    // The writer gets the open temporary: through the proxy, or where a
    // format's writer takes none (or botches its file through one), by its
    // /proc name, and then it is read back, since those writes pass by the
    // file's checks.
    ProxyToFile proxy(file);
    const bool proxied = !plan.byName && out->supports("ioproxy") && out->set_ioproxy(&proxy);
    // Some writers (WebP) fail when closed after a failed open.
    const bool opened = out->open(file.OpenName(), spec);
    bool ok = opened && WriteSamples(*out, image, layout, extras);
    ok = opened && out->close() && ok;
    const std::string error = ok ? "" : FirstLine(out->geterror());
    out.reset();
    // A failed write is the cause of whatever the library said after it.
    if (file.failed()) throw file.Failure();
    if (!ok) throw RunError(file.finalPath() + ": cannot be written (" + error + ")");
    if (format_ == "png") AddPngExif(spec, file);
    CheckComplete(file, format_, image, proxied);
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
    if (!oiio::ImageOutput::create(path)) {
      (void)oiio::geterror();
      const std::string ext = LowerExtension(path);
      throw UsageError(path + ": " +
                       (ext.empty() ? "no extension to tell its format by"
                                    : "." + ext + " is not a format this tool writes") +
                       "; name it .png, .tif, .jpg, .exr... for an image, or .mkv, .mp4, .mov, "
                       ".webm, .avi for a video");
    }
    if (!pattern) return {path};
    // Frames keep the numbers of an input sequence; others count from
    // --start, else 0.
    const int64_t firstNumber = source.firstNumber + options.frames.first;
    std::vector<std::string> paths;
    for (int32_t i = 0; i < count; ++i) paths.push_back(pattern->Format(firstNumber + i));
    return paths;
  }

  // A still's --codec is its format's compression (TIFF's lzw or zip,
  // OpenEXR's piz or dwaa...).  Writers take a name they do not know
  // without a word and use their own, so a trial file must report the one
  // asked for.
  void CheckCodec() const {
    const ChannelLayout layout = ChannelLayout::Rgb(false);
    const Trial trial = TrialWrite(
        format_, BaseSpec(layout, source_.width, source_.height, source_.hostBits), true);
    const std::string used =
        trial.kept ? std::string(trial.kept->get_string_attribute("compression")) : "";
    const auto name = [](std::string s) {
      s = s.substr(0, s.find(':'));
      std::transform(s.begin(), s.end(), s.begin(),
                     [](unsigned char c) { return char(std::tolower(c)); });
      return s;
    };
    if (!trial.kept)
      throw UsageError("--codec " + codec_ + ": the " + format_ + " writer refuses it (" +
                       trial.error + ")");
    if (name(used) != name(codec_))
      throw UsageError("--codec " + codec_ + ": the " + format_ + " writer does not take it" +
                       (used.empty() ? "" : " (it wrote " + used + ")"));
  }

  // Plans the frames as the first file describes them, so that what the
  // output cannot keep is told before anything is rendered: alpha, grey,
  // the depth of the samples, and metadata.
  void PlanTheFirstFrame() {
    const std::string& input = source_.path;
    if (source_.alpha && !alphaStored_)
      Note(input + ": its alpha is not kept: the " + format_ + " writer stores none");
    static const oiio::ParamValueList kNone;
    const oiio::ParamValueList& metadata = source_.extras ? source_.extras->metadata : kNone;
    const bool alpha = source_.alpha && alphaStored_;
    ChannelLayout layout = ChannelLayout::Rgb(alpha);
    // Floating point goes back as floating point; a format without it
    // (PNG) would narrow it to 8 bits, so it gets the 16 bits of the frames.
    if (source_.floatSamples) {
      const Trial trial = TrialWrite(
          format_, BaseSpec(layout, source_.width, source_.height, source_.hostBits), true);
      floatStored_ = !trial.kept || trial.kept->format.is_floating_point();
    }
    if (source_.grey && StoresGrey(format_, alpha)) {
      const ChannelLayout grey{alpha ? 2 : 1, alpha ? 1 : -1, true};
      const WritePlan& plan = PlanFor(grey, metadata);
      greyStored_ = plan.kept && plan.kept->nchannels == grey.channels;
      if (greyStored_) layout = grey;
    }
    if (source_.grey && !greyStored_)
      Note(input + ": its grey is written as RGB: the " + format_ + " writer stores no grey" +
           (alpha ? " with alpha" : ""));
    const WritePlan& plan = PlanFor(layout, metadata);
    if (!plan.kept) return;
    const oiio::ImageSpec& kept = *plan.kept;
    // Integers for floating point, or fewer bits than the frames have (not
    // what --depth 8 asked for).
    const bool wide = source_.hostBits == 16;
    if (source_.floatSamples && wide && !kept.format.is_floating_point())
      Note(input + ": its floating-point samples are written as " + SampleWords(kept) +
           " integers: the " + format_ + " writer stores no floating point");
    else if (!source_.floatSamples &&
             FileBitsOf(kept) < std::min(source_.fileBits, source_.hostBits))
      Note(input + ": its " + std::to_string(source_.fileBits) + "-bit samples are written as " +
           SampleWords(kept) + ": the " + format_ + " writer stores no more");
    if (alpha && source_.floatSamples && !kept.format.is_floating_point())
      Note(input +
           ": its floating-point alpha is written clamped to 0..1 and rounded to 16 bits, as "
           "colour is");
  }

  // How frames of one channel layout and one set of metadata are written,
  // learnt from trial writes.
  struct WritePlan {
    std::optional<oiio::ImageSpec> kept;  // the trial file read back; none when no trial
                                          // worked, and then frames are written with
                                          // everything, for the writer to say why it fails
    bool byName = false;                  // written by name: through the proxy the writer
                                          // leaves a file that does not read back
  };

  // The plan for frames of `layout` with `metadata`, made once for each
  // layout and set of attribute names, its notes told when it is made.
  // Frames are written several at once: one thread makes a plan, the others
  // wait for it.
  const WritePlan& PlanFor(const ChannelLayout& layout, const oiio::ParamValueList& metadata) {
    std::lock_guard<std::mutex> lock(plansMutex_);
    std::string key = std::to_string(layout.channels);
    for (const oiio::ParamValue& p : metadata) key += "," + p.name().string();
    auto found = plans_.find(key);
    if (found != plans_.end()) return found->second;
    std::vector<std::string> notes;
    WritePlan plan = MakePlan(layout, metadata, &notes);
    for (const std::string& note : notes) Note(note);
    return plans_.emplace(key, std::move(plan)).first->second;
  }

  // Trial writes with `metadata`.  A writer may refuse a profile (libpng
  // one whose colour space is not the image's) or the metadata as a whole;
  // the trial is then made again without it, and `notes` say so.
  WritePlan MakePlan(const ChannelLayout& layout, const oiio::ParamValueList& metadata,
                     std::vector<std::string>* notes) const {
    const std::string& input = source_.path;
    const oiio::ImageSpec base = BaseSpec(layout, source_.width, source_.height, source_.hostBits);
    WritePlan plan;
    // A trial as the frames are written, and by name when the proxy's file
    // did not read back.
    const auto attempt = [&](const oiio::ParamValueList& sent) {
      oiio::ImageSpec spec = base;
      AddMetadata(sent, nullptr, &spec);
      Trial trial = TrialWrite(format_, spec, true);
      if (!trial.kept && trial.written) {
        Trial byName = TrialWrite(format_, spec, false);
        plan.byName = bool(byName.kept);
        if (byName.kept) return byName;
      }
      return trial;
    };
    oiio::ParamValueList sent = metadata;
    Trial trial = attempt(sent);
    const std::string refusal = trial.error;
    if (!trial.kept && sent.find("ICCProfile") != sent.cend()) {
      sent = Without(sent, "ICCProfile");
      trial = attempt(sent);
      if (trial.kept)
        notes->push_back(input + ": its ICC profile is not kept: the " + format_ +
                         " writer refuses it (" + refusal + ")");
    }
    if (!trial.kept && !sent.empty()) {
      sent.clear();
      trial = attempt(sent);
      if (trial.kept)
        notes->push_back(input + ": its metadata is not kept: the " + format_ +
                         " writer refuses it (" + refusal + ")");
    }
    plan.kept = std::move(trial.kept);
    if (plan.kept)
      for (std::string& note : MetadataLossNotes(input, format_, sent, *plan.kept))
        notes->push_back(std::move(note));
    return plan;
  }

  // The channels a frame is written with: grey while the source was grey,
  // its format stores grey and the frame is still grey, else RGB; alpha
  // where the source has it and the format stores it.
  ChannelLayout LayoutFor(const HostPixels& image, const std::string& finalPath) const {
    const bool alpha = source_.alpha && alphaStored_;
    if (!greyStored_) return ChannelLayout::Rgb(alpha);
    if (IsGrey(image)) return {alpha ? 2 : 1, alpha ? 1 : -1, true};
    Note(finalPath + ": the corrected frame is not grey, so it is written as RGB");
    return ChannelLayout::Rgb(alpha);
  }

  // The spec a frame of `layout` is written with, before its metadata.
  oiio::ImageSpec BaseSpec(const ChannelLayout& layout, int width, int height, int bits) const {
    oiio::ImageSpec spec(width, height, layout.channels, RequestedType(bits));
    if (layout.grey) {
      spec.channelnames = {"Y", "A"};
      spec.channelnames.resize(size_t(layout.channels));
    }
    spec.alpha_channel = layout.alpha;
    spec.attribute("oiio:UnassociatedAlpha", 1);
    // Some writers (Netpbm) take their depth from this attribute alone.  10-
    // and 12-bit sources go back to their depth where the format keeps it.
    const bool narrowInts = bits == 16 && !source_.floatSamples && source_.fileBits > 8 &&
                            source_.fileBits < 16 && (format_ == "dpx" || format_ == "tiff");
    if (!spec.format.is_floating_point())
      spec.attribute("oiio:BitsPerSample", narrowInts ? source_.fileBits : bits);
    if (format_ == "png") spec.attribute("png:compressionLevel", pngCompression_);
    // --codec and --quality: "zip", "jpeg:80", a format's own name with the
    // quality of JPEG and WebP files.
    const std::string compression = codec_.empty() && quality_ ? format_ : codec_;
    if (!compression.empty())
      spec.attribute("compression",
                     compression + (quality_ ? ":" + std::to_string(*quality_) : std::string()));
    return spec;
  }

  oiio::TypeDesc RequestedType(int bits) const {
    if (source_.floatSamples && floatStored_ && bits == 16)
      return source_.fileBits == 16 ? oiio::TypeDesc::HALF : oiio::TypeDesc::FLOAT;
    return bits == 16 ? oiio::TypeDesc::UINT16 : oiio::TypeDesc::UINT8;
  }

  // OpenImageIO's Netpbm writer stores 16-bit samples wrongly, so 16-bit
  // PGM and PPM files are written here: P5 or P6, maximum 65535,
  // big-endian samples.
  static void WriteNetpbm16(OutputFile& file, const HostPixels& image,
                            const ChannelLayout& layout) {
    const ChannelLayout noAlpha{layout.grey ? 1 : 3, -1, layout.grey};
    std::vector<uint16_t> samples(size_t(image.width) * size_t(image.height) *
                                  size_t(noAlpha.channels));
    HostToFile(image, noAlpha, samples.data());
    std::string bytes = std::string(layout.grey ? "P5\n" : "P6\n") + std::to_string(image.width) +
                        " " + std::to_string(image.height) + "\n65535\n";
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

  // Writes the frame in the samples its file stores: 8-bit ones narrowed
  // with the tool's own rounding, else 16-bit ones for the library to
  // convert.  The source file's own alpha, where it was kept, replaces the
  // host's, and floating-point alpha goes into a floating-point file as it
  // was: the colour is then converted here, as the library would have.
  static bool WriteSamples(oiio::ImageOutput& out, const HostPixels& image,
                           const ChannelLayout& layout, const FileExtras* extras) {
    const oiio::TypeDesc stored = out.spec().format;
    if (stored == oiio::TypeDesc::UINT8) {
      std::vector<uint8_t> samples(size_t(image.width) * size_t(image.height) *
                                   size_t(layout.channels));
      HostToFile(image, layout, samples.data());
      return out.write_image(oiio::TypeDesc::UINT8, samples.data());
    }
    std::vector<uint16_t> samples(size_t(image.width) * size_t(image.height) *
                                  size_t(layout.channels));
    HostToFile(image, layout, samples.data());
    const bool keptAlpha = extras && layout.alpha >= 0;
    if (keptAlpha && !extras->alphaFloat.empty() && stored.is_floating_point())
      return WriteWithFloatAlpha(out, samples, layout, extras->alphaFloat);
    if (keptAlpha && !extras->alphaFloat.empty()) {
      std::vector<uint16_t> alpha(extras->alphaFloat.size());
      ConvertFrame(image.width, image.height, 1, oiio::TypeDesc::FLOAT, extras->alphaFloat.data(),
                   oiio::TypeDesc::UINT16, alpha.data());
      PutAlpha(alpha.data(), layout, &samples);
    } else if (keptAlpha && !extras->alpha16.empty()) {
      PutAlpha(extras->alpha16.data(), layout, &samples);
    }
    return out.write_image(oiio::TypeDesc::UINT16, samples.data());
  }

  // `alpha` (one sample a pixel) into the alpha channel of `samples`.
  static void PutAlpha(const uint16_t* alpha, const ChannelLayout& layout,
                       std::vector<uint16_t>* samples) {
    const size_t channels = size_t(layout.channels);
    for (size_t i = 0; i < samples->size() / channels; ++i)
      (*samples)[i * channels + size_t(layout.alpha)] = alpha[i];
  }

  // 16-bit colour `samples` converted to the file's floating point, and the
  // source's floating-point `alpha` beside it.
  static bool WriteWithFloatAlpha(oiio::ImageOutput& out, const std::vector<uint16_t>& samples,
                                  const ChannelLayout& layout, const std::vector<float>& alpha) {
    const oiio::ImageSpec& spec = out.spec();
    const oiio::TypeDesc stored = spec.format;
    const size_t size = stored.size();
    const size_t channels = size_t(layout.channels);
    std::vector<unsigned char> native(samples.size() * size);
    ConvertFrame(spec.width, spec.height, layout.channels, oiio::TypeDesc::UINT16, samples.data(),
                 stored, native.data());
    std::vector<unsigned char> storedAlpha(alpha.size() * size);
    ConvertFrame(spec.width, spec.height, 1, oiio::TypeDesc::FLOAT, alpha.data(), stored,
                 storedAlpha.data());
    for (size_t i = 0; i < alpha.size(); ++i)
      std::memcpy(&native[(i * channels + size_t(layout.alpha)) * size], &storedAlpha[i * size],
                  size);
    return out.write_image(stored, native.data());
  }

  ClipInfo source_;                         // the clip being written
  std::string codec_;                       // --codec: the format's compression, or empty
  std::optional<int> quality_;              // --quality of JPEG and WebP files, or of the codec
  int pngCompression_;                      // zlib level of PNG files
  Output output_;                           // one file per frame, in order
  std::string format_;                      // the writer's format name
  bool alphaStored_ = false;                // the format stores alpha
  bool greyStored_ = false;                 // the source is grey and the format stores grey
  bool floatStored_ = true;                 // the format stores floating point
  std::mutex plansMutex_;                   // guards plans_
  std::map<std::string, WritePlan> plans_;  // by channels and metadata names
};

}  // namespace

bool IsReadableImage(const std::string& path, std::string* problem) {
  const oiio::ImageSpec config = ReadConfig();
  std::unique_ptr<oiio::ImageInput> in;
  std::string errors;
  try {
    in = InLibrary(path, [&] { return oiio::ImageInput::open(path, &config); });
    errors = oiio::geterror();
  } catch (const ReaderThrew& e) {
    errors = e.reason();
  }
  const bool ok = in && std::string(in->format_name()) != "FFmpeg movie";
  // The library's complaint, unless it only knows no reader for the file.
  if (!ok && problem && errors.find("could not find a format reader") == std::string::npos)
    *problem = ReaderReason(errors, path);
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
