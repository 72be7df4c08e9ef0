// Every packed order GStreamer names crosses to the host's alpha, red,
// green, blue and back: 8-bit samples unchanged, 16-bit ones through the
// host's range as the tool converts them, alpha opaque where a pixel has
// none, and on the way out colours only, or every byte of a fresh buffer.
#include <gtest/gtest.h>

#include <vector>

#include "packed_pixels.h"

namespace autocolor::gst {
namespace {

struct LayoutCase {
  const char* name;
  PackedLayout layout;
};

// Offsets as GStreamer's format table gives them.
const LayoutCase kLayouts[] = {
    {"RGBA", {1, 4, 0, 1, 2, 3, -1, false}},      {"BGRA", {1, 4, 2, 1, 0, 3, -1, false}},
    {"ARGB", {1, 4, 1, 2, 3, 0, -1, false}},      {"ABGR", {1, 4, 3, 2, 1, 0, -1, false}},
    {"RGBx", {1, 4, 0, 1, 2, -1, 3, false}},      {"BGRx", {1, 4, 2, 1, 0, -1, 3, false}},
    {"xRGB", {1, 4, 1, 2, 3, -1, 0, false}},      {"xBGR", {1, 4, 3, 2, 1, -1, 0, false}},
    {"RGB", {1, 3, 0, 1, 2, -1, -1, false}},      {"BGR", {1, 3, 2, 1, 0, -1, -1, false}},
    {"RGBA64_LE", {2, 8, 0, 2, 4, 6, -1, false}}, {"RGBA64_BE", {2, 8, 0, 2, 4, 6, -1, true}},
    {"ARGB64_LE", {2, 8, 2, 4, 6, 0, -1, false}}, {"ARGB64_BE", {2, 8, 2, 4, 6, 0, -1, true}},
    {"BGRA64_LE", {2, 8, 4, 2, 0, 6, -1, false}}, {"ABGR64_BE", {2, 8, 6, 4, 2, 0, -1, true}},
};

constexpr int32_t kWidth = 5, kHeight = 3;
constexpr ptrdiff_t kPaddingBytes = 7;  // rows end in bytes that no pixel owns

// Sample `c` (0 red, 1 green, 2 blue, 3 alpha) of pixel `i`, as a file holds it.
uint16_t FileSample(const PackedLayout& l, int i, int c) {
  const uint16_t v = uint16_t(i * 4099 + c * 16411 + 7);
  return l.sampleBytes == 1 ? uint16_t(v & 0xFF) : v;
}

int OffsetOf(const PackedLayout& l, int c) {
  return c == 0 ? l.red : c == 1 ? l.green : c == 2 ? l.blue : l.alpha;
}

void Put(const PackedLayout& l, uint8_t* p, uint16_t v) {
  if (l.sampleBytes == 1) {
    *p = uint8_t(v);
  } else {
    p[l.bigEndian ? 0 : 1] = uint8_t(v >> 8);
    p[l.bigEndian ? 1 : 0] = uint8_t(v);
  }
}

uint16_t Get(const PackedLayout& l, const uint8_t* p) {
  if (l.sampleBytes == 1) return *p;
  return l.bigEndian ? uint16_t(p[0] << 8 | p[1]) : uint16_t(p[1] << 8 | p[0]);
}

ptrdiff_t Stride(const PackedLayout& l) {
  return ptrdiff_t(kWidth) * l.pixelBytes + kPaddingBytes;
}

std::vector<uint8_t> Packed(const PackedLayout& l) {
  std::vector<uint8_t> bytes(size_t(Stride(l) * kHeight), 0xA5);
  for (int i = 0; i < kWidth * kHeight; ++i) {
    uint8_t* pixel = bytes.data() + (i / kWidth) * Stride(l) + (i % kWidth) * l.pixelBytes;
    for (int c = 0; c < 4; ++c)
      if (OffsetOf(l, c) >= 0) Put(l, pixel + OffsetOf(l, c), FileSample(l, i, c));
  }
  return bytes;
}

uint16_t ToHost(const PackedLayout& l, uint16_t v) {
  return l.sampleBytes == 1 ? v : hostkit::FileToHost16(v);
}

class PackedPixels : public ::testing::TestWithParam<LayoutCase> {};

TEST_P(PackedPixels, EnterTheHostAsTheToolConvertsThem) {
  const PackedLayout& l = GetParam().layout;
  ASSERT_TRUE(Convertible(l));
  const std::vector<uint8_t> in = Packed(l);
  const hostkit::HostFrame frame = ToHostFrame(l, kWidth, kHeight, in.data(), Stride(l));
  const hostkit::RgbaImage rgba = frame.ToRgba();
  ASSERT_EQ(rgba.bits, l.bits());
  const uint16_t opaque = l.sampleBytes == 1 ? hostkit::kHostMax8 : hostkit::kHostMax16;
  for (int i = 0; i < kWidth * kHeight; ++i)
    for (int c = 0; c < 4; ++c) {
      const uint16_t expected = OffsetOf(l, c) >= 0 ? ToHost(l, FileSample(l, i, c)) : opaque;
      ASSERT_EQ(rgba.Get(i % kWidth, i / kWidth, c), expected)
          << "pixel " << i << ", channel " << c;
    }
}

TEST_P(PackedPixels, LeaveWithTheirColoursAndKeepEverythingElse) {
  const PackedLayout& l = GetParam().layout;
  const std::vector<uint8_t> in = Packed(l);
  hostkit::HostFrame frame = ToHostFrame(l, kWidth, kHeight, in.data(), Stride(l));
  // A corrected frame: new colours, alpha as it came in.
  hostkit::RgbaImage rgba = frame.ToRgba();
  for (int i = 0; i < kWidth * kHeight; ++i)
    for (int c = 0; c < 3; ++c)
      rgba.Set(i % kWidth, i / kWidth, c, uint16_t((i * 37 + c * 11) % 256));
  const hostkit::HostFrame corrected =
      hostkit::HostFrame::FromRgba(rgba, hostkit::PixelOrder::kArgb);

  for (bool everySample : {false, true}) {
    std::vector<uint8_t> out = everySample ? std::vector<uint8_t>(in.size(), 0x5A) : in;
    WritePacked(l, *corrected.world(), everySample, out.data(), Stride(l));
    for (int i = 0; i < kWidth * kHeight; ++i) {
      const uint8_t* pixel = out.data() + (i / kWidth) * Stride(l) + (i % kWidth) * l.pixelBytes;
      const uint8_t* original = in.data() + (i / kWidth) * Stride(l) + (i % kWidth) * l.pixelBytes;
      for (int c = 0; c < 3; ++c) {
        const uint16_t host = rgba.Get(i % kWidth, i / kWidth, c);
        const uint16_t expected = l.sampleBytes == 1 ? host : hostkit::HostToFile16(host);
        ASSERT_EQ(Get(l, pixel + OffsetOf(l, c)), expected) << i << "/" << c << " " << everySample;
      }
      if (l.alpha >= 0) {
        // 8-bit alpha is exact either way; 16-bit alpha is left as it was.
        const uint16_t expected = everySample && l.sampleBytes == 2
                                      ? hostkit::HostToFile16(ToHost(l, FileSample(l, i, 3)))
                                      : FileSample(l, i, 3);
        EXPECT_EQ(Get(l, pixel + l.alpha), expected) << i << " " << everySample;
      }
      if (l.padding >= 0) {
        EXPECT_EQ(pixel[l.padding], everySample ? 0xFF : original[l.padding]) << i;
      }
    }
    // Row padding is no pixel's.
    for (int y = 0; y < kHeight; ++y)
      for (ptrdiff_t b = kWidth * l.pixelBytes; b < Stride(l); ++b)
        EXPECT_EQ(out[size_t(y * Stride(l) + b)], everySample ? 0x5A : 0xA5);
  }
}

INSTANTIATE_TEST_SUITE_P(Orders, PackedPixels, ::testing::ValuesIn(kLayouts),
                         [](const ::testing::TestParamInfo<LayoutCase>& info) {
                           return info.param.name;
                         });

// The conversion of 16-bit samples computes the host's range without a
// division: every file sample must land where hostkit puts it.
TEST(PackedPixels, EverySixteenBitSampleEntersAsTheToolConvertsIt) {
  const PackedLayout rgba64 = kLayouts[10].layout;
  std::vector<uint8_t> row(65536 * 8);
  for (uint32_t v = 0; v < 65536; ++v)
    for (int c = 0; c < 4; ++c) Put(rgba64, row.data() + v * 8 + c * 2, uint16_t(v));
  const hostkit::RgbaImage image =
      ToHostFrame(rgba64, 65536, 1, row.data(), ptrdiff_t(row.size())).ToRgba();
  for (uint32_t v = 0; v < 65536; ++v)
    for (int c = 0; c < 4; ++c)
      ASSERT_EQ(image.Get(int32_t(v), 0, c), hostkit::FileToHost16(uint16_t(v))) << v;
}

TEST(PackedPixels, RefusesWhatIsNoPackedRgb) {
  EXPECT_FALSE(Convertible({1, 4, 0, 0, 2, 3, -1, false}));    // two colours at one offset
  EXPECT_FALSE(Convertible({1, 3, 0, 1, 3, -1, -1, false}));   // blue past the pixel
  EXPECT_FALSE(Convertible({2, 8, 1, 2, 4, 6, -1, false}));    // a sample across two
  EXPECT_FALSE(Convertible({4, 16, 0, 4, 8, 12, -1, false}));  // 32-bit samples
}

}  // namespace
}  // namespace autocolor::gst
