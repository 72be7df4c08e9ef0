#include "image_pixels.h"

namespace autocolor::mlt {
namespace {

// A sample's way into the host's range and back.
template <typename Sample>
struct HostRange;
template <>
struct HostRange<uint8_t> {
  static uint8_t In(uint8_t v) { return v; }
  static uint8_t Out(uint8_t s) { return s; }
};
template <>
struct HostRange<uint16_t> {
  static uint16_t In(uint16_t v) { return hostkit::FileToHost16(v); }
  static uint16_t Out(uint16_t s) { return hostkit::HostToFile16(s); }
};

// Where RGBA channel c sits in a compositing-host pixel (alpha first), as
// constants, so that the loops below compile to shuffles; the tests check
// them against hostkit's order.
constexpr int kArgb[4] = {1, 2, 3, 0};

template <typename Sample>
Sample* RowOf(const World& frame, int32_t y) {
  return reinterpret_cast<Sample*>(static_cast<uint8_t*>(frame.data) +
                                   ptrdiff_t(y) * frame.rowBytes);
}

}  // namespace

template <typename Sample>
hostkit::HostFrame HostFrameOf(const Sample* image, int32_t width, int32_t height) {
  hostkit::HostFrame frame(width, height, int(sizeof(Sample) * 8), hostkit::PixelOrder::kArgb);
  const World& world = *frame.world();
  for (int32_t y = 0; y < height; ++y) {
    const Sample* in = image + size_t(y) * size_t(width) * 4;
    Sample* out = RowOf<Sample>(world, y);
    for (int32_t x = 0; x < width; ++x, in += 4, out += 4)
      for (int c = 0; c < 4; ++c) out[kArgb[c]] = HostRange<Sample>::In(in[c]);
  }
  return frame;
}

template <typename Sample>
void StoreImage(const World& frame, Sample* image) {
  for (int32_t y = 0; y < frame.height; ++y) {
    const Sample* in = RowOf<Sample>(frame, y);
    Sample* out = image + size_t(y) * size_t(frame.width) * 4;
    for (int32_t x = 0; x < frame.width; ++x, in += 4, out += 4)
      for (int c = 0; c < 4; ++c) out[c] = HostRange<Sample>::Out(in[kArgb[c]]);
  }
}

template hostkit::HostFrame HostFrameOf<uint8_t>(const uint8_t*, int32_t, int32_t);
template hostkit::HostFrame HostFrameOf<uint16_t>(const uint16_t*, int32_t, int32_t);
template void StoreImage<uint8_t>(const World&, uint8_t*);
template void StoreImage<uint16_t>(const World&, uint16_t*);

}  // namespace autocolor::mlt
