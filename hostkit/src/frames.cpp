#include "hostkit/frames.h"

#include <cstring>
#include <stdexcept>

namespace hostkit {
namespace {

int BytesPerSample(int bits) {
  return bits == 16 ? 2 : 1;
}

uint16_t LoadSample(const uint8_t* p, int bits) {
  if (bits != 16) return *p;
  uint16_t v;
  std::memcpy(&v, p, 2);
  return v;
}

void StoreSample(uint8_t* p, int bits, uint16_t v) {
  if (bits != 16) {
    *p = uint8_t(v);
    return;
  }
  std::memcpy(p, &v, 2);
}

}  // namespace

int HostChannelIndex(PixelOrder order, int c) {
  static const int kArgb[4] = {1, 2, 3, 0};  // r, g, b, a
  static const int kBgra[4] = {2, 1, 0, 3};
  return order == PixelOrder::kArgb ? kArgb[c] : kBgra[c];
}

RgbaImage RgbaImage::Make(int32_t width, int32_t height, int bits) {
  if (width < 0 || height < 0 || (bits != 8 && bits != 16))
    throw std::invalid_argument("bad image size or depth");
  RgbaImage image;
  image.width = width;
  image.height = height;
  image.bits = bits;
  image.bytes.assign(image.SampleCount() * size_t(BytesPerSample(bits)), 0);
  return image;
}

uint16_t RgbaImage::Get(int32_t x, int32_t y, int c) const {
  const size_t i = (size_t(y) * size_t(width) + size_t(x)) * 4 + size_t(c);
  return LoadSample(bytes.data() + i * size_t(BytesPerSample(bits)), bits);
}

void RgbaImage::Set(int32_t x, int32_t y, int c, uint16_t value) {
  const size_t i = (size_t(y) * size_t(width) + size_t(x)) * 4 + size_t(c);
  StoreSample(bytes.data() + i * size_t(BytesPerSample(bits)), bits, value);
}

HostFrame::HostFrame(int32_t width, int32_t height, int bits, PixelOrder order,
                     int32_t paddingBytes, bool bottomUp)
    : order_(order) {
  if (width < 0 || height < 0 || paddingBytes < 0 || (bits != 8 && bits != 16))
    throw std::invalid_argument("bad frame size or depth");
  const int32_t rowBytes = width * 4 * BytesPerSample(bits) + paddingBytes;
  storage_.assign(size_t(rowBytes) * size_t(height), 0);
  for (int32_t y = 0; y < height && paddingBytes > 0; ++y)
    std::memset(storage_.data() + size_t(y) * size_t(rowBytes) + size_t(rowBytes - paddingBytes),
                kPaddingMarker, size_t(paddingBytes));
  world_.flags = bits == 16 ? kKxWorldFlagDeep : 0;
  world_.width = width;
  world_.height = height;
  world_.rowBytes = bottomUp ? -rowBytes : rowBytes;
  world_.data =
      storage_.data() + (bottomUp && height > 0 ? size_t(rowBytes) * size_t(height - 1) : 0);
}

namespace {

// Moves one row between RGBA order and a host's order; `index[c]` is where
// RGBA channel c sits in a host pixel.  Samples go through memcpy: host rows
// need not be aligned for 16-bit access.
template <typename T>
void RgbaToHostRow(const uint8_t* rgba, uint8_t* host, int32_t width, const int (&index)[4]) {
  for (int32_t x = 0; x < width; ++x)
    for (int c = 0; c < 4; ++c)
      std::memcpy(host + (size_t(x) * 4 + size_t(index[c])) * sizeof(T),
                  rgba + (size_t(x) * 4 + size_t(c)) * sizeof(T), sizeof(T));
}

template <typename T>
void HostToRgbaRow(const uint8_t* host, uint8_t* rgba, int32_t width, const int (&index)[4]) {
  for (int32_t x = 0; x < width; ++x)
    for (int c = 0; c < 4; ++c)
      std::memcpy(rgba + (size_t(x) * 4 + size_t(c)) * sizeof(T),
                  host + (size_t(x) * 4 + size_t(index[c])) * sizeof(T), sizeof(T));
}

void ChannelIndices(PixelOrder order, int (&index)[4]) {
  for (int c = 0; c < 4; ++c) index[c] = HostChannelIndex(order, c);
}

}  // namespace

HostFrame HostFrame::FromRgba(const RgbaImage& image, PixelOrder order, int32_t paddingBytes,
                              bool bottomUp) {
  HostFrame frame(image.width, image.height, image.bits, order, paddingBytes, bottomUp);
  int index[4];
  ChannelIndices(order, index);
  const size_t rgbaRow = size_t(image.width) * 4 * size_t(BytesPerSample(image.bits));
  for (int32_t y = 0; y < image.height; ++y) {
    uint8_t* row = static_cast<uint8_t*>(frame.world_.data) + ptrdiff_t(y) * frame.world_.rowBytes;
    const uint8_t* src = image.bytes.data() + size_t(y) * rgbaRow;
    if (image.bits == 16)
      RgbaToHostRow<uint16_t>(src, row, image.width, index);
    else
      RgbaToHostRow<uint8_t>(src, row, image.width, index);
  }
  return frame;
}

RgbaImage HostFrame::ToRgba() const {
  const int bits = (world_.flags & kKxWorldFlagDeep) ? 16 : 8;
  RgbaImage image = RgbaImage::Make(world_.width, world_.height, bits);
  int index[4];
  ChannelIndices(order_, index);
  const size_t rgbaRow = size_t(world_.width) * 4 * size_t(BytesPerSample(bits));
  for (int32_t y = 0; y < world_.height; ++y) {
    const uint8_t* row = static_cast<const uint8_t*>(world_.data) + ptrdiff_t(y) * world_.rowBytes;
    uint8_t* dst = image.bytes.data() + size_t(y) * rgbaRow;
    if (bits == 16)
      HostToRgbaRow<uint16_t>(row, dst, world_.width, index);
    else
      HostToRgbaRow<uint8_t>(row, dst, world_.width, index);
  }
  return image;
}

}  // namespace hostkit
