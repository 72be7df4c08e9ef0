#include "packed_pixels.h"

#include <cstring>
#include <set>

namespace autocolor::gst {
namespace {

// Byte offsets of the host's channels in a pixel: alpha, red, green, blue.
constexpr int kHostAlpha = 0, kHostRed = 1, kHostGreen = 2, kHostBlue = 3;

// 8-bit samples cross as they are.
struct Samples8 {
  static constexpr int kBytes = 1;
  static constexpr uint16_t kHostFull = hostkit::kHostMax8;
  static constexpr uint16_t kFileFull = 255;
  static uint16_t Load(const uint8_t* p, bool) { return *p; }
  static void Store(uint8_t* p, bool, uint16_t v) { *p = uint8_t(v); }
  static uint16_t ToHost(uint16_t v) { return v; }
  static uint16_t FromHost(uint16_t v) { return v; }
};

// 16-bit samples in either byte order, 0..65535, against the host's
// native 0..32768.
struct Samples16 {
  static constexpr int kBytes = 2;
  static constexpr uint16_t kHostFull = hostkit::kHostMax16;
  static constexpr uint16_t kFileFull = 65535;
  static uint16_t Load(const uint8_t* p, bool big) {
    return big ? uint16_t(p[0] << 8 | p[1]) : uint16_t(p[1] << 8 | p[0]);
  }
  static void Store(uint8_t* p, bool big, uint16_t v) {
    p[big ? 0 : 1] = uint8_t(v >> 8);
    p[big ? 1 : 0] = uint8_t(v);
  }
  static uint16_t ToHost(uint16_t v) { return hostkit::FileToHost16(v); }
  static uint16_t FromHost(uint16_t v) { return hostkit::HostToFile16(v); }
};

// Host samples are native and may sit at any byte: copied, never cast.
template <class S>
uint16_t LoadHost(const uint8_t* p) {
  if constexpr (S::kBytes == 1) {
    return *p;
  } else {
    uint16_t v;
    std::memcpy(&v, p, 2);
    return v;
  }
}

template <class S>
void StoreHost(uint8_t* p, uint16_t v) {
  if constexpr (S::kBytes == 1) {
    *p = uint8_t(v);
  } else {
    std::memcpy(p, &v, 2);
  }
}

template <class S>
void RowToHost(const PackedLayout& l, const uint8_t* in, uint8_t* out, int32_t width) {
  const auto sample = [&](const uint8_t* p, int offset) {
    return S::ToHost(S::Load(p + offset, l.bigEndian));
  };
  for (int32_t x = 0; x < width; ++x, in += l.pixelBytes, out += 4 * S::kBytes) {
    StoreHost<S>(out + kHostAlpha * S::kBytes, l.alpha >= 0 ? sample(in, l.alpha) : S::kHostFull);
    StoreHost<S>(out + kHostRed * S::kBytes, sample(in, l.red));
    StoreHost<S>(out + kHostGreen * S::kBytes, sample(in, l.green));
    StoreHost<S>(out + kHostBlue * S::kBytes, sample(in, l.blue));
  }
}

template <class S>
void RowFromHost(const PackedLayout& l, const uint8_t* in, bool everySample, uint8_t* out,
                 int32_t width) {
  const auto put = [&](uint8_t* p, int offset, int channel) {
    S::Store(p + offset, l.bigEndian, S::FromHost(LoadHost<S>(in + channel * S::kBytes)));
  };
  for (int32_t x = 0; x < width; ++x, in += 4 * S::kBytes, out += l.pixelBytes) {
    put(out, l.red, kHostRed);
    put(out, l.green, kHostGreen);
    put(out, l.blue, kHostBlue);
    if (!everySample) continue;
    if (l.alpha >= 0) put(out, l.alpha, kHostAlpha);
    if (l.padding >= 0) S::Store(out + l.padding, l.bigEndian, S::kFileFull);
  }
}

// The common case, 8-bit samples in 4-byte pixels, as whole words: one
// shift and mask a channel, which the compiler turns into vector shuffles.
constexpr bool kLittleEndian = __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__;

bool IsWord8(const PackedLayout& l) {
  return kLittleEndian && l.sampleBytes == 1 && l.pixelBytes == 4;
}

void Row8ToHost(const PackedLayout& l, const uint8_t* in, uint8_t* out, int32_t width) {
  const uint32_t r = 8u * uint32_t(l.red), g = 8u * uint32_t(l.green), b = 8u * uint32_t(l.blue);
  const uint32_t a = l.alpha >= 0 ? 8u * uint32_t(l.alpha) : 0u;
  const uint32_t opaque = l.alpha >= 0 ? 0u : 0xFFu;
  for (int32_t x = 0; x < width; ++x) {
    uint32_t p;
    std::memcpy(&p, in + 4 * size_t(x), 4);
    const uint32_t argb = (((p >> a) & 0xFFu) | opaque) | ((p >> r) & 0xFFu) << 8 |
                          ((p >> g) & 0xFFu) << 16 | ((p >> b) & 0xFFu) << 24;
    std::memcpy(out + 4 * size_t(x), &argb, 4);
  }
}

void Row8FromHost(const PackedLayout& l, const uint8_t* in, uint8_t* out, int32_t width) {
  const uint32_t r = 8u * uint32_t(l.red), g = 8u * uint32_t(l.green), b = 8u * uint32_t(l.blue);
  const uint32_t a = 8u * uint32_t(l.alpha >= 0 ? l.alpha : l.padding);
  const uint32_t fill = l.alpha >= 0 ? 0u : 0xFFu << a;
  const uint32_t keepAlpha = l.alpha >= 0 ? 0xFFu : 0u;
  for (int32_t x = 0; x < width; ++x) {
    uint32_t argb;
    std::memcpy(&argb, in + 4 * size_t(x), 4);
    const uint32_t p = ((argb >> 8) & 0xFFu) << r | ((argb >> 16) & 0xFFu) << g |
                       (argb >> 24) << b | (argb & keepAlpha) << a | fill;
    std::memcpy(out + 4 * size_t(x), &p, 4);
  }
}

template <class S>
void ToHostImpl(const PackedLayout& l, const uint8_t* rows, ptrdiff_t stride, World* frame) {
  auto* out = static_cast<uint8_t*>(frame->data);
  for (int32_t y = 0; y < frame->height; ++y, rows += stride, out += frame->rowBytes) {
    if (IsWord8(l))
      Row8ToHost(l, rows, out, frame->width);
    else
      RowToHost<S>(l, rows, out, frame->width);
  }
}

template <class S>
void FromHostImpl(const PackedLayout& l, const World& frame, bool everySample, uint8_t* rows,
                  ptrdiff_t stride) {
  const auto* in = static_cast<const uint8_t*>(frame.data);
  for (int32_t y = 0; y < frame.height; ++y, rows += stride, in += frame.rowBytes) {
    if (IsWord8(l) && everySample && (l.alpha >= 0 || l.padding >= 0))
      Row8FromHost(l, in, rows, frame.width);
    else
      RowFromHost<S>(l, in, everySample, rows, frame.width);
  }
}

}  // namespace

bool Convertible(const PackedLayout& l) {
  if (l.sampleBytes != 1 && l.sampleBytes != 2) return false;
  std::set<int> offsets;
  for (int offset : {l.red, l.green, l.blue, l.alpha, l.padding}) {
    if (offset < 0) continue;
    if (offset % l.sampleBytes != 0 || offset + l.sampleBytes > l.pixelBytes) return false;
    if (!offsets.insert(offset).second) return false;
  }
  return l.red >= 0 && l.green >= 0 && l.blue >= 0;
}

hostkit::HostFrame ToHostFrame(const PackedLayout& layout, int32_t width, int32_t height,
                               const uint8_t* rows, ptrdiff_t stride) {
  hostkit::HostFrame frame(width, height, layout.bits(), hostkit::PixelOrder::kArgb);
  if (layout.sampleBytes == 2)
    ToHostImpl<Samples16>(layout, rows, stride, frame.world());
  else
    ToHostImpl<Samples8>(layout, rows, stride, frame.world());
  return frame;
}

void WritePacked(const PackedLayout& layout, const World& frame, bool everySample, uint8_t* rows,
                 ptrdiff_t stride) {
  if (layout.sampleBytes == 2)
    FromHostImpl<Samples16>(layout, frame, everySample, rows, stride);
  else
    FromHostImpl<Samples8>(layout, frame, everySample, rows, stride);
}

}  // namespace autocolor::gst
