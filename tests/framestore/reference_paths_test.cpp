// The per-frame paths of the frame store, the histograms and the correction
// held against straightforward references written here from their
// definitions, on varied frames at both depths and in both layouts.  The
// library's loops are tuned for speed (wide loads, several partial counts,
// fused passes, AVX2 variants); these references are the plain loops, and
// every output sample and counter must be equal on every instruction-set
// target the machine runs.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "framestore/apply_correction.h"
#include "framestore/curves.h"
#include "framestore/frame_store.h"
#include "framestore/histograms.h"
#include "plane_frame.h"
#include "simd_targets.h"
#include "varied_frames.h"

namespace autocolor {
namespace {

using testing::Content;
using testing::FrameShape;
using testing::InterleavedFrame;
using testing::PlaneFrame;

// The level of a sample on the 0..255 scale, from its definition.
int ReferenceLevel(uint8_t v) {
  return v;
}
int ReferenceLevel(uint16_t v) {
  const int32_t s = v > 32768 ? 32768 : v;
  return ((s * 255 + 16384) >> 15) & 0xff;
}

// The plane that interleaved position p goes to.
int PlaneOfPosition(PixelLayout layout, int p) {
  return layout == ARGB ? p : 3 - p;
}

template <typename T>
std::vector<T> ReferenceLoad(InterleavedFrame<T>& frame, PixelLayout layout) {
  const int32_t w = frame.world.width, h = frame.world.height;
  const size_t plane = static_cast<size_t>(w) * h;
  std::vector<T> planes(4 * plane);
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x)
      for (int p = 0; p < 4; ++p)
        planes[PlaneOfPosition(layout, p) * plane + static_cast<size_t>(y) * w + x] =
            frame.At(x, y, p);
  return planes;
}

template <typename T>
void ReferenceStore(const std::vector<T>& alphaSource, const std::vector<T>& colourSource,
                    PixelLayout layout, InterleavedFrame<T>* out) {
  const int32_t w = out->world.width, h = out->world.height;
  const size_t plane = static_cast<size_t>(w) * h;
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x)
      for (int p = 0; p < 4; ++p) {
        const int k = PlaneOfPosition(layout, p);
        const std::vector<T>& source = k == kAlphaPlane ? alphaSource : colourSource;
        out->At(x, y, p) = source[k * plane + static_cast<size_t>(y) * w + x];
      }
}

// Histograms of planes 1..3 as AnalysisSettings describes them.
template <typename T>
std::vector<int32_t> ReferenceHistograms(const AnalysisSettings& s) {
  std::vector<int32_t> bins(1024, 0);
  const auto* base = static_cast<const unsigned char*>(s.data);
  for (int c = 1; c <= 3; ++c)
    for (int32_t y = 0; y < s.height; ++y) {
      const T* row = reinterpret_cast<const T*>(base + (static_cast<ptrdiff_t>(c) * s.height + y) *
                                                           s.planeRowBytes);
      for (int32_t x = 0; x < s.width; ++x) ++bins[c * 256 + ReferenceLevel(row[x])];
    }
  for (int c = 1; c <= 3; ++c)
    for (int i = 0; i < 256; ++i) bins[i] += bins[c * 256 + i];
  return bins;
}

// Planes 1..3 through the curves of `levels`, one lookup per sample.
template <typename T>
void ReferenceApply(const AnalysisSettings& s, const ChannelLevels* levels) {
  const bool deep = sizeof(T) == 2;
  LevelsCurve curves[4] = {LevelsCurve(deep), LevelsCurve(deep), LevelsCurve(deep),
                           LevelsCurve(deep)};
  BuildLevelsCurves(levels, curves);
  auto* base = static_cast<unsigned char*>(s.data);
  for (int c = 1; c <= 3; ++c)
    for (int32_t y = 0; y < s.height; ++y) {
      T* row =
          reinterpret_cast<T*>(base + (static_cast<ptrdiff_t>(c) * s.height + y) * s.planeRowBytes);
      for (int32_t x = 0; x < s.width; ++x) {
        if (deep)
          row[x] = static_cast<T>(curves[c].table16[std::min<int>(row[x], 32768) >> 3]);
        else
          row[x] = static_cast<T>(curves[c].table8[row[x]]);
      }
    }
}

// Levels records that bend every channel differently, gammas included.
const ChannelLevels kVariedLevels[][4] = {
    {{0, 255, 0, 255, 100}, {20, 235, 0, 255, 100}, {0, 255, 10, 245, 150}, {35, 200, 5, 250, 70}},
    {{0, 255, 0, 255, 100}, {0, 255, 0, 255, 100}, {0, 255, 0, 255, 100}, {0, 255, 0, 255, 100}},
    {{3, 250, 0, 255, 90}, {100, 104, 0, 255, 100}, {0, 128, 0, 255, 240}, {5, 255, 30, 200, 45}},
};

// The planes of `source` copied into planes whose rows are `padding`
// samples longer, the padding filled with a marker.
template <typename T>
PlaneFrame<T> PaddedPlanes(const std::vector<T>& source, int32_t w, int32_t h, int32_t padding) {
  PlaneFrame<T> padded(w, h, w + padding);
  std::fill(padded.samples.begin(), padded.samples.end(), static_cast<T>(0x5A));
  for (int k = 0; k < 4; ++k)
    for (int32_t y = 0; y < h; ++y)
      for (int32_t x = 0; x < w; ++x)
        padded.At(k, x, y) = source[(static_cast<size_t>(k) * h + y) * w + x];
  return padded;
}

template <typename Param>
class ReferencePaths : public autocolor_test::OnTargetTest<Param> {
 protected:
  using T = typename Param::Sample;

  // Runs `check` on every shape, content and layout, with a trace naming it.
  template <typename Check>
  void ForEachFrame(Check check) {
    testing::ForEachVariedFrame<T>(1, check);
  }

  static std::unique_ptr<CFrameStoreBase> LoadedStore(InterleavedFrame<T>& frame,
                                                      PixelLayout layout, int32_t inPlace) {
    std::unique_ptr<CFrameStoreBase> store;
    EXPECT_EQ(CreateFrameStore(8 * sizeof(T), layout, inPlace, &store), kKxErrNone);
    EXPECT_EQ(store->Attach(&frame.world), kKxErrNone);
    EXPECT_EQ(store->Load(), kKxErrNone);
    return store;
  }

  // The four planes of a buffer of `frame`'s size.
  static std::vector<T> Planes(void* buffer, const World& frame) {
    const T* first = static_cast<const T*>(buffer);
    return std::vector<T>(first, first + 4 * static_cast<size_t>(frame.width) * frame.height);
  }

  static AnalysisSettings SettingsOf(void* planes, int32_t w, int32_t h, int32_t rowSamples) {
    AnalysisSettings s{};
    s.width = w;
    s.height = h;
    s.channelCount = 3;
    s.planeRowBytes = rowSamples * static_cast<int32_t>(sizeof(T));
    s.bitsPerSample = 8 * static_cast<int32_t>(sizeof(T));
    s.data = planes;
    return s;
  }
};

TYPED_TEST_SUITE(ReferencePaths, autocolor_test::SamplesOnTargets, autocolor_test::TargetNames);

TYPED_TEST(ReferencePaths, LoadAndStoreMatchThePlainWalk) {
  using T = typename TypeParam::Sample;
  this->ForEachFrame([](const FrameShape& shape, InterleavedFrame<T>& frame, PixelLayout layout) {
    for (int32_t inPlace : {1, 0}) {
      auto store = TestFixture::LoadedStore(frame, layout, inPlace);
      ASSERT_EQ(TestFixture::Planes(store->SourcePlanes(), frame.world),
                ReferenceLoad(frame, layout));

      // Colour planes changed (into the result buffer when not in place), so
      // that Store is seen to take alpha and colour from the right planes.
      std::vector<T> colour = TestFixture::Planes(store->SourcePlanes(), frame.world);
      const size_t plane = static_cast<size_t>(shape.width) * shape.height;
      for (size_t i = plane; i < 4 * plane; ++i) colour[i] = static_cast<T>(colour[i] * 7 + i);
      std::copy(colour.begin() + plane, colour.end(), static_cast<T*>(store->ResultPlane(1)));

      InterleavedFrame<T> out(shape, Content::kNoise, 99);
      InterleavedFrame<T> expected(shape, Content::kNoise, 99);
      ASSERT_EQ(store->Store(&out.world), kKxErrNone);
      ReferenceStore(TestFixture::Planes(store->SourcePlanes(), frame.world), colour, layout,
                     &expected);
      ASSERT_EQ(out.pixels, expected.pixels) << (inPlace ? "in place" : "separate result buffer");
    }
  });
}

TYPED_TEST(ReferencePaths, HistogramsMatchThePlainCount) {
  using T = typename TypeParam::Sample;
  this->ForEachFrame([](const FrameShape& shape, InterleavedFrame<T>& frame, PixelLayout layout) {
    auto store = TestFixture::LoadedStore(frame, layout, 1);
    const AnalysisSettings s =
        TestFixture::SettingsOf(store->SourcePlanes(), shape.width, shape.height, shape.width);
    HistogramSet histograms;
    BuildChannelHistograms(histograms, s);
    ASSERT_EQ(std::vector<int32_t>(histograms.bins, histograms.bins + 1024),
              ReferenceHistograms<T>(s));

    // Planes with padded rows (planeRowBytes above width): only the width
    // of each row counts.
    PlaneFrame<T> padded = PaddedPlanes(TestFixture::Planes(store->SourcePlanes(), frame.world),
                                        shape.width, shape.height, 5);
    BuildChannelHistograms(histograms, padded.Settings());
    ASSERT_EQ(std::vector<int32_t>(histograms.bins, histograms.bins + 1024),
              ReferenceHistograms<T>(s));
  });
}

TYPED_TEST(ReferencePaths, CorrectionMatchesOneLookupPerSample) {
  using T = typename TypeParam::Sample;
  this->ForEachFrame([](const FrameShape& shape, InterleavedFrame<T>& frame, PixelLayout layout) {
    auto store = TestFixture::LoadedStore(frame, layout, 1);
    const std::vector<T> loaded = TestFixture::Planes(store->SourcePlanes(), frame.world);
    for (const auto& levels : kVariedLevels) {
      std::vector<T> planes = loaded;
      std::vector<T> expected = loaded;
      ApplyCorrection(
          TestFixture::SettingsOf(planes.data(), shape.width, shape.height, shape.width), levels);
      ReferenceApply<T>(
          TestFixture::SettingsOf(expected.data(), shape.width, shape.height, shape.width), levels);
      ASSERT_EQ(planes, expected);

      // Padded plane rows: the padding is left as it was.
      PlaneFrame<T> padded = PaddedPlanes(loaded, shape.width, shape.height, 3);
      PlaneFrame<T> paddedExpected = padded;
      ApplyCorrection(padded.Settings(), levels);
      ReferenceApply<T>(paddedExpected.Settings(), levels);
      ASSERT_EQ(padded.samples, paddedExpected.samples);
    }
  });
}

// The fused correction and store leaves the frame and the planes as
// ApplyCorrection followed by Store leaves them, padding untouched.
TYPED_TEST(ReferencePaths, StoreCorrectedMatchesCorrectionThenStore) {
  using T = typename TypeParam::Sample;
  this->ForEachFrame([](const FrameShape& shape, InterleavedFrame<T>& frame, PixelLayout layout) {
    for (const auto& levels : kVariedLevels) {
      auto separate = TestFixture::LoadedStore(frame, layout, 1);
      ApplyCorrection(
          TestFixture::SettingsOf(separate->SourcePlanes(), shape.width, shape.height, shape.width),
          levels);
      InterleavedFrame<T> expected(shape, Content::kNoise, 7);
      ASSERT_EQ(separate->Store(&expected.world), kKxErrNone);

      auto fused = TestFixture::LoadedStore(frame, layout, 1);
      InterleavedFrame<T> out(shape, Content::kNoise, 7);
      ASSERT_EQ(fused->StoreCorrected(&out.world, levels), kKxErrNone);
      ASSERT_EQ(out.pixels, expected.pixels);
      ASSERT_EQ(TestFixture::Planes(fused->SourcePlanes(), frame.world),
                TestFixture::Planes(separate->SourcePlanes(), frame.world));
    }
  });
}

TEST(StoreCorrected, RefusesWhatStoreRefusesAndMissingLevels) {
  InterleavedFrame<uint8_t> frame({4, 2, 0, false}, Content::kNoise, 5);
  std::unique_ptr<CFrameStoreBase> store;
  ASSERT_EQ(CreateFrameStore(8, ARGB, 1, &store), kKxErrNone);
  ASSERT_EQ(store->Attach(&frame.world), kKxErrNone);
  ASSERT_EQ(store->Load(), kKxErrNone);
  InterleavedFrame<uint8_t> out({4, 2, 0, false}, Content::kFlat, 5);
  const std::vector<uint8_t> before = out.pixels;
  EXPECT_EQ(store->StoreCorrected(&out.world, nullptr), kKxErrInternal);
  EXPECT_EQ(store->StoreCorrected(nullptr, kVariedLevels[0]), kKxErrInternal);
  InterleavedFrame<uint8_t> narrower({3, 2, 0, false}, Content::kFlat, 5);
  EXPECT_EQ(store->StoreCorrected(&narrower.world, kVariedLevels[0]), kKxErrInternal);
  EXPECT_EQ(store->StoreCorrectedMixed(&narrower.world, kVariedLevels[0], 100), kKxErrInternal);
  EXPECT_EQ(store->StoreCorrectedMixed(&out.world, nullptr, 100), kKxErrInternal);
  EXPECT_EQ(out.pixels, before);

  // Mixing reads each original from the row it corrects: a store with a
  // separate result buffer has none there.
  std::unique_ptr<CFrameStoreBase> separate;
  ASSERT_EQ(CreateFrameStore(8, ARGB, 0, &separate), kKxErrNone);
  ASSERT_EQ(separate->Attach(&frame.world), kKxErrNone);
  ASSERT_EQ(separate->Load(), kKxErrNone);
  EXPECT_EQ(separate->StoreCorrectedMixed(&out.world, kVariedLevels[0], 100), kKxErrInternal);
  EXPECT_EQ(out.pixels, before);
}

}  // namespace
}  // namespace autocolor
