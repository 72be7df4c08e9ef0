#include "pixel_convert.h"

#include <cstring>
#include <type_traits>

namespace autocolor::cli {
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

template <int HostBits, typename Sample>
void FileToHostImpl(const Sample* in, const ChannelLayout& layout, hostkit::RgbaImage* out) {
  using H = HostSample<HostBits>;
  const size_t pixels = size_t(out->width) * size_t(out->height);
  const H opaque = H(HostOpaque(HostBits));
  uint8_t* dst = out->bytes.data();
  for (size_t i = 0; i < pixels; ++i, in += layout.channels) {
    H px[4];
    for (int c = 0; c < 3; ++c) px[c] = H(ToHostSample<HostBits>(in[layout.grey ? 0 : c]));
    px[3] = layout.alpha >= 0 ? H(ToHostSample<HostBits>(in[layout.alpha])) : opaque;
    std::memcpy(dst + i * sizeof(px), px, sizeof(px));
  }
}

template <int HostBits, typename Sample>
void HostToFileImpl(const hostkit::RgbaImage& image, const ChannelLayout& layout, Sample* out) {
  using H = HostSample<HostBits>;
  const size_t pixels = size_t(image.width) * size_t(image.height);
  const int colours = layout.grey ? 1 : 3;
  const uint8_t* src = image.bytes.data();
  for (size_t i = 0; i < pixels; ++i, out += layout.channels) {
    H px[4];
    std::memcpy(px, src + i * sizeof(px), sizeof(px));
    for (int c = 0; c < colours; ++c) out[c] = ToFileSample<HostBits, Sample>(px[c]);
    if (layout.alpha >= 0) out[layout.alpha] = ToFileSample<HostBits, Sample>(px[3]);
  }
}

template <int HostBits>
bool IsGreyImpl(const hostkit::RgbaImage& image) {
  using H = HostSample<HostBits>;
  const size_t pixels = size_t(image.width) * size_t(image.height);
  const uint8_t* src = image.bytes.data();
  for (size_t i = 0; i < pixels; ++i) {
    H px[4];
    std::memcpy(px, src + i * sizeof(px), sizeof(px));
    if (px[0] != px[1] || px[0] != px[2]) return false;
  }
  return true;
}

}  // namespace

template <typename Sample>
void FileToHost(const Sample* samples, const ChannelLayout& layout, hostkit::RgbaImage* out) {
  if (out->bits == 16)
    FileToHostImpl<16>(samples, layout, out);
  else
    FileToHostImpl<8>(samples, layout, out);
}

template <typename Sample>
void HostToFile(const hostkit::RgbaImage& image, const ChannelLayout& layout, Sample* samples) {
  if (image.bits == 16)
    HostToFileImpl<16>(image, layout, samples);
  else
    HostToFileImpl<8>(image, layout, samples);
}

template <typename Sample>
void HostToFile(const hostkit::RgbaImage& image, int channels, Sample* samples) {
  HostToFile(image, ChannelLayout::Rgb(channels == 4), samples);
}

bool IsGrey(const hostkit::RgbaImage& image) {
  return image.bits == 16 ? IsGreyImpl<16>(image) : IsGreyImpl<8>(image);
}

template void FileToHost(const uint8_t*, const ChannelLayout&, hostkit::RgbaImage*);
template void FileToHost(const uint16_t*, const ChannelLayout&, hostkit::RgbaImage*);
template void HostToFile(const hostkit::RgbaImage&, int, uint8_t*);
template void HostToFile(const hostkit::RgbaImage&, int, uint16_t*);
template void HostToFile(const hostkit::RgbaImage&, const ChannelLayout&, uint8_t*);
template void HostToFile(const hostkit::RgbaImage&, const ChannelLayout&, uint16_t*);

}  // namespace autocolor::cli
