// Animated WebP through libwebp's own animation decoder.
//
// Neither of the other readers serves: FFmpeg's WebP decoder (in the
// libraries Debian ships) reads no animation at all, and OpenImageIO's
// reader, which offers the frames as subimages, premultiplies alpha,
// disposes of no frame and blends where a frame asks not to.  libwebp's
// decoder composes each frame on the canvas as the format prescribes
// (blending, disposal to the background), in unpremultiplied RGBA at 8 bits,
// which is what the file holds.  The file is read into memory whole, as the
// decoder needs it; the frames are decoded in order, one canvas at a time.
#include <webp/demux.h>

#include <fstream>
#include <vector>

#include "media/animation/animated_images.h"
#include "media/pixel_convert.h"

namespace autocolor::media {
namespace {

struct DecoderCloser {
  void operator()(WebPAnimDecoder* d) const { WebPAnimDecoderDelete(d); }
};
using DecoderPtr = std::unique_ptr<WebPAnimDecoder, DecoderCloser>;

class WebpAnimationReader final : public FrameReader {
 public:
  WebpAnimationReader(const std::string& path, const AnimationTiming& timing,
                      const ReadOptions& options) {
    info_.path = path;
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    const std::streamoff size = in ? std::streamoff(in.tellg()) : -1;
    if (size > 0) bytes_.resize(size_t(size));
    if (size <= 0 || !in.seekg(0) ||
        !in.read(reinterpret_cast<char*>(bytes_.data()), std::streamsize(size)))
      throw RunError(path + ": cannot be read");
    WebPAnimDecoderOptions decoderOptions;
    if (!WebPAnimDecoderOptionsInit(&decoderOptions)) throw std::bad_alloc();
    decoderOptions.color_mode = MODE_RGBA;
    const WebPData data = {bytes_.data(), bytes_.size()};
    decoder_.reset(WebPAnimDecoderNew(&data, &decoderOptions));
    WebPAnimInfo animation;
    if (!decoder_ || !WebPAnimDecoderGetInfo(decoder_.get(), &animation))
      throw Corrupt("libwebp cannot read its structure");
    if (animation.frame_count != timing.times.durations.size())
      throw Corrupt("its headers time " + std::to_string(timing.times.durations.size()) +
                    " frames and it holds " + std::to_string(animation.frame_count));
    const uint32_t flags =
        WebPDemuxGetI(WebPAnimDecoderGetDemuxer(decoder_.get()), WEBP_FF_FORMAT_FLAGS);
    info_.kind = MediaKind::kVideo;
    info_.width = int32_t(animation.canvas_width);
    info_.height = int32_t(animation.canvas_height);
    info_.frameCount = int32_t(animation.frame_count);
    info_.rate = timing.rate;
    info_.fileBits = 8;
    info_.alpha = (flags & ALPHA_FLAG) != 0;
    info_.hostBits = HostBitsFor(options.depth, info_.fileBits);
    // The decoder composes each frame on its canvas and keeps the one
    // before for the next frame's disposal.
    info_.decodedBytes = uint64_t(info_.width) * uint64_t(info_.height) * 4u;
    info_.decoderBytes = 2 * info_.decodedBytes;
    info_.firstNumber = options.start.value_or(0);
    info_.delays = timing.times;
    info_.times = TimesOfDelays(timing.times);
    if (!timing.note.empty()) info_.notes.push_back(timing.note);
  }

  void SkipTo(int32_t index) override {
    while (decoded_ < index)
      if (!Decode())
        throw RunError(info_.path + ": the animation has no frame " + std::to_string(index));
  }

  bool Next(SourceFrame* frame) override {
    frame->audio.clear();
    const uint8_t* canvas = Decode();
    if (!canvas) return false;
    frame->image = hostkit::RgbaImage::Make(info_.width, info_.height, info_.hostBits);
    // The canvas always has four channels; without alpha in the file, its
    // fourth is not the file's and the frame is opaque.
    FileToHost(canvas, ChannelLayout{4, info_.alpha ? 3 : -1, false}, &frame->image);
    return true;
  }

 private:
  // The canvas after the next frame, or null after the last.
  const uint8_t* Decode() {
    if (decoded_ >= info_.frameCount) return nullptr;
    uint8_t* canvas = nullptr;
    int timestamp = 0;
    if (!WebPAnimDecoderGetNext(decoder_.get(), &canvas, &timestamp) || !canvas)
      throw Corrupt("frame " + std::to_string(decoded_.load()) + " cannot be decoded");
    ++decoded_;
    return canvas;
  }

  RunError Corrupt(const std::string& why) const {
    return RunError(info_.path + ": corrupt or truncated animation: " + why);
  }

  std::vector<uint8_t> bytes_;  // the whole file, which the decoder reads from
  DecoderPtr decoder_;          // composes the frames in order
};

}  // namespace

std::unique_ptr<FrameReader> OpenWebpAnimationReader(const std::string& path,
                                                     const AnimationTiming& timing,
                                                     const ReadOptions& options) {
  return std::make_unique<WebpAnimationReader>(path, timing, options);
}

}  // namespace autocolor::media
