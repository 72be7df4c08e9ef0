// The benchmark frames; see bench_frames.h.
//
// Variant 0 is PhotoLike itself.  The other variants add a fresh grain of
// up to two levels (in 16-bit samples, two levels' worth) to every colour
// sample of variant 0: regenerating the picture from another seed would cost
// seconds per 4K frame and change nothing that matters here.
#include "bench_frames.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <tuple>
#include <vector>

#include "test_images.h"

namespace autocolor_bench {
namespace {

using hostkit::HostFrame;
using hostkit::PixelOrder;
using hostkit::RgbaImage;

using FrameKey = std::tuple<int32_t, int32_t, int, int>;  // width, height, bits, variant

hostkit::RgbaImage WithFreshGrain(const RgbaImage& base, int variant) {
  RgbaImage image = base;
  const int full = base.bits == 16 ? hostkit::kHostMax16 : hostkit::kHostMax8;
  const int level = base.bits == 16 ? 128 : 1;  // one 8-bit level in samples
  uint32_t state = 0x9e3779b9u * static_cast<uint32_t>(variant + 1);
  for (int32_t y = 0; y < image.height; ++y) {
    for (int32_t x = 0; x < image.width; ++x) {
      for (int c = 0; c < 3; ++c) {
        state = state * 1664525u + 1013904223u;
        const int grain = static_cast<int>(state >> 29) % 5 - 2;  // -2 .. 2
        const int v = image.Get(x, y, c) + grain * level;
        image.Set(x, y, c, static_cast<uint16_t>(std::clamp(v, 0, full)));
      }
    }
  }
  return image;
}

}  // namespace

std::string DepthName(int bits) {
  return bits == 16 ? "16bit" : "8bit";
}

const RgbaImage& BenchFrame(const FrameSize& size, int bits, int variant) {
  static std::map<FrameKey, std::unique_ptr<RgbaImage>> frames;
  const FrameKey key{size.width, size.height, bits, variant};
  auto it = frames.find(key);
  if (it != frames.end()) return *it->second;
  RgbaImage image = variant == 0 ? autocolor_test::PhotoLike(size.width, size.height, bits)
                                 : WithFreshGrain(BenchFrame(size, bits, 0), variant);
  return *frames.emplace(key, std::make_unique<RgbaImage>(std::move(image))).first->second;
}

const HostFrame& BenchHostFrame(const FrameSize& size, int bits, PixelOrder order, int variant) {
  using HostKey = std::tuple<FrameKey, PixelOrder>;
  static std::map<HostKey, std::unique_ptr<HostFrame>> frames;
  const HostKey key{{size.width, size.height, bits, variant}, order};
  auto it = frames.find(key);
  if (it != frames.end()) return *it->second;
  auto frame =
      std::make_unique<HostFrame>(HostFrame::FromRgba(BenchFrame(size, bits, variant), order));
  return *frames.emplace(key, std::move(frame)).first->second;
}

bool WriteRawClip(const FrameSize& size, int bits, int frames, const std::string& path) {
  std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(path.c_str(), "wb"), &std::fclose);
  if (!file) return false;
  std::vector<uint8_t> raw;
  for (int i = 0; i < frames; ++i) {
    const RgbaImage& image = BenchFrame(size, bits, i % kClipVariants);
    if (bits == 8) {
      raw = image.bytes;
    } else {
      // ffmpeg's 16-bit range is 0..65535, the host's 0..32768.
      raw.resize(image.bytes.size());
      for (size_t s = 0; s < image.SampleCount(); ++s) {
        uint16_t v;
        std::memcpy(&v, image.bytes.data() + 2 * s, 2);
        v = hostkit::HostToFile16(v);
        raw[2 * s] = static_cast<uint8_t>(v & 0xff);
        raw[2 * s + 1] = static_cast<uint8_t>(v >> 8);
      }
    }
    if (std::fwrite(raw.data(), 1, raw.size(), file.get()) != raw.size()) return false;
  }
  return std::fflush(file.get()) == 0;
}

}  // namespace autocolor_bench
