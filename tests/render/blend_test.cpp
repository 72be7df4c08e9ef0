// "Blend With Original" on small frames with known answers, in both hosts'
// channel orders and at both depths.
#include "render/blend.h"

#include <gtest/gtest.h>

#include "hostkit/frames.h"

namespace {

using autocolor::BlendWithOriginal;
using hostkit::HostFrame;
using hostkit::PixelOrder;
using hostkit::RgbaImage;

// One-pixel image (r, g, b, a).
RgbaImage Pixel(int bits, uint16_t r, uint16_t g, uint16_t b, uint16_t a) {
  RgbaImage image = RgbaImage::Make(1, 1, bits);
  const uint16_t v[4] = {r, g, b, a};
  for (int c = 0; c < 4; ++c) image.Set(0, 0, c, v[c]);
  return image;
}

struct PixelCase {
  const char* name;
  int bits;
  uint16_t corrected[4];  // r, g, b, a
  uint16_t original[4];
  int32_t factor;
  uint16_t expected[4];
};

class BlendPixel : public ::testing::TestWithParam<std::tuple<PixelCase, PixelOrder>> {};

TEST_P(BlendPixel, GivesTheWeightedMean) {
  const PixelCase& c = std::get<0>(GetParam());
  const PixelOrder order = std::get<1>(GetParam());
  HostFrame corrected = HostFrame::FromRgba(
      Pixel(c.bits, c.corrected[0], c.corrected[1], c.corrected[2], c.corrected[3]), order);
  HostFrame original = HostFrame::FromRgba(
      Pixel(c.bits, c.original[0], c.original[1], c.original[2], c.original[3]), order);
  HostFrame destination(1, 1, c.bits, order);
  const int editing = order == PixelOrder::kBgra;
  ASSERT_EQ(BlendWithOriginal(corrected.world(), original.world(), c.factor, editing,
                              destination.world()),
            kKxErrNone);
  // In place, with the corrected frame as destination, the answer is the same.
  ASSERT_EQ(
      BlendWithOriginal(corrected.world(), original.world(), c.factor, editing, corrected.world()),
      kKxErrNone);
  for (const HostFrame* out : {&destination, &corrected}) {
    const RgbaImage result = out->ToRgba();
    for (int ch = 0; ch < 4; ++ch) EXPECT_EQ(result.Get(0, 0, ch), c.expected[ch]) << ch;
  }
}

const PixelCase kPixelCases[] = {
    {"HalfOfBlackAndWhite", 8, {0, 0, 0, 255}, {255, 255, 255, 255}, 32768, {128, 128, 128, 255}},
    {"FullOriginal", 8, {10, 20, 30, 40}, {50, 60, 70, 80}, 65536, {50, 60, 70, 80}},
    {"Nothing", 8, {10, 20, 30, 40}, {50, 60, 70, 80}, 0, {10, 20, 30, 40}},
    {"BelowZeroIsZero", 8, {10, 20, 30, 40}, {50, 60, 70, 80}, -5, {10, 20, 30, 40}},
    {"AboveUnityIsUnity", 8, {10, 20, 30, 40}, {50, 60, 70, 80}, 1 << 20, {50, 60, 70, 80}},
    // A transparent corrected pixel takes the original's colour;
    // alpha = (200 * 16384 + 32768) >> 16 = 50.
    {"TransparentCorrected", 8, {1, 2, 3, 0}, {100, 150, 200, 200}, 16384, {100, 150, 200, 50}},
    // A transparent original keeps the corrected colour.
    {"TransparentOriginal", 8, {1, 2, 3, 255}, {100, 150, 200, 0}, 16384, {1, 2, 3, 191}},
    {"BothTransparent", 8, {1, 2, 3, 0}, {100, 150, 200, 0}, 16384, {100, 150, 200, 0}},
    // wA = 128 * 49152, wB = 255 * 16384: (40 wA + 200 wB + W / 2) / W = 104.
    {"AlphaWeighted", 8, {40, 40, 40, 128}, {200, 200, 200, 255}, 16384, {104, 104, 104, 160}},
    {"Deep",
     16,
     {0, 0, 0, 32768},
     {32768, 32768, 32768, 32768},
     32768,
     {16384, 16384, 16384, 32768}},
    {"DeepAlphaWeighted",
     16,
     {1000, 2000, 3000, 16384},
     {30000, 20000, 10000, 32768},
     16384,
     {12600, 9200, 5800, 20480}},
};

INSTANTIATE_TEST_SUITE_P(Cases, BlendPixel,
                         ::testing::Combine(::testing::ValuesIn(kPixelCases),
                                            ::testing::Values(PixelOrder::kArgb,
                                                              PixelOrder::kBgra)),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param).name) +
                                  (std::get<1>(info.param) == PixelOrder::kArgb ? "Argb" : "Bgra");
                         });

TEST(Blend, EachFrameAdvancesByItsOwnRowBytes) {
  RgbaImage a = RgbaImage::Make(3, 4, 16), b = RgbaImage::Make(3, 4, 16);
  for (int32_t y = 0; y < 4; ++y)
    for (int32_t x = 0; x < 3; ++x)
      for (int c = 0; c < 4; ++c) {
        a.Set(x, y, c, uint16_t(c == 3 ? 32768 : 1000 * (x + 1) + y));
        b.Set(x, y, c, uint16_t(c == 3 ? 32768 : 3000 * (y + 1) + x));
      }
  HostFrame corrected = HostFrame::FromRgba(a, PixelOrder::kArgb, 6);
  HostFrame original = HostFrame::FromRgba(b, PixelOrder::kArgb, 0, /*bottomUp=*/true);
  HostFrame destination(3, 4, 16, PixelOrder::kArgb, 10);
  ASSERT_EQ(BlendWithOriginal(corrected.world(), original.world(), 32768, 0, destination.world()),
            kKxErrNone);
  const RgbaImage out = destination.ToRgba();
  for (int32_t y = 0; y < 4; ++y)
    for (int32_t x = 0; x < 3; ++x)
      for (int c = 0; c < 3; ++c) {
        const uint32_t expect = (uint32_t(a.Get(x, y, c)) + b.Get(x, y, c) + 1) / 2;
        EXPECT_EQ(out.Get(x, y, c), expect) << x << "," << y;
      }
  // The row padding of the destination is untouched.
  for (int32_t y = 0; y < 4; ++y)
    for (int i = 0; i < 10; ++i)
      EXPECT_EQ(destination.storage()[size_t(y) * (3 * 8 + 10) + 3 * 8 + size_t(i)],
                HostFrame::kPaddingMarker);
}

TEST(Blend, MissingFramesAreRefused) {
  HostFrame f(2, 2, 8, PixelOrder::kArgb);
  World empty = *f.world();
  empty.data = nullptr;
  EXPECT_EQ(BlendWithOriginal(nullptr, f.world(), 100, 0, f.world()), kKxErrInternal);
  EXPECT_EQ(BlendWithOriginal(f.world(), &empty, 100, 0, f.world()), kKxErrInternal);
  EXPECT_EQ(BlendWithOriginal(f.world(), f.world(), 100, 0, nullptr), kKxErrInternal);
}

}  // namespace
