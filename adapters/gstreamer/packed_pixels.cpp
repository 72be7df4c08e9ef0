#include "packed_pixels.h"

#include <cstring>

namespace autocolor::gst {
namespace {

// Host samples are native 16-bit numbers.
constexpr bool kLittleEndianHost() {
  return __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__;
}

// Byte offsets of the host's channels in a pixel: alpha, red, green, blue.
constexpr int kHostAlpha = 0, kHostRed = 1, kHostGreen = 2, kHostBlue = 3;

// 8-bit samples cross as they are.
struct Samples8 {
  static constexpr int kBytes = 1;
  static constexpr uint16_t kHostFull = hostkit::kHostMax8;
  static constexpr uint16_t kFileFull = 255;
  template <bool big>
  static uint16_t Load(const uint8_t* p) {
    return *p;
  }
  template <bool big>
  static void Store(uint8_t* p, uint16_t v) {
    *p = uint8_t(v);
  }
  static uint16_t ToHost(uint16_t v) { return v; }
  static uint16_t FromHost(uint16_t v) { return v; }
};

// 16-bit samples in either byte order, 0..65535, against the host's
// native 0..32768.
struct Samples16 {
  static constexpr int kBytes = 2;
  static constexpr uint16_t kHostFull = hostkit::kHostMax16;
  static constexpr uint16_t kFileFull = 65535;
  template <bool big>
  static uint16_t Load(const uint8_t* p) {
    return big ? uint16_t(p[0] << 8 | p[1]) : uint16_t(p[1] << 8 | p[0]);
  }
  template <bool big>
  static void Store(uint8_t* p, uint16_t v) {
    p[big ? 0 : 1] = uint8_t(v >> 8);
    p[big ? 1 : 0] = uint8_t(v);
  }
  // hostkit's FileToHost16, (v * 32768 + 32767) / 65535, without the
  // division, which keeps the loop from vectorising: for every 16-bit v,
  // x / 65535 = (x + (x >> 16) + 1) >> 16 (the tests check all of them).
  static uint16_t ToHost(uint16_t v) {
    const uint32_t x = uint32_t(v) * 32768u + 32767u;
    return uint16_t((x + (x >> 16) + 1) >> 16);
  }
  static uint16_t FromHost(uint16_t v) { return hostkit::HostToFile16(v); }
};

// Host samples are native and may sit at any byte: copied, never cast.
template <class S>
uint16_t LoadHost(const uint8_t* p) {
  return S::template Load<!kLittleEndianHost()>(p);
}

template <class S>
void StoreHost(uint8_t* p, uint16_t v) {
  S::template Store<!kLittleEndianHost()>(p, v);
}

// One packed order, its offsets as constants so that the compiler turns
// each row's loop into vector shuffles (and, at 16 bits, vector
// arithmetic for the range): samples S, `pixel` bytes a pixel, the byte
// offsets of red, green, blue, alpha (-1: none) and padding (-1: none),
// 16-bit samples most significant byte first when `big`.
template <class S, int pixel, int r, int g, int b, int a, int pad, bool big>
struct Order {
  static constexpr PackedLayout kLayout = {S::kBytes, pixel, r, g, b, a, pad, big};

  static void ToHost(const uint8_t* __restrict in, uint8_t* __restrict out, int32_t width) {
    constexpr int h = S::kBytes;
    for (int32_t x = 0; x < width; ++x, in += pixel, out += 4 * h) {
      StoreHost<S>(out + kHostAlpha * h,
                   a >= 0 ? S::ToHost(S::template Load<big>(in + a)) : S::kHostFull);
      StoreHost<S>(out + kHostRed * h, S::ToHost(S::template Load<big>(in + r)));
      StoreHost<S>(out + kHostGreen * h, S::ToHost(S::template Load<big>(in + g)));
      StoreHost<S>(out + kHostBlue * h, S::ToHost(S::template Load<big>(in + b)));
    }
  }

  template <bool everySample>
  static void FromHost(const uint8_t* __restrict in, uint8_t* __restrict out, int32_t width) {
    constexpr int h = S::kBytes;
    for (int32_t x = 0; x < width; ++x, in += 4 * h, out += pixel) {
      S::template Store<big>(out + r, S::FromHost(LoadHost<S>(in + kHostRed * h)));
      S::template Store<big>(out + g, S::FromHost(LoadHost<S>(in + kHostGreen * h)));
      S::template Store<big>(out + b, S::FromHost(LoadHost<S>(in + kHostBlue * h)));
      if constexpr (everySample && a >= 0)
        S::template Store<big>(out + a, S::FromHost(LoadHost<S>(in + kHostAlpha * h)));
      if constexpr (everySample && pad >= 0) S::template Store<big>(out + pad, S::kFileFull);
    }
  }
};

using Row = void (*)(const uint8_t* in, uint8_t* out, int32_t width);

// The rows of one order, each way.
struct OrderRows {
  PackedLayout layout;
  Row toHost;
  Row colorsFromHost;  // the colour samples only
  Row allFromHost;     // every byte: alpha, or padding made full
};

template <class O>
constexpr OrderRows RowsOf() {
  return {O::kLayout, O::ToHost, O::template FromHost<false>, O::template FromHost<true>};
}

// 8-bit samples in 4-byte pixels go faster as whole words, a shift and a
// mask a channel (x86's baseline vectors have no byte shuffle); `a` is
// alpha's offset, or padding's.
template <int r, int g, int b, int a, bool alpha>
struct Word8 {
  static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "pixels read as little-endian words");

  static void ToHost(const uint8_t* __restrict in, uint8_t* __restrict out, int32_t width) {
    for (int32_t x = 0; x < width; ++x) {
      uint32_t p;
      std::memcpy(&p, in + 4 * size_t(x), 4);
      const uint32_t argb = (alpha ? (p >> (8 * a)) & 0xFFu : 0xFFu) |
                            ((p >> (8 * r)) & 0xFFu) << 8 | ((p >> (8 * g)) & 0xFFu) << 16 |
                            ((p >> (8 * b)) & 0xFFu) << 24;
      std::memcpy(out + 4 * size_t(x), &argb, 4);
    }
  }

  static void AllFromHost(const uint8_t* __restrict in, uint8_t* __restrict out, int32_t width) {
    for (int32_t x = 0; x < width; ++x) {
      uint32_t argb;
      std::memcpy(&argb, in + 4 * size_t(x), 4);
      const uint32_t p = ((argb >> 8) & 0xFFu) << (8 * r) | ((argb >> 16) & 0xFFu) << (8 * g) |
                         (argb >> 24) << (8 * b) | (alpha ? argb & 0xFFu : 0xFFu) << (8 * a);
      std::memcpy(out + 4 * size_t(x), &p, 4);
    }
  }
};

template <int r, int g, int b, int a, int pad>
constexpr OrderRows Rows8() {
  using O = Order<Samples8, 4, r, g, b, a, pad, false>;
  using W = Word8<r, g, b, a >= 0 ? a : pad, (a >= 0)>;
  return {O::kLayout, W::ToHost, O::template FromHost<false>, W::AllFromHost};
}

// Every order GStreamer names in packed 8- and 16-bit RGB with alpha or
// padding, as its format table lays them out.
constexpr OrderRows kOrders[] = {
    Rows8<0, 1, 2, 3, -1>(),                               // RGBA
    Rows8<2, 1, 0, 3, -1>(),                               // BGRA
    Rows8<1, 2, 3, 0, -1>(),                               // ARGB
    Rows8<3, 2, 1, 0, -1>(),                               // ABGR
    Rows8<0, 1, 2, -1, 3>(),                               // RGBx
    Rows8<2, 1, 0, -1, 3>(),                               // BGRx
    Rows8<1, 2, 3, -1, 0>(),                               // xRGB
    Rows8<3, 2, 1, -1, 0>(),                               // xBGR
    RowsOf<Order<Samples8, 3, 0, 1, 2, -1, -1, false>>(),  // RGB
    RowsOf<Order<Samples8, 3, 2, 1, 0, -1, -1, false>>(),  // BGR
    RowsOf<Order<Samples16, 8, 0, 2, 4, 6, -1, false>>(),  // RGBA64_LE
    RowsOf<Order<Samples16, 8, 0, 2, 4, 6, -1, true>>(),   // RGBA64_BE
    RowsOf<Order<Samples16, 8, 2, 4, 6, 0, -1, false>>(),  // ARGB64_LE
    RowsOf<Order<Samples16, 8, 2, 4, 6, 0, -1, true>>(),   // ARGB64_BE
    RowsOf<Order<Samples16, 8, 4, 2, 0, 6, -1, false>>(),  // BGRA64_LE
    RowsOf<Order<Samples16, 8, 4, 2, 0, 6, -1, true>>(),   // BGRA64_BE
    RowsOf<Order<Samples16, 8, 6, 4, 2, 0, -1, false>>(),  // ABGR64_LE
    RowsOf<Order<Samples16, 8, 6, 4, 2, 0, -1, true>>(),   // ABGR64_BE
};

bool Same(const PackedLayout& x, const PackedLayout& y) {
  return x.sampleBytes == y.sampleBytes && x.pixelBytes == y.pixelBytes && x.red == y.red &&
         x.green == y.green && x.blue == y.blue && x.alpha == y.alpha && x.padding == y.padding &&
         (x.sampleBytes == 1 || x.bigEndian == y.bigEndian);
}

const OrderRows* RowsFor(const PackedLayout& layout) {
  for (const OrderRows& o : kOrders)
    if (Same(o.layout, layout)) return &o;
  return nullptr;
}

}  // namespace

bool Convertible(const PackedLayout& layout) {
  return RowsFor(layout) != nullptr;
}

hostkit::HostFrame ToHostFrame(const PackedLayout& layout, int32_t width, int32_t height,
                               const uint8_t* rows, ptrdiff_t stride) {
  hostkit::HostFrame frame(width, height, layout.bits(), hostkit::PixelOrder::kArgb);
  const OrderRows* o = RowsFor(layout);
  World* w = frame.world();
  auto* out = static_cast<uint8_t*>(w->data);
  for (int32_t y = 0; o && y < height; ++y, rows += stride, out += w->rowBytes)
    o->toHost(rows, out, width);
  return frame;
}

void WritePacked(const PackedLayout& layout, const World& frame, bool everySample, uint8_t* rows,
                 ptrdiff_t stride) {
  const OrderRows* o = RowsFor(layout);
  if (!o) return;
  const Row row = everySample ? o->allFromHost : o->colorsFromHost;
  const auto* in = static_cast<const uint8_t*>(frame.data);
  for (int32_t y = 0; y < frame.height; ++y, rows += stride, in += frame.rowBytes)
    row(in, rows, frame.width);
}

}  // namespace autocolor::gst
