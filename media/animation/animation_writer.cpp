// Animated GIF and WebP outputs: a clip of several frames written as one
// animation, each frame shown for its own time.
//
// WebP goes through libwebp's animation encoder, lossless unless --quality
// asks for lossy frames, so that every frame holds the corrected pixels
// exactly at 8 bits, alpha too, each timed to the millisecond as the clip
// shows it.  GIF goes through OpenImageIO's writer, one subimage a frame: a
// GIF holds 256 colours a frame and times frames in hundredths of a second,
// each frame's delay set in its place once the writer is done; a note says
// what the colours lost.  Frames arrive in order and go to the encoder at
// once: what grows is the encoded file, a GIF's on the disk, a WebP's in
// libwebp until it puts the file together at the end, which is then written
// under an exclusive temporary name and renamed into place.
#include <OpenImageIO/imageio.h>
#include <webp/encode.h>
#include <webp/mux.h>

#include <cmath>
#include <cstdio>
#include <vector>

#include "media/animation/animated_images.h"
#include "media/image/image_metadata.h"
#include "media/image/oiio_support.h"
#include "media/output/output_file.h"
#include "media/pixel_convert.h"

namespace autocolor::media {
namespace {

namespace oiio = OIIO;

// A frame in 8-bit RGBA, as both formats take it.
struct RgbaFrame final : PreparedFrame {
  std::vector<uint8_t> samples;
};

// When frame `frame` of `clip` stops showing: where the next one starts,
// the last one's end as its file gives it, else its slot at the clip's rate.
double FrameEndSeconds(const ClipInfo& clip, int32_t frame) {
  const FrameTimes& t = clip.times;
  const size_t next = size_t(frame) + 1;
  if (t.base.den != 0 && next == t.starts.size() && t.end > t.starts.back())
    return double(t.end) * t.base.num / t.base.den;
  if (next < t.starts.size() || t.starts.empty()) return FrameSeconds(clip, frame + 1);
  return FrameSeconds(clip, frame) + 1.0 / clip.rate.PerSecond();
}

// What the two formats share: the frames converted, the times, the output.
class AnimationWriter : public FrameWriter {
 public:
  AnimationWriter(const std::string& path, const ClipInfo& source, const WriteOptions& options)
      : path_(path), source_(source), frames_(options.frames), output_(path, options.overwrite) {}

  // What the frames lose on their way in, one note a kind: the depth of
  // their samples, and whatever the source's files held beside their
  // pixels (a sequence's or a still's: its profile, EXIF, GPS position,
  // IPTC, XMP, maker notes...), which these animations are written without.
  void NoteLosses(const std::string& format) const {
    const std::string& input = source_.path;
    const std::string writer = "the animated " + format + " writer";
    if (source_.floatSamples)
      Note(input + ": its floating-point samples are written as 8-bit integers: " + writer +
           " stores no more");
    else if (std::min(source_.fileBits, source_.hostBits) > 8)
      Note(input + ": its " + std::to_string(source_.fileBits) + "-bit samples are written as " +
           "8-bit: " + writer + " stores no more");
    const FileExtras* extras = source_.extras.get();
    if (!extras) return;
    const MetadataBlocks* blocks = extras->blocks.get();
    oiio::ParamValueList metadata;
    for (const oiio::ParamValue& p : extras->metadata)
      if (!blocks || !InMetadataGroup(p.name().string())) metadata.push_back(p);
    const std::string named = "animated " + format;
    std::vector<std::string> notes = MetadataLossNotes(input, named, metadata, oiio::ImageSpec());
    if (blocks) {
      for (std::string& note : BlockLossNotes(input, named, *blocks, nullptr))
        notes.push_back(std::move(note));
      for (std::string& note : UnwrittenBlockNotes(input, named, *blocks, notes))
        notes.push_back(std::move(note));
    }
    for (const std::string& note : notes) Note(note);
  }

  std::unique_ptr<PreparedFrame> Prepare(int64_t, const HostPixels& image,
                                         const FileExtras*) override {
    auto frame = std::make_unique<RgbaFrame>();
    frame->samples.resize(size_t(image.width) * size_t(image.height) * 4);
    HostToFile(image, 4, frame->samples.data());
    return frame;
  }

  void WritePrepared(std::unique_ptr<PreparedFrame> prepared, PacketList) override {
    Add(static_cast<RgbaFrame&>(*prepared).samples, written_++);
  }

  // One frame converted, the one the encoder compares the next with and
  // the canvas it composes on.
  WriterFootprint Footprint() const override {
    WriterFootprint f;
    f.prepared = uint64_t(source_.width) * uint64_t(source_.height) * 4u;
    f.encoder = 3 * f.prepared;
    return f;
  }

 protected:
  // Takes frame `index` (from 0) of those written.
  virtual void Add(const std::vector<uint8_t>& rgba, int32_t index) = 0;

  // When frame `index` of those written starts, and when the last ends, in
  // seconds from the first.
  double StartOf(int32_t index) const {
    return FrameSeconds(source_, frames_.first + index) - FrameSeconds(source_, frames_.first);
  }
  double End() const {
    return FrameEndSeconds(source_, frames_.last) - FrameSeconds(source_, frames_.first);
  }

  const std::string path_;   // the output
  const ClipInfo source_;    // the clip being written
  const FrameRange frames_;  // its frames written
  Output output_;            // the one file
  int32_t written_ = 0;      // frames taken so far
};

struct EncoderDeleter {
  void operator()(WebPAnimEncoder* e) const { WebPAnimEncoderDelete(e); }
};

class WebpAnimationWriter final : public AnimationWriter {
 public:
  WebpAnimationWriter(const std::string& path, const ClipInfo& source, const WriteOptions& options)
      : AnimationWriter(path, source, options) {
    if (!options.encode.codec.empty())
      throw UsageError("--codec: an animated WebP is written lossless, or lossy with --quality");
    WebPAnimEncoderOptions encoderOptions;
    if (!WebPAnimEncoderOptionsInit(&encoderOptions) || !WebPConfigInit(&config_))
      throw RunError(path + ": cannot be written: this libwebp does not match its headers");
    encoderOptions.anim_params.loop_count = 0;  // over and over, as players expect
    // Every frame a full one would only make the file larger; the encoder
    // still chooses, frame by frame, what changed.
    encoder_.reset(WebPAnimEncoderNew(source.width, source.height, &encoderOptions));
    if (!encoder_) throw std::bad_alloc();
    config_.lossless = options.encode.quality ? 0 : 1;
    config_.quality = options.encode.quality ? float(*options.encode.quality) : 75.0f;
    config_.exact = 1;  // the colour under transparent pixels stays
    if (!WebPValidateConfig(&config_)) throw UsageError("--quality: libwebp refuses it");
    NoteLosses("WebP");
  }

  void Finish(PacketList) override {
    if (!WebPAnimEncoderAdd(encoder_.get(), nullptr, Milliseconds(End()), nullptr)) throw Failed();
    WebPData data;
    WebPDataInit(&data);
    if (!WebPAnimEncoderAssemble(encoder_.get(), &data)) throw Failed();
    OutputFile& file = output_.Open(0);
    const bool written = file.Write(data.bytes, data.size);
    WebPDataClear(&data);
    if (!written) throw file.Failure();
    file.Close();
    output_.Commit();
  }

 private:
  void Add(const std::vector<uint8_t>& rgba, int32_t index) override {
    WebPPicture picture;
    if (!WebPPictureInit(&picture)) throw std::bad_alloc();
    picture.use_argb = 1;
    picture.width = source_.width;
    picture.height = source_.height;
    const bool ok =
        WebPPictureImportRGBA(&picture, rgba.data(), source_.width * 4) &&
        WebPAnimEncoderAdd(encoder_.get(), &picture, Milliseconds(StartOf(index)), &config_);
    WebPPictureFree(&picture);
    if (!ok) throw Failed();
  }

  static int Milliseconds(double seconds) { return int(std::lround(seconds * 1000)); }

  RunError Failed() const {
    return RunError(path_ +
                    ": cannot be written: libwebp: " + WebPAnimEncoderGetError(encoder_.get()));
  }

  std::unique_ptr<WebPAnimEncoder, EncoderDeleter> encoder_;  // the frames so far
  WebPConfig config_;                                         // each frame's encoding
};

class GifAnimationWriter final : public AnimationWriter {
 public:
  GifAnimationWriter(const std::string& path, const ClipInfo& source, const WriteOptions& options)
      : AnimationWriter(path, source, options) {
    if (!options.encode.codec.empty() || options.encode.quality)
      throw UsageError("--codec and --quality: a GIF has one way to be written");
    Note(source.path + ": a GIF holds 256 colours a frame: " + path_ +
         " has the corrected frames reduced (dithered) to 256 colours each; write .webp to keep "
         "them exactly");
    if (source.alpha) Note(source.path + ": its alpha is not kept: a GIF is written opaque");
    NoteLosses("GIF");
  }

  void Finish(PacketList) override {
    if (!out_ || !out_->close()) throw Failed();
    out_.reset();
    CheckFramesReadBack();
    SetDelays();
    file_->Close();
    output_.Commit();
  }

 private:
  void Add(const std::vector<uint8_t>& rgba, int32_t index) override {
    oiio::ImageSpec spec(source_.width, source_.height, 4, oiio::TypeDesc::UINT8);
    spec.attribute("gif:LoopCount", 0);
    bool ok;
    if (index == 0) {
      file_ = &output_.Open(0);
      out_ = oiio::ImageOutput::create("gif");
      ok = out_ && out_->open(file_->OpenName(), spec);
    } else {
      ok = out_->open(file_->OpenName(), spec, oiio::ImageOutput::AppendSubimage);
    }
    ok = ok && out_->write_image(oiio::TypeDesc::UINT8, rgba.data());
    if (!ok) throw Failed();
  }

  // The writer writes by name and checks no write: the file must read back
  // with every frame.
  void CheckFramesReadBack() const {
    LibraryNoiseMuted muted;
    std::unique_ptr<oiio::ImageInput> in = oiio::ImageInput::open(file_->OpenName());
    int frames = 0;
    for (oiio::ImageSpec spec; in && in->seek_subimage(frames, 0);) ++frames;
    oiio::geterror();
    if (frames != written_)
      throw RunError(path_ +
                     ": cannot be written: part of the file did not reach the disk (is it full?)");
  }

  // The writer gives every frame one delay; each frame's own goes in its
  // place, in hundredths of a second, each frame starting within 5 ms of
  // its time.  Viewers show a delay of 0 or 1 as a tenth of a second, so
  // that a frame that short gets 2, which a note says.
  void SetDelays() {
    const std::vector<uint64_t> places = GifDelayPlaces(file_->OpenName());
    if (places.size() != size_t(written_))
      throw RunError(path_ + ": cannot be written: the GIF writer left its frames untimed");
    int lengthened = 0;
    for (int32_t i = 0; i < written_; ++i) {
      const double end = i + 1 < written_ ? StartOf(i + 1) : End();
      int64_t delay = std::lround(end * 100) - std::lround(StartOf(i) * 100);
      if (delay < 2) {
        delay = 2;
        ++lengthened;
      }
      const uint8_t bytes[2] = {uint8_t(std::min<int64_t>(delay, 65535) & 0xff),
                                uint8_t(std::min<int64_t>(delay, 65535) >> 8)};
      if (!file_->WriteAt(bytes, 2, int64_t(places[size_t(i)]))) throw file_->Failure();
    }
    if (lengthened > 0)
      Note(path_ + ": " + std::to_string(lengthened) + " of its frames last less than 0.02 s; " +
           "they are shown for 0.02 s, as viewers show no shorter GIF delay");
  }

  RunError Failed() const {
    const std::string why = out_ ? out_->geterror() : oiio::geterror();
    return RunError(path_ +
                    ": cannot be written: " + (why.empty() ? "the GIF writer failed" : why));
  }

  OutputFile* file_ = nullptr;              // the temporary, once the first frame comes
  std::unique_ptr<oiio::ImageOutput> out_;  // the GIF writer, once the first frame comes
};

}  // namespace

bool IsAnimationOutput(const std::string& path) {
  const std::string ext = LowerExtension(path);
  return ext == "gif" || ext == "webp";
}

std::unique_ptr<FrameWriter> CreateAnimationWriter(const std::string& path, const ClipInfo& source,
                                                   const WriteOptions& options) {
  if (LowerExtension(path) == "gif")
    return std::make_unique<GifAnimationWriter>(path, source, options);
  return std::make_unique<WebpAnimationWriter>(path, source, options);
}

}  // namespace autocolor::media
