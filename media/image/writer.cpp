// Stills and image sequences written through OpenImageIO.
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
// Where the source's EXIF, IPTC and XMP were read as blocks
// (metadata_blocks.h) and the format takes them, they go into the file
// after its writer, in place of the attributes the writer would have
// encoded from them.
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

#include "media/containers.h"
#include "media/image/image_files.h"
#include "media/image/image_metadata.h"
#include "media/image/metadata_blocks.h"
#include "media/image/oiio_support.h"
#include "media/image/sample_buffers.h"
#include "media/output/output_file.h"
#include "media/pixel_convert.h"
#include "media/sequence/sequence_pattern.h"

namespace autocolor::media {
namespace {

// The still formats whose quality --quality sets, as OpenImageIO names
// them, with the quality its writers use unless told.
struct LossyStill {
  const char* format;  // OpenImageIO's format name
  const char* name;    // as messages and --help name it
  int defaultQuality;  // 1-100
};
constexpr LossyStill kLossyStills[] = {{"jpeg", "JPEG", 98}, {"webp", "WebP", 100}};

bool IsLossyStill(const std::string& format) {
  for (const LossyStill& s : kLossyStills)
    if (format == s.format) return true;
  return false;
}

std::string LossyStillNames() {
  std::vector<std::string> names;
  for (const LossyStill& s : kLossyStills) names.push_back(s.name);
  return ListOf(names, "and");
}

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
  std::optional<oiio::ImageSpec> kept;               // the file read back; none when it failed
  std::shared_ptr<const MetadataBlocks> keptBlocks;  // its EXIF, IPTC and XMP read back
  bool written = false;                              // the writer reported success
  std::string error;                                 // why it failed
};

// What the tool writes into a file after its writer: a profile in a PNG
// chunk of its own (AddPngChunks), a PNG's EXIF, and the source's blocks.
struct Additions {
  const oiio::ParamValue* ownProfile = nullptr;  // PNG only
  const MetadataBlocks* blocks = nullptr;        // a format that takes them
};

// Adds `additions` to the file of `format` written from `spec` in `file`.
// Throws RunError.
void Add(const std::string& format, const oiio::ImageSpec& spec, const Additions& additions,
         OutputFile& file) {
  if (format == "png")
    AddPngChunks(spec, additions.ownProfile, additions.blocks, file);
  else if (additions.blocks)
    WriteMetadataBlocks(*additions.blocks, file);
}

// Writes a trial image of `spec` (its channels, samples and metadata, a few
// pixels wide) as the real frames are written, `proxied` or by name, with
// `additions`, into a file in memory, and reads it back.
Trial TrialWrite(const std::string& format, oiio::ImageSpec spec, bool proxied,
                 const Additions& additions = {}) {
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
  if (ok) {
    try {
      Add(format, spec, additions, file);
    } catch (const RunError&) {
      ok = false;
    }
  }
  trial.written = ok && !file.failed();
  std::unique_ptr<oiio::ImageInput> in = ok ? oiio::ImageInput::create(format) : nullptr;
  oiio::ImageSpec kept;
  if (in && in->open(file.OpenName(), kept)) trial.kept = kept;
  if (trial.kept && additions.blocks) {
    std::string bytes(size_t(file.OnDisk().size), '\0');
    bytes.resize(file.ReadAt(&bytes[0], bytes.size(), 0));
    trial.keptBlocks = ReadMetadataBlocks(bytes, format);
  }
  if (!trial.kept)
    trial.error = FirstLine(out && out->has_error() ? out->geterror() : oiio::geterror());
  oiio::geterror();
  return trial;
}

// Whether `kept` holds attribute `p` with the same value, byte for byte.
bool SameValue(const oiio::ParamValue& p, const oiio::ImageSpec& kept) {
  const oiio::ParamValue* found = kept.find_attribute(p.name());
  return found && found->type() == p.type() &&
         std::memcmp(found->data(), p.data(), p.type().size()) == 0;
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
    if (quality_ && codec_.empty() && !IsLossyStill(format_))
      throw UsageError("--quality applies to " + LossyStillNames() +
                       " stills, and to a still's --codec; " + path + " is " + format_);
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

  bool WritesInOrder() const override { return false; }

  void Finish(PacketList) override { output_.Commit(); }

  // Prepare writes the whole file from the frame in the file's samples; a
  // JPEG, TIFF or WebP file that takes the source's blocks is then held
  // three times over (read back, in Exiv2, rewritten), each at most its
  // samples uncompressed.
  WriterFootprint Footprint() const override {
    const uint64_t samples = uint64_t(source_.width) * uint64_t(source_.height) * 4u;
    WriterFootprint f;
    f.preparing = samples * uint64_t(source_.hostBits / 8);
    const bool rewritten = source_.extras && source_.extras->blocks &&
                           WritesMetadataBlocks(format_) && format_ != "png";
    if (rewritten) f.preparing += 3 * f.preparing;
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
    const MetadataBlocks* blocks = extras ? extras->blocks.get() : nullptr;
    const WritePlan& plan = PlanFor(layout, metadata, blocks);
    oiio::ImageSpec spec = BaseSpec(layout, image.width, image.height, image.bits);
    Additions additions;
    additions.ownProfile = plan.profileByTool ? &*metadata.find("ICCProfile") : nullptr;
    additions.blocks = plan.blocksWritten ? blocks : nullptr;
    AddMetadata(SentToWriter(metadata, additions), plan.kept ? &*plan.kept : nullptr, &spec);
    // A JPEG keeps the chroma subsampling of a JPEG input, as it keeps its
    // samples' depth: 4:2:2 and 4:4:4 are not made 4:2:0.
    if (format_ == "jpeg" && extras && !extras->subsampling.empty())
      spec.attribute("jpeg:subsampling", extras->subsampling);
    // The writer gets the open temporary: through the proxy, or where a
    // format's writer takes none (or botches its file through one), by its
    // /proc name, and then it is read back, since those writes pass by the
    // file's checks.
    ProxyToFile proxy(file);
    const bool proxied = !plan.byName && out->supports("ioproxy") && out->set_ioproxy(&proxy);
    // Some writers (WebP) fail when closed after a failed open.
    const bool opened = out->open(file.OpenName(), spec);
    bool ok = opened && WriteSamples(*out, image, layout, extras, buffers_);
    ok = opened && out->close() && ok;
    const std::string error = ok ? "" : FirstLine(out->geterror());
    out.reset();
    // A failed write is the cause of whatever the library said after it.
    if (file.failed()) throw file.Failure();
    if (!ok) throw RunError(file.finalPath() + ": cannot be written (" + error + ")");
    Add(format_, spec, additions, file);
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
    // A name no format is known by is told so first: it is no still either.
    if (!oiio::ImageOutput::create(path)) {
      (void)oiio::geterror();
      const std::string ext = LowerExtension(path);
      throw UsageError(path + ": " +
                       (ext.empty() ? "no extension to tell its format by"
                                    : "." + ext + " is not a format this tool writes") +
                       "; name it .png, .tif, .jpg, .exr... for an image, or " +
                       ExtensionList(nullptr, "or") + " for a video");
    }
    if (kind == MediaKind::kStill && count > 1)
      throw UsageError(path + ": a still image holds one frame and the clip has " +
                       std::to_string(count) + " (write a sequence such as out_%04d.png, or " +
                       ExtensionList(nullptr, "or") + " for a video)");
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
    const MetadataBlocks* blocks = source_.extras ? source_.extras->blocks.get() : nullptr;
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
      const WritePlan& plan = PlanFor(grey, metadata, blocks);
      greyStored_ = plan.kept && plan.kept->nchannels == grey.channels;
      if (greyStored_) layout = grey;
    }
    if (source_.grey && !greyStored_)
      Note(input + ": its grey is written as RGB: the " + format_ + " writer stores no grey" +
           (alpha ? " with alpha" : ""));
    const WritePlan& plan = PlanFor(layout, metadata, blocks);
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
    bool profileByTool = false;           // the profile goes in a PNG chunk of the tool's
                                          // own: libpng refuses to write it
    bool blocksWritten = false;           // the source's EXIF, IPTC and XMP go in as blocks
  };

  // The plan for frames of `layout` with `metadata`, made once for each
  // layout and set of attribute names, its notes told when it is made.
  // Frames are written several at once: one thread makes a plan, the others
  // wait for it.
  const WritePlan& PlanFor(const ChannelLayout& layout, const oiio::ParamValueList& metadata,
                           const MetadataBlocks* blocks) {
    std::lock_guard<std::mutex> lock(plansMutex_);
    std::string key = std::to_string(layout.channels) + (blocks ? "+blocks" : "");
    for (const oiio::ParamValue& p : metadata) key += "," + p.name().string();
    auto found = plans_.find(key);
    if (found != plans_.end()) return found->second;
    std::vector<std::string> notes;
    const bool takesBlocks = blocks && WritesMetadataBlocks(format_);
    WritePlan plan = MakePlan(layout, metadata, takesBlocks ? blocks : nullptr, &notes);
    // A file the blocks do not go into is written as if there were none.
    if (!plan.kept && takesBlocks) {
      notes.clear();
      plan = MakePlan(layout, metadata, nullptr, &notes);
    }
    if (blocks && !plan.blocksWritten)
      for (std::string& note : UnwrittenBlockNotes(source_.path, format_, *blocks, notes))
        notes.push_back(std::move(note));
    for (const std::string& note : notes) Note(note);
    return plans_.emplace(key, std::move(plan)).first->second;
  }

  // What of `metadata` goes to the writer: all of it, but for the
  // profile where the tool writes it and the groups that `additions`'
  // blocks carry whole.
  static oiio::ParamValueList SentToWriter(const oiio::ParamValueList& metadata,
                                           const Additions& additions) {
    if (!additions.ownProfile && !additions.blocks) return metadata;
    oiio::ParamValueList sent;
    for (const oiio::ParamValue& p : metadata)
      if (!(additions.ownProfile && p.name() == "ICCProfile") &&
          !(additions.blocks && InMetadataGroup(p.name().string())))
        sent.push_back(p);
    return sent;
  }

  // Trial writes with `metadata` and `blocks` (null: none).  A writer may
  // refuse a profile (libpng one whose colour space is not the image's) or
  // the metadata as a whole; the trial is then made again without it, and
  // `notes` say so.
  WritePlan MakePlan(const ChannelLayout& layout, const oiio::ParamValueList& metadata,
                     const MetadataBlocks* blocks, std::vector<std::string>* notes) const {
    const std::string& input = source_.path;
    const oiio::ImageSpec base = BaseSpec(layout, source_.width, source_.height, source_.hostBits);
    WritePlan plan;
    Additions additions;
    additions.blocks = blocks;
    // A trial as the frames are written, and by name when the proxy's file
    // did not read back.
    const auto attempt = [&](const oiio::ParamValueList& all) {
      oiio::ImageSpec spec = base;
      AddMetadata(SentToWriter(all, additions), nullptr, &spec);
      Trial trial = TrialWrite(format_, spec, true, additions);
      if (!trial.kept && trial.written) {
        Trial byName = TrialWrite(format_, spec, false, additions);
        plan.byName = bool(byName.kept);
        if (byName.kept) return byName;
      }
      return trial;
    };
    oiio::ParamValueList sent = metadata;
    Trial trial = attempt(sent);
    const std::string refusal = trial.error;
    const auto profile = metadata.find("ICCProfile");
    if (!trial.kept && profile != metadata.cend()) {
      // A profile libpng refuses to write may still be one readers take:
      // it is kept when the file read back holds it as it was.
      if (format_ == "png") {
        additions.ownProfile = &*profile;
        trial = attempt(sent);
        plan.profileByTool = trial.kept && SameValue(*profile, *trial.kept);
        if (!plan.profileByTool) additions.ownProfile = nullptr;
      }
      if (!plan.profileByTool) {
        sent = Without(sent, "ICCProfile");
        trial = attempt(sent);
        if (trial.kept)
          notes->push_back(input + ": its ICC profile is not kept: the " + format_ +
                           " writer refuses it (" + refusal + ")");
      }
    }
    if (!trial.kept && !sent.empty() && !blocks) {
      sent.clear();
      trial = attempt(sent);
      if (trial.kept)
        notes->push_back(input + ": its metadata is not kept: the " + format_ +
                         " writer refuses it (" + refusal + ")");
    }
    plan.kept = std::move(trial.kept);
    plan.blocksWritten = plan.kept && blocks;
    if (!plan.kept) return plan;
    // The orientation and resolution in the blocks' EXIF are kept there.
    oiio::ImageSpec kept = *plan.kept;
    if (trial.keptBlocks)
      for (const std::string& name : KindsHeld(*trial.keptBlocks))
        if (!kept.find_attribute(name)) kept.attribute(name, "");
    for (std::string& note : MetadataLossNotes(input, format_, SentToWriter(sent, additions), kept))
      notes->push_back(std::move(note));
    if (blocks)
      for (std::string& note : BlockLossNotes(input, format_, *blocks, trial.keptBlocks.get()))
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
                           const ChannelLayout& layout, const FileExtras* extras,
                           SampleBuffers& buffers) {
    return out.spec().format == oiio::TypeDesc::UINT8
               ? WriteSamplesOf<uint8_t>(out, image, layout, extras, buffers)
               : WriteSamplesOf<uint16_t>(out, image, layout, extras, buffers);
  }

  template <typename Sample>
  static bool WriteSamplesOf(oiio::ImageOutput& out, const HostPixels& image,
                             const ChannelLayout& layout, const FileExtras* extras,
                             SampleBuffers& buffers) {
    const size_t count = size_t(image.width) * size_t(image.height) * size_t(layout.channels);
    SampleBuffers::Lease<Sample> samples(buffers, count);
    HostToFile(image, layout, samples.data());
    if constexpr (std::is_same_v<Sample, uint16_t>) {
      const bool keptAlpha = extras && layout.alpha >= 0;
      const oiio::TypeDesc stored = out.spec().format;
      if (keptAlpha && !extras->alphaFloat.empty() && stored.is_floating_point())
        return WriteWithFloatAlpha(out, samples.data(), count, layout, extras->alphaFloat);
      if (keptAlpha && !extras->alphaFloat.empty()) {
        std::vector<uint16_t> alpha(extras->alphaFloat.size());
        ConvertFrame(image.width, image.height, 1, oiio::TypeDesc::FLOAT, extras->alphaFloat.data(),
                     oiio::TypeDesc::UINT16, alpha.data());
        PutAlpha(alpha.data(), layout, samples.data(), count);
      } else if (keptAlpha && !extras->alpha16.empty()) {
        PutAlpha(extras->alpha16.data(), layout, samples.data(), count);
      }
    }
    return out.write_image(oiio::BaseTypeFromC<Sample>::value, samples.data());
  }

  // `alpha` (one sample a pixel) into the alpha channel of the `count`
  // `samples`.
  static void PutAlpha(const uint16_t* alpha, const ChannelLayout& layout, uint16_t* samples,
                       size_t count) {
    const size_t channels = size_t(layout.channels);
    for (size_t i = 0; i < count / channels; ++i)
      samples[i * channels + size_t(layout.alpha)] = alpha[i];
  }

  // 16-bit colour `samples` converted to the file's floating point, and the
  // source's floating-point `alpha` beside it.
  static bool WriteWithFloatAlpha(oiio::ImageOutput& out, const uint16_t* samples, size_t count,
                                  const ChannelLayout& layout, const std::vector<float>& alpha) {
    const oiio::ImageSpec& spec = out.spec();
    const oiio::TypeDesc stored = spec.format;
    const size_t size = stored.size();
    const size_t channels = size_t(layout.channels);
    std::vector<unsigned char> native(count * size);
    ConvertFrame(spec.width, spec.height, layout.channels, oiio::TypeDesc::UINT16, samples, stored,
                 native.data());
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
  SampleBuffers buffers_;                   // the file samples of the frames being written
};

}  // namespace

std::string QualityHelp() {
  std::vector<std::string> defaults;
  for (const LossyStill& s : kLossyStills)
    defaults.push_back(std::string(s.name) + " " + std::to_string(s.defaultQuality));
  return "quality of " + LossyStillNames() +
         " outputs, 1 to 100 (default: " + ListOf(defaults, "and") + ")";
}

std::unique_ptr<FrameWriter> CreateImageWriter(const std::string& path, MediaKind kind,
                                               const ClipInfo& source,
                                               const WriteOptions& options) {
  return std::make_unique<ImageFileWriter>(path, kind, source, options);
}

std::vector<uint8_t> PngBytes(const hostkit::RgbaImage& image) {
  std::vector<uint8_t> rgb;
  rgb.reserve(size_t(image.width) * size_t(image.height) * 3);
  for (int32_t y = 0; y < image.height; ++y)
    for (int32_t x = 0; x < image.width; ++x)
      for (int c = 0; c < 3; ++c) rgb.push_back(uint8_t(image.Get(x, y, c)));
  std::vector<unsigned char> bytes;
  oiio::Filesystem::IOVecOutput proxy(bytes);
  const oiio::ImageSpec spec(image.width, image.height, 3, oiio::TypeDesc::UINT8);
  LibraryNoiseMuted muted;
  std::unique_ptr<oiio::ImageOutput> out = oiio::ImageOutput::create("png");
  const bool ok = out && out->set_ioproxy(&proxy) && out->open("memory.png", spec) &&
                  out->write_image(oiio::TypeDesc::UINT8, rgb.data()) && out->close();
  if (!ok)
    throw RunError("a picture cannot be encoded as PNG: " +
                   FirstLine(out && out->has_error() ? out->geterror() : oiio::geterror()));
  return bytes;
}

}  // namespace autocolor::media
