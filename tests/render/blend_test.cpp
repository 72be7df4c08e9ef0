// "Blend With Original" on small frames with known answers, in both hosts'
// channel orders and at both depths; then the blend's shortcuts (no division
// where the alphas agree, a reciprocal per weight where they differ) and
// the frame store's pass that mixes the original in while it stores, held
// against the blend as defined, on varied frames.
#include "render/blend.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "../framestore/varied_frames.h"
#include "framestore/frame_store.h"
#include "hostkit/frames.h"
#include "simd_targets.h"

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

// --- Against the definition, on varied frames --------------------------------

using autocolor::testing::Content;
using autocolor::testing::ForEachVariedFrame;
using autocolor::testing::FrameShape;
using autocolor::testing::InterleavedFrame;

// The blend as defined: one division per colour sample of every pixel.
template <typename T>
void ReferenceBlend(const World& a, const World& b, int32_t factor, int alpha, World* d) {
  using Wide = std::conditional_t<sizeof(T) == 1, uint32_t, uint64_t>;
  const uint32_t f = uint32_t(std::clamp(factor, 0, 65536));
  const int first = alpha == 0 ? 1 : 0;
  for (int32_t y = 0; y < a.height; ++y)
    for (int32_t x = 0; x < a.width; ++x) {
      const T* pa = static_cast<const T*>(a.data) + y * (a.rowBytes / int(sizeof(T))) + 4 * x;
      const T* pb = static_cast<const T*>(b.data) + y * (b.rowBytes / int(sizeof(T))) + 4 * x;
      T* pd = static_cast<T*>(d->data) + y * (d->rowBytes / int(sizeof(T))) + 4 * x;
      const Wide wA = Wide(pa[alpha]) * (65536u - f), wB = Wide(pb[alpha]) * f, w = wA + wB;
      T out[4];
      for (int c = 0; c < 3; ++c) {
        const Wide ca = pa[first + c], cb = pb[first + c];
        out[c] = f == 0                  ? T(ca)
                 : f == 65536 || wA == 0 ? T(cb)
                 : wB == 0               ? T(ca)
                                         : T((ca * wA + cb * wB + (w >> 1)) / w);
      }
      out[3] = f == 0 ? pa[alpha] : f == 65536 ? pb[alpha] : T((w + 32768u) >> 16);
      pd[alpha] = out[3];
      for (int c = 0; c < 3; ++c) pd[first + c] = out[c];
    }
}

constexpr int32_t kFactors[] = {-3, 0, 1, 777, 32768, 65535, 65536, 70000};

template <typename Param>
class BlendPaths : public autocolor_test::OnTargetTest<Param> {};
TYPED_TEST_SUITE(BlendPaths, autocolor_test::SamplesOnTargets, autocolor_test::TargetNames);

// The original's alphas: every third pixel shares the corrected alpha, every
// fifth is transparent, the rest differ (as noise has them).
template <typename T>
void MixAlphas(InterleavedFrame<T>& corrected, InterleavedFrame<T>& original, int alpha) {
  for (int32_t y = 0; y < corrected.world.height; ++y)
    for (int32_t x = 0; x < corrected.world.width; ++x) {
      const int32_t i = y * corrected.world.width + x;
      if (i % 3 == 0) original.At(x, y, alpha) = corrected.At(x, y, alpha);
      if (i % 5 == 0) original.At(x, y, alpha) = 0;
      if (i % 7 == 0) corrected.At(x, y, alpha) = 0;
    }
}

TYPED_TEST(BlendPaths, BlendMatchesTheDefinition) {
  using T = typename TypeParam::Sample;
  ForEachVariedFrame<T>(1, [](const FrameShape& shape, InterleavedFrame<T>& corrected,
                              autocolor::PixelLayout layout) {
    const int alpha = layout == autocolor::BGRA ? 3 : 0;
    InterleavedFrame<T> original(shape, Content::kNoise, 99);
    MixAlphas(corrected, original, alpha);
    for (int32_t factor : kFactors) {
      InterleavedFrame<T> expected(shape, Content::kFlat, 1), out(shape, Content::kFlat, 1);
      ReferenceBlend<T>(corrected.world, original.world, factor, alpha, &expected.world);
      ASSERT_EQ(
          BlendWithOriginal(&corrected.world, &original.world, factor, alpha == 3, &out.world),
          kKxErrNone);
      ASSERT_EQ(out.pixels, expected.pixels) << "factor " << factor;
    }
  });
}

// The render's store that mixes the original in as it goes gives what the
// store followed by the blend gives, padding untouched.
TYPED_TEST(BlendPaths, MixedStoreMatchesStoreThenBlend) {
  using T = typename TypeParam::Sample;
  const autocolor::ChannelLevels levels[4] = {
      {0, 255, 0, 255, 100}, {18, 240, 3, 250, 100}, {12, 236, 0, 255, 160}, {25, 245, 9, 255, 70}};
  ForEachVariedFrame<T>(
      5, [&](const FrameShape& shape, InterleavedFrame<T>& input, autocolor::PixelLayout layout) {
        const int alpha = layout == autocolor::BGRA ? 3 : 0;
        for (int32_t y = 0; y < shape.height; ++y)
          for (int32_t x = 0; x < shape.width; x += 4) input.At(x, y, alpha) = 0;
        for (int32_t factor : kFactors) {
          std::unique_ptr<autocolor::CFrameStoreBase> separate, mixed;
          for (auto* store : {&separate, &mixed}) {
            ASSERT_EQ(autocolor::CreateFrameStore(8 * sizeof(T), layout, 1, store), kKxErrNone);
            ASSERT_EQ((*store)->Attach(&input.world), kKxErrNone);
            ASSERT_EQ((*store)->Load(), kKxErrNone);
          }
          InterleavedFrame<T> expected(shape, Content::kFlat, 3), out(shape, Content::kFlat, 3);
          ASSERT_EQ(separate->StoreCorrected(&expected.world, levels), kKxErrNone);
          ASSERT_EQ(
              BlendWithOriginal(&expected.world, &input.world, factor, alpha == 3, &expected.world),
              kKxErrNone);
          ASSERT_EQ(mixed->StoreCorrectedMixed(&out.world, levels, factor), kKxErrNone);
          ASSERT_EQ(out.pixels, expected.pixels) << "factor " << factor;
        }
      });
}

}  // namespace
