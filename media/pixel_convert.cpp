#include "media/pixel_convert.h"

#include <cstring>
#include <type_traits>

namespace autocolor::media {
namespace {

// A file sample as a host sample at `HostBits` (see the file comment).
template <int HostBits, typename Sample>
uint16_t ToHostSample(Sample v) {
  if constexpr (HostBits == 8 && std::is_same_v<Sample, uint8_t>) {
    return v;
  } else if constexpr (HostBits == 8) {
    return uint16_t((uint32_t(v) * 255u + 32767u) / 65535u);
  } else if constexpr (std::is_same_v<Sample, uint8_t>) {
    return hostkit::FileToHost16(uint16_t(v * 257u));
  } else {
    return hostkit::FileToHost16(v);
  }
}

// A host sample at `HostBits` as a file sample.
template <int HostBits, typename Sample>
Sample ToFileSample(uint16_t s) {
  if constexpr (HostBits == 8 && std::is_same_v<Sample, uint8_t>) {
    return uint8_t(s);
  } else if constexpr (HostBits == 8) {
    return uint16_t(s * 257u);
  } else if constexpr (std::is_same_v<Sample, uint8_t>) {
    return uint8_t((uint32_t(hostkit::HostToFile16(s)) * 255u + 32767u) / 65535u);
  } else {
    return hostkit::HostToFile16(s);
  }
}

template <int HostBits>
using HostSample = std::conditional_t<HostBits == 16, uint16_t, uint8_t>;

// The bits of a host sample type, as the passes below are written for.
template <typename H>
constexpr int kBitsOf = int(sizeof(H)) * 8;

// The byte order of an 8-bit pixel whose RGBA channel c sits at
// position[c], as a permutation of a little-endian 32-bit RGBA word.
enum class Order8 { kRgba, kArgb, kBgra, kOther };

Order8 OrderOf(const int (&position)[4]) {
  auto is = [&](int r, int g, int b, int a) {
    return position[0] == r && position[1] == g && position[2] == b && position[3] == a;
  };
  if (is(0, 1, 2, 3)) return Order8::kRgba;
  if (is(1, 2, 3, 0)) return Order8::kArgb;
  if (is(2, 1, 0, 3)) return Order8::kBgra;
  return Order8::kOther;
}

// An 8-bit pixel between RGBA and `order`, a 32-bit word at a time (the
// same move both ways for these orders but ARGB, whose inverse rotates the
// other way).  Plain shifts and masks, which the compiler turns into vector
// code in the row loops below.
inline uint32_t Reorder8(uint32_t v, Order8 order, bool toRgba) {
  if (order == Order8::kArgb) return toRgba ? (v >> 8 | v << 24) : (v << 8 | v >> 24);
  if (order == Order8::kBgra) return (v & 0xFF00FF00u) | (v >> 16 & 0xFFu) | (v & 0xFFu) << 16;
  return v;
}

// One row of 8-bit pixels between RGBA and `order`.
void MoveRow8(const uint8_t* from, uint8_t* to, int32_t width, Order8 order, bool toRgba) {
  for (int32_t x = 0; x < width; ++x) {
    uint32_t v;
    std::memcpy(&v, from + size_t(x) * 4, 4);
    v = Reorder8(v, order, toRgba);
    std::memcpy(to + size_t(x) * 4, &v, 4);
  }
}

// The same within one row: a pointer of its own, so that the loop needs no
// check that two rows overlap.
void MoveRow8InPlace(uint8_t* row, int32_t width, Order8 order, bool toRgba) {
  for (int32_t x = 0; x < width; ++x) {
    uint32_t v;
    std::memcpy(&v, row + size_t(x) * 4, 4);
    v = Reorder8(v, order, toRgba);
    std::memcpy(row + size_t(x) * 4, &v, 4);
  }
}

// One row of 8-bit RGB pixels, 3 bytes each, into `order`, opaque.
void MoveRgbRow8(const uint8_t* from, uint8_t* to, int32_t width, Order8 order) {
  for (int32_t x = 0; x < width; ++x) {
    const uint8_t* px = from + size_t(x) * 3;
    const uint32_t v = Reorder8(
        uint32_t(px[0]) | uint32_t(px[1]) << 8 | uint32_t(px[2]) << 16 | uint32_t(0xFF) << 24,
        order, false);
    std::memcpy(to + size_t(x) * 4, &v, 4);
  }
}

// One row of 8-bit pixels in `order` into RGB, 3 bytes each, alpha left out.
void MoveRowToRgb8(const uint8_t* from, uint8_t* to, int32_t width, Order8 order) {
  for (int32_t x = 0; x < width; ++x) {
    uint32_t v;
    std::memcpy(&v, from + size_t(x) * 4, 4);
    v = Reorder8(v, order, true);
    uint8_t* px = to + size_t(x) * 3;
    px[0] = uint8_t(v);
    px[1] = uint8_t(v >> 8);
    px[2] = uint8_t(v >> 16);
  }
}

// The 8-bit layouts the rows above move whole pixels of: RGBA and RGB.
bool MovesWhole8(const ChannelLayout& layout, Order8 order) {
  return !layout.grey && order != Order8::kOther &&
         ((layout.channels == 4 && layout.alpha == 3) ||
          (layout.channels == 3 && layout.alpha < 0));
}

template <int HostBits, typename Sample>
void FileToHostImpl(const Sample* in, const ChannelLayout& layout, const HostPixels& out) {
  using H = HostSample<HostBits>;
  if constexpr (HostBits == 8 && std::is_same_v<Sample, uint8_t>) {
    const Order8 order = OrderOf(out.position);
    if (MovesWhole8(layout, order)) {
      const size_t inRow = size_t(out.width) * size_t(layout.channels);
      for (int32_t y = 0; y < out.height; ++y) {
        const uint8_t* from = in + size_t(y) * inRow;
        uint8_t* to = out.data + ptrdiff_t(y) * out.rowBytes;
        if (layout.channels == 4)
          MoveRow8(from, to, out.width, order, false);
        else
          MoveRgbRow8(from, to, out.width, order);
      }
      return;
    }
  }
  const H opaque = H(HostOpaque(HostBits));
  for (int32_t y = 0; y < out.height; ++y) {
    uint8_t* row = out.data + ptrdiff_t(y) * out.rowBytes;
    for (int32_t x = 0; x < out.width; ++x, in += layout.channels) {
      H px[4];
      for (int c = 0; c < 3; ++c)
        px[out.position[c]] = H(ToHostSample<HostBits>(in[layout.grey ? 0 : c]));
      px[out.position[3]] =
          layout.alpha >= 0 ? H(ToHostSample<HostBits>(in[layout.alpha])) : opaque;
      std::memcpy(row + size_t(x) * sizeof(px), px, sizeof(px));
    }
  }
}

template <int HostBits, typename Sample>
void HostToFileImpl(const HostPixels& image, const ChannelLayout& layout, Sample* out) {
  using H = HostSample<HostBits>;
  if constexpr (HostBits == 8 && std::is_same_v<Sample, uint8_t>) {
    const Order8 order = OrderOf(image.position);
    if (MovesWhole8(layout, order)) {
      const size_t outRow = size_t(image.width) * size_t(layout.channels);
      for (int32_t y = 0; y < image.height; ++y) {
        const uint8_t* from = image.data + ptrdiff_t(y) * image.rowBytes;
        uint8_t* to = out + size_t(y) * outRow;
        if (layout.channels == 4)
          MoveRow8(from, to, image.width, order, true);
        else
          MoveRowToRgb8(from, to, image.width, order);
      }
      return;
    }
  }
  const int colours = layout.grey ? 1 : 3;
  for (int32_t y = 0; y < image.height; ++y) {
    const uint8_t* row = image.data + ptrdiff_t(y) * image.rowBytes;
    for (int32_t x = 0; x < image.width; ++x, out += layout.channels) {
      H px[4];
      std::memcpy(px, row + size_t(x) * sizeof(px), sizeof(px));
      for (int c = 0; c < colours; ++c)
        out[c] = ToFileSample<HostBits, Sample>(px[image.position[c]]);
      if (layout.alpha >= 0)
        out[layout.alpha] = ToFileSample<HostBits, Sample>(px[image.position[3]]);
    }
  }
}

// Where RGBA channel c sits in a pixel, as constants for the orders hosts
// use, so that a pass over the pixels is vector code, else as the frame
// says.
template <int R, int G, int B, int A>
struct FixedPositions {
  static constexpr int at[4] = {R, G, B, A};
};
struct FramePositions {
  const int* at;
};

template <typename Pass>
void VisitPositions(const int (&position)[4], Pass&& pass) {
  switch (OrderOf(position)) {
    case Order8::kRgba:
      return pass(FixedPositions<0, 1, 2, 3>{});
    case Order8::kArgb:
      return pass(FixedPositions<1, 2, 3, 0>{});
    case Order8::kBgra:
      return pass(FixedPositions<2, 1, 0, 3>{});
    default:
      return pass(FramePositions{position});
  }
}

// A frame whose rows hold RGBA file samples at its depth, turned into host
// samples in its own order, pixel by pixel where each lies.  The rows are
// the frame's own (aligned for their samples), read and written as samples:
// with the positions as constants this is vector code.
template <int HostBits>
void FileToHostInPlaceImpl(const HostPixels& frame) {
  using H = HostSample<HostBits>;
  const Order8 order = OrderOf(frame.position);
  VisitPositions(frame.position, [&](auto positions) {
    for (int32_t y = 0; y < frame.height; ++y) {
      uint8_t* row = frame.data + ptrdiff_t(y) * frame.rowBytes;
      if (HostBits == 8 && order != Order8::kOther) {
        MoveRow8InPlace(row, frame.width, order, false);
        continue;
      }
      H* px = reinterpret_cast<H*>(row);
      for (int32_t x = 0; x < frame.width; ++x, px += 4) {
        const H file[4] = {px[0], px[1], px[2], px[3]};
        H host[4];
        for (int c = 0; c < 4; ++c) host[positions.at[c]] = H(ToHostSample<HostBits>(file[c]));
        for (int c = 0; c < 4; ++c) px[c] = host[c];
      }
    }
  });
}

// The inverse: host samples in the frame's order turned into RGBA file
// samples at its depth.
template <int HostBits>
void HostToFileInPlaceImpl(const HostPixels& frame) {
  using H = HostSample<HostBits>;
  const Order8 order = OrderOf(frame.position);
  VisitPositions(frame.position, [&](auto positions) {
    for (int32_t y = 0; y < frame.height; ++y) {
      uint8_t* row = frame.data + ptrdiff_t(y) * frame.rowBytes;
      if (HostBits == 8 && order != Order8::kOther) {
        MoveRow8InPlace(row, frame.width, order, true);
        continue;
      }
      H* px = reinterpret_cast<H*>(row);
      for (int32_t x = 0; x < frame.width; ++x, px += 4) {
        const H host[4] = {px[0], px[1], px[2], px[3]};
        for (int c = 0; c < 4; ++c) px[c] = ToFileSample<HostBits, H>(host[positions.at[c]]);
      }
    }
  });
}

template <int HostBits>
bool IsGreyImpl(const HostPixels& image) {
  using H = HostSample<HostBits>;
  for (int32_t y = 0; y < image.height; ++y) {
    const uint8_t* row = image.data + ptrdiff_t(y) * image.rowBytes;
    for (int32_t x = 0; x < image.width; ++x) {
      H px[4];
      std::memcpy(px, row + size_t(x) * sizeof(px), sizeof(px));
      if (px[image.position[0]] != px[image.position[1]] ||
          px[image.position[0]] != px[image.position[2]])
        return false;
    }
  }
  return true;
}

}  // namespace

template <typename Sample>
void FileToHost(const Sample* samples, const ChannelLayout& layout, const HostPixels& out) {
  hostkit::VisitDepth(
      out.bits, [&](auto host) { FileToHostImpl<kBitsOf<decltype(host)>>(samples, layout, out); });
}

template <typename Sample>
void HostToFile(const HostPixels& image, const ChannelLayout& layout, Sample* samples) {
  hostkit::VisitDepth(image.bits, [&](auto host) {
    HostToFileImpl<kBitsOf<decltype(host)>>(image, layout, samples);
  });
}

template <typename Sample>
void HostToFile(const HostPixels& image, int channels, Sample* samples) {
  HostToFile(image, ChannelLayout::Rgb(channels == 4), samples);
}

void FileToHostInPlace(const HostPixels& frame) {
  hostkit::VisitDepth(frame.bits,
                      [&](auto host) { FileToHostInPlaceImpl<kBitsOf<decltype(host)>>(frame); });
}

void HostToFileInPlace(const HostPixels& frame) {
  hostkit::VisitDepth(frame.bits,
                      [&](auto host) { HostToFileInPlaceImpl<kBitsOf<decltype(host)>>(frame); });
}

bool IsGrey(const HostPixels& image) {
  return hostkit::VisitDepth(image.bits,
                             [&](auto host) { return IsGreyImpl<kBitsOf<decltype(host)>>(image); });
}

template <typename Sample>
void FileToHost(const Sample* samples, const ChannelLayout& layout, hostkit::RgbaImage* out) {
  FileToHost(samples, layout, HostPixels::Of(*out));
}

template <typename Sample>
void HostToFile(const hostkit::RgbaImage& image, int channels, Sample* samples) {
  HostToFile(HostPixels::Of(const_cast<hostkit::RgbaImage&>(image)), channels, samples);
}

template void FileToHost(const uint8_t*, const ChannelLayout&, hostkit::RgbaImage*);
template void FileToHost(const uint16_t*, const ChannelLayout&, hostkit::RgbaImage*);
template void HostToFile(const hostkit::RgbaImage&, int, uint8_t*);
template void HostToFile(const hostkit::RgbaImage&, int, uint16_t*);
template void FileToHost(const uint8_t*, const ChannelLayout&, const HostPixels&);
template void FileToHost(const uint16_t*, const ChannelLayout&, const HostPixels&);
template void HostToFile(const HostPixels&, int, uint8_t*);
template void HostToFile(const HostPixels&, int, uint16_t*);
template void HostToFile(const HostPixels&, const ChannelLayout&, uint8_t*);
template void HostToFile(const HostPixels&, const ChannelLayout&, uint16_t*);

}  // namespace autocolor::media
