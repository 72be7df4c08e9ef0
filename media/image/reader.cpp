// Stills and image sequences read through OpenImageIO.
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

#include "media/image/image_files.h"
#include "media/image/image_metadata.h"
#include "media/image/oiio_support.h"
#include "media/image/sample_buffers.h"
#include "media/output/output_file.h"
#include "media/pixel_convert.h"
#include "media/sequence/sequence_pattern.h"

namespace autocolor::media {
namespace {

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

// Runs `call` into the image library, muted unless `muted` is false, with
// what it throws (but for the tool's own errors and memory) as ReaderThrew
// naming `path`.
template <typename Call>
auto InLibrary(const std::string& path, Call call, bool muted = true) -> decltype(call()) {
  std::optional<LibraryNoiseMuted> mute;
  if (muted) mute.emplace();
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
// (up to 4 GB), the DPX reader a row of the frame, and OpenEXR each
// attribute's value by the size its header gives (up to 2 GB).  A file of a
// few bytes takes gigabytes so.  Those headers, known by their magic numbers,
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

// OpenEXR: after the magic number and the version, each part's header is
// a list of attributes (name, type, a 4-byte little-endian size, the value)
// ended by an empty name; a multi-part file has headers until an empty one.
// No value may reach past the end of the file.
void CheckExrAttributes(const std::string& path, int64_t fileSize) {
  std::ifstream in(path, std::ios::binary);
  unsigned char start[8] = {};
  in.read(reinterpret_cast<char*>(start), sizeof start);
  const bool multiPart = (start[5] & 0x10) != 0;
  const auto corrupt = [&](const std::string& why) {
    return RunError(path + ": corrupt or truncated image (" + why + ")");
  };
  // A name or a type: up to 255 bytes and its terminating null.
  const auto text = [&] {
    std::string t;
    for (char c; in.get(c) && c != '\0'; t += c)
      if (t.size() == 255) throw corrupt("a name in its header runs past 255 bytes");
    return t;
  };
  for (bool firstOfPart = true; in;) {
    const std::string name = text();
    if (name.empty()) {
      if (!multiPart || firstOfPart) return;  // the last header ended
      firstOfPart = true;
      continue;
    }
    firstOfPart = false;
    text();  // the type
    unsigned char b[4] = {};
    if (!in.read(reinterpret_cast<char*>(b), sizeof b)) return;  // OpenEXR says it is cut
    const int32_t size =
        int32_t(uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24);
    const int64_t at = int64_t(in.tellg());
    if (size < 0 || at + int64_t(size) > fileSize)
      throw corrupt("its attribute " + name + " claims " + std::to_string(size) +
                    " bytes in a file of " + std::to_string(fileSize));
    in.seekg(size, std::ios::cur);
  }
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
  if (starts("\x76\x2f\x31\x01", 4)) CheckExrAttributes(path, start.fileSize);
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

// The extras of the file at `path` of `spec` before its alpha: its
// metadata, and its blocks when `withBlocks` (for an image output).
std::shared_ptr<FileExtras> MetadataOf(const std::string& path, const oiio::ImageSpec& spec,
                                       bool withBlocks) {
  auto extras = std::make_shared<FileExtras>();
  extras->metadata = CarriedMetadata(spec);
  extras->subsampling = spec.get_string_attribute("jpeg:subsampling");
  if (withBlocks) extras->blocks = ReadMetadataBlocks(path);
  return extras;
}

class ImageFileReader final : public FrameReader {
 public:
  ImageFileReader(const std::string& shownPath, MediaKind kind, SequenceFiles files,
                  const ReadOptions& options)
      : frames_(std::move(files.paths)),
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
    info_.firstNumber = files.firstNumber;
    if (!files.gapNote.empty()) info_.notes.push_back(files.gapNote);
    for (std::string& note : LossNotes(shownPath, *first)) info_.notes.push_back(std::move(note));
    info_.extras = MetadataOf(frames_.front(), spec, forImageOutput_);
    // Alpha wider than 8 bits does not survive the host's 16-bit range
    // (32769 levels) as it was; its file samples are kept for the writer.
    keepAlpha_ = forImageOutput_ && info_.alpha && info_.hostBits == 16 && ReadsWide(spec);
    shape_ = FrameShape(spec);
    // A frame is read into samples of its own before its conversion.
    const uint64_t sampleBytes = spec.format.is_floating_point() ? 4 : ReadsWide(spec) ? 2 : 1;
    info_.decodedBytes = uint64_t(spec.width) * uint64_t(spec.height) *
                         uint64_t(LayoutOf(spec).channels) * sampleBytes;
    info_.againDecoderBytes = info_.decodedBytes;
    // Every frame's header now, so that a broken sequence fails before any
    // rendering starts.  A frame of another size or sample format would be
    // read, converted and written as if it were like the first.
    for (size_t i = 1; i < frames_.size(); ++i)
      CheckShape(frames_[i], OpenInput(frames_[i], maxPixels_)->spec());
  }

  void SkipTo(int32_t index) override {
    if (size_t(index) > next_) next_ = size_t(index);
  }

  // Every file is a frame of its own: another reader is a copy of this one
  // at the first frame.
  std::unique_ptr<FrameReader> ReadAgain() const override {
    return std::unique_ptr<FrameReader>(new ImageFileReader(*this));
  }

  void MoveTo(int32_t start) override { next_ = size_t(start); }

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
    std::shared_ptr<FileExtras> extras = forImageOutput_ ? MetadataOf(path, spec, true) : nullptr;
    if (std::string(in->format_name()) == "pnm" && ReadsWide(spec))
      ReadNetpbm16(path, spec, out);
    else
      // The file's samples at 16 bits when it is wider than 8 (its own alpha
      // kept where asked, which an 8-bit file never is), else at 8.
      hostkit::VisitDepth(ReadsWide(spec) ? 16 : 8, [&](auto sample) {
        using Sample = decltype(sample);
        ReadInto<Sample>(*in, path, oiio::BaseTypeFromC<Sample>::value, out,
                         keepAlpha_ ? extras.get() : nullptr);
      });
    return extras;
  }

  // A reader of the same files, at the first.
  ImageFileReader(const ImageFileReader& other)
      : frames_(other.frames_),
        maxPixels_(other.maxPixels_),
        forImageOutput_(other.forImageOutput_),
        keepAlpha_(other.keepAlpha_),
        shape_(other.shape_) {
    info_ = other.info_;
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
    SampleBuffers::Lease<Sample> samples(buffers_, count);
    std::vector<float> stored;
    if (std::is_same_v<Sample, uint16_t> && keptAlpha && spec.format.is_floating_point())
      stored.resize(count);
    // Muting stderr is the whole process's, so a muted read waits for every
    // other: only the reader that speaks for itself while it decodes
    // (libpng, of a damaged file) is muted, and the others decode side by
    // side (the frames of a sequence, a batch's stills).
    const bool speaks = std::string(in.format_name()) == "png";
    const bool ok = InLibrary(
        path,
        [&] {
          return stored.empty()
                     ? ReadSamples(in, type, layout.channels, samples.data())
                     : ReadSamples(in, oiio::TypeDesc::FLOAT, layout.channels, stored.data());
        },
        speaks);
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
  mutable SampleBuffers buffers_;    // the file samples of the frames being read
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
                                             SequenceFiles files, const ReadOptions& options) {
  return std::make_unique<ImageFileReader>(shownPath, kind, std::move(files), options);
}

}  // namespace autocolor::media
