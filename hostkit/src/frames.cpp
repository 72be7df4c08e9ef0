#include "hostkit/frames.h"

#include <cstring>
#include <stdexcept>
#include <utility>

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
                     int32_t paddingBytes, bool bottomUp, size_t spareBytes)
    : order_(order), spare_(spareBytes) {
  if (width < 0 || height < 0 || paddingBytes < 0 || (bits != 8 && bits != 16))
    throw std::invalid_argument("bad frame size or depth");
  const int32_t rowBytes = width * 4 * BytesPerSample(bits) + paddingBytes;
  storage_.assign(size_t(rowBytes) * size_t(height) + spareBytes, 0);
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

HostFrame::HostFrame(int32_t width, int32_t height, int bits, PixelOrder order, size_t spareBytes,
                     std::vector<uint8_t> recycled)
    : order_(order), spare_(spareBytes), storage_(std::move(recycled)) {
  if (width < 0 || height < 0 || (bits != 8 && bits != 16))
    throw std::invalid_argument("bad frame size or depth");
  const int32_t rowBytes = width * 4 * BytesPerSample(bits);
  const size_t rows = size_t(rowBytes) * size_t(height);
  if (storage_.size() != rows + spareBytes)
    storage_.assign(rows + spareBytes, 0);
  else
    std::memset(storage_.data() + rows, 0, spareBytes);
  world_.flags = bits == 16 ? kKxWorldFlagDeep : 0;
  world_.width = width;
  world_.height = height;
  world_.rowBytes = rowBytes;
  world_.data = storage_.data();
}

std::vector<uint8_t> HostFrame::TakeStorage() && {
  world_ = {};
  return std::move(storage_);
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

// Moves one row of pixels between two host orders: sample i of a source
// pixel goes to sample position[i] of the destination pixel.
template <typename T>
void ReorderRow(const uint8_t* from, uint8_t* to, int32_t width, const int (&position)[4]) {
  for (int32_t x = 0; x < width; ++x) {
    T in[4], out[4];
    std::memcpy(in, from + size_t(x) * sizeof in, sizeof in);
    for (int i = 0; i < 4; ++i) out[position[i]] = in[i];
    std::memcpy(to + size_t(x) * sizeof out, out, sizeof out);
  }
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
  VisitDepth(image.bits, [&](auto sample) {
    for (int32_t y = 0; y < image.height; ++y) {
      uint8_t* row =
          static_cast<uint8_t*>(frame.world_.data) + ptrdiff_t(y) * frame.world_.rowBytes;
      RgbaToHostRow<decltype(sample)>(image.bytes.data() + size_t(y) * rgbaRow, row, image.width,
                                      index);
    }
  });
  return frame;
}

RgbaImage HostFrame::ToRgba() const {
  const int bits = DepthOf(world_);
  RgbaImage image = RgbaImage::Make(world_.width, world_.height, bits);
  int index[4];
  ChannelIndices(order_, index);
  const size_t rgbaRow = size_t(world_.width) * 4 * size_t(BytesPerSample(bits));
  VisitDepth(bits, [&](auto sample) {
    for (int32_t y = 0; y < world_.height; ++y) {
      const uint8_t* row =
          static_cast<const uint8_t*>(world_.data) + ptrdiff_t(y) * world_.rowBytes;
      HostToRgbaRow<decltype(sample)>(row, image.bytes.data() + size_t(y) * rgbaRow, world_.width,
                                      index);
    }
  });
  return image;
}

namespace {

// Whether a resolution factor shrinks the frame: 0 < num < den.  Others
// (1/1, a zero term, or an enlargement, which hosts do not ask for) keep it.
bool Shrinks(KxRational f) {
  return f.num != 0 && f.den != 0 && f.num < f.den;
}

// Samples kept of `n` along one axis: n * num / den, rounded up.
int32_t ScaledLength(int32_t n, KxRational f) {
  if (!Shrinks(f) || n <= 0) return n;
  return int32_t((uint64_t(n) * f.num + f.den - 1) / f.den);
}

// The source sample that kept sample `i` shows: i * den / num, rounded down.
int32_t SourceIndex(int32_t i, KxRational f) {
  return Shrinks(f) ? int32_t(uint64_t(i) * f.den / f.num) : i;
}

// Copies the kept pixels of `from` into `to`, which has the scaled size:
// whole rows when the width is kept, else pixel by pixel.
void ScalePixels(const World& from, World* to, KxRational x, KxRational y) {
  const size_t pixelBytes = (from.flags & kKxWorldFlagDeep) ? 8 : 4;
  for (int32_t row = 0; row < to->height; ++row) {
    const uint8_t* src =
        static_cast<const uint8_t*>(from.data) + ptrdiff_t(SourceIndex(row, y)) * from.rowBytes;
    uint8_t* dst = static_cast<uint8_t*>(to->data) + ptrdiff_t(row) * to->rowBytes;
    if (!Shrinks(x)) {
      std::memcpy(dst, src, size_t(to->width) * pixelBytes);
      continue;
    }
    for (int32_t col = 0; col < to->width; ++col)
      std::memcpy(dst + size_t(col) * pixelBytes, src + size_t(SourceIndex(col, x)) * pixelBytes,
                  pixelBytes);
  }
}

}  // namespace

void CopyInOrder(const World& frame, PixelOrder from, PixelOrder to, HostFrame* out) {
  const int bits = DepthOf(frame);
  const World* o = out->world();
  if (out->order() != to || o->width != frame.width || o->height != frame.height ||
      ((o->flags & kKxWorldFlagDeep) != 0) != (bits == 16))
    *out = HostFrame(frame.width, frame.height, bits, to);
  // Where each sample of a `from` pixel goes in a `to` pixel.
  int position[4];
  for (int c = 0; c < 4; ++c) position[HostChannelIndex(from, c)] = HostChannelIndex(to, c);
  VisitDepth(bits, [&](auto sample) {
    for (int32_t y = 0; y < frame.height; ++y) {
      const uint8_t* src = static_cast<const uint8_t*>(frame.data) + ptrdiff_t(y) * frame.rowBytes;
      uint8_t* dst =
          static_cast<uint8_t*>(out->world()->data) + ptrdiff_t(y) * out->world()->rowBytes;
      ReorderRow<decltype(sample)>(src, dst, frame.width, position);
    }
  });
}

HostFrame ScaleFrame(const World& frame, PixelOrder order, KxRational x, KxRational y) {
  const int bits = DepthOf(frame);
  HostFrame scaled(ScaledLength(frame.width, x), ScaledLength(frame.height, y), bits, order);
  ScalePixels(frame, scaled.world(), x, y);
  return scaled;
}

RgbaImage ScaleToResolution(const RgbaImage& image, KxRational x, KxRational y) {
  if (!Shrinks(x) && !Shrinks(y)) return image;
  RgbaImage scaled =
      RgbaImage::Make(ScaledLength(image.width, x), ScaledLength(image.height, y), image.bits);
  const int32_t bytes = BytesPerSample(image.bits);
  World from = {};
  from.flags = image.bits == 16 ? kKxWorldFlagDeep : 0;
  from.data = const_cast<uint8_t*>(image.bytes.data());
  from.rowBytes = image.width * 4 * bytes;
  from.width = image.width;
  from.height = image.height;
  World to = from;
  to.data = scaled.bytes.data();
  to.rowBytes = scaled.width * 4 * bytes;
  to.width = scaled.width;
  to.height = scaled.height;
  ScalePixels(from, &to, x, y);
  return scaled;
}

HostPixels HostPixels::Of(RgbaImage& image) {
  HostPixels p;
  p.data = image.bytes.data();
  p.width = image.width;
  p.height = image.height;
  p.bits = image.bits;
  p.rowBytes = ptrdiff_t(image.width) * 4 * BytesPerSample(image.bits);
  return p;
}

HostPixels HostPixels::Of(const World& frame, PixelOrder order) {
  HostPixels p;
  p.data = static_cast<uint8_t*>(frame.data);
  p.rowBytes = frame.rowBytes;
  p.width = frame.width;
  p.height = frame.height;
  p.bits = DepthOf(frame);
  for (int c = 0; c < 4; ++c) p.position[c] = HostChannelIndex(order, c);
  return p;
}

HostPixels HostPixels::Of(HostFrame& frame) {
  HostPixels p = Of(*frame.world(), frame.order());
  // Past the last row in memory only when the rows run top down.
  if (p.rowBytes > 0) p.spareBytes = frame.spareBytes();
  return p;
}

SharedFrame::SharedFrame(HostFrame argb) : full_(std::move(argb)) {}

const World& SharedFrame::AtResolution(KxRational x, KxRational y) const {
  if (!Shrinks(x) && !Shrinks(y)) return *full_.world();
  std::lock_guard<std::mutex> lock(mutex_);
  for (const Scaled& s : scaled_)
    if (s.x.num == x.num && s.x.den == x.den && s.y.num == y.num && s.y.den == y.den)
      return *s.frame->world();
  scaled_.push_back(
      {x, y, std::make_unique<HostFrame>(ScaleFrame(*full_.world(), full_.order(), x, y))});
  return *scaled_.back().frame->world();
}

size_t SharedFrame::HeldBytes() const {
  std::lock_guard<std::mutex> lock(mutex_);
  size_t bytes = full_.storage().size();
  for (const Scaled& s : scaled_) bytes += s.frame->storage().size();
  return bytes;
}

}  // namespace hostkit
