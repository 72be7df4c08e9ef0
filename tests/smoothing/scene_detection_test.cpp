// Histograms of host frames, distances between them, the scene-cut rule and
// the cache check's frame comparison.
#include "smoothing/scene_detection.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numeric>

#include "hostkit/frames.h"
#include "smoothing/neighbour_walk.h"

namespace {

using autocolor::BuildLayerHistograms;
using autocolor::HistogramDistance;
using autocolor::HistogramDistances;
using autocolor::HistogramSet;
using autocolor::IsSceneCut;
using hostkit::HostFrame;
using hostkit::PixelOrder;
using hostkit::RgbaImage;

constexpr int kRed = 256, kGreen = 512, kBlue = 768;

// A frame of `n` pixels in one row; pixel i gets red, green, blue and alpha
// from `rgba(i, c)`.
template <typename F>
RgbaImage Row(int n, int bits, F rgba) {
  RgbaImage image = RgbaImage::Make(n, 1, bits);
  for (int i = 0; i < n; ++i)
    for (int c = 0; c < 4; ++c) image.Set(i, 0, c, uint16_t(rgba(i, c)));
  return image;
}

HistogramSet Counted(const RgbaImage& image, int32_t padding = 0, bool bottomUp = false) {
  HostFrame frame = HostFrame::FromRgba(image, PixelOrder::kArgb, padding, bottomUp);
  HistogramSet hist;
  BuildLayerHistograms(frame.world(), &hist);
  return hist;
}

int64_t QuarterSum(const HistogramSet& h, int quarter) {
  return std::accumulate(h.bins + quarter * 256, h.bins + quarter * 256 + 256, int64_t{0});
}

TEST(BuildLayerHistograms, CountsColourSamplesOfEveryRowNeverAlpha) {
  // 3 x 2 pixels: red x*10, green 100+y, blue 200; alpha varies and must not count.
  RgbaImage image = RgbaImage::Make(3, 2, 8);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x) {
      image.Set(x, y, 0, uint16_t(x * 10));
      image.Set(x, y, 1, uint16_t(100 + y));
      image.Set(x, y, 2, 200);
      image.Set(x, y, 3, uint16_t(x * 50 + y));
    }
  for (bool bottomUp : {false, true}) {
    const HistogramSet h = Counted(image, /*padding=*/5, bottomUp);
    EXPECT_EQ(QuarterSum(h, 0), 0) << "the composite quarter stays zero";
    EXPECT_EQ(h.bins[kRed + 0], 2);
    EXPECT_EQ(h.bins[kRed + 10], 2);
    EXPECT_EQ(h.bins[kRed + 20], 2);
    EXPECT_EQ(h.bins[kGreen + 100], 3);
    EXPECT_EQ(h.bins[kGreen + 101], 3);
    EXPECT_EQ(h.bins[kBlue + 200], 6);
    for (int q = 1; q <= 3; ++q) EXPECT_EQ(QuarterSum(h, q), 6) << q;
  }
}

TEST(BuildLayerHistograms, SixteenBitSamplesMapOntoLevels) {
  // 32768 is level 255, 64 level 0, 65 level 1, 16384 level 128.
  const RgbaImage image = Row(4, 16, [](int i, int c) {
    const uint16_t v[4] = {32768, 64, 65, 16384};
    return c == 3 ? 0 : v[i];
  });
  const HistogramSet h = Counted(image, 6);
  for (int base : {kRed, kGreen, kBlue}) {
    EXPECT_EQ(h.bins[base + 255], 1);
    EXPECT_EQ(h.bins[base + 0], 1);
    EXPECT_EQ(h.bins[base + 1], 1);
    EXPECT_EQ(h.bins[base + 128], 1);
  }
  // A frame all at full intensity lands in bins 511, 767 and 1023.
  const HistogramSet full = Counted(Row(5, 16, [](int, int) { return 32768; }));
  EXPECT_EQ(full.bins[511], 5);
  EXPECT_EQ(full.bins[767], 5);
  EXPECT_EQ(full.bins[1023], 5);
}

TEST(BuildLayerRedHistogram, IsTheRedQuarterAloneAtBothDepths) {
  for (int bits : {8, 16}) {
    const RgbaImage image = Row(40, bits, [bits](int i, int c) {
      return bits == 8 ? (i * 37 + c * 11) % 256 : (i * 1637 + c * 4099) % 65536;
    });
    for (bool bottomUp : {false, true}) {
      HostFrame frame = HostFrame::FromRgba(image, PixelOrder::kArgb, 3, bottomUp);
      HistogramSet red;
      std::fill(std::begin(red.bins), std::end(red.bins), 7);
      autocolor::BuildLayerRedHistogram(frame.world(), &red);
      const HistogramSet all = Counted(image, 3, bottomUp);
      for (int i = 0; i < 1024; ++i)
        ASSERT_EQ(red.bins[i], i >= kRed && i < kGreen ? all.bins[i] : 0) << bits << " " << i;
    }
  }
}

TEST(BuildLayerHistograms, AFrameWithoutPixelsClearsTheCounts) {
  HistogramSet h;
  std::fill(std::begin(h.bins), std::end(h.bins), 7);
  World none = {};
  none.width = 4;
  none.height = 4;  // a size but no buffer
  BuildLayerHistograms(&none, &h);
  EXPECT_EQ(QuarterSum(h, 1) + QuarterSum(h, 2) + QuarterSum(h, 3) + QuarterSum(h, 0), 0);
  std::fill(std::begin(h.bins), std::end(h.bins), 7);
  BuildLayerHistograms(nullptr, &h);
  EXPECT_EQ(QuarterSum(h, 0) + QuarterSum(h, 1), 0);
}

struct DistanceCase {
  const char* name;
  RgbaImage a, b;
  double red, green, blue;
};

class Distances : public ::testing::TestWithParam<DistanceCase> {};

TEST_P(Distances, AreHalfTheMovedCountsOverThePixels) {
  const DistanceCase& c = GetParam();
  const HistogramSet a = Counted(c.a), b = Counted(c.b);
  HistogramDistances d;
  ASSERT_EQ(HistogramDistance(&a, &b, c.a.width * c.a.height, &d), kKxErrNone);
  EXPECT_EQ(d.red, c.red);
  EXPECT_EQ(d.green, c.green);
  EXPECT_EQ(d.blue, c.blue);
  EXPECT_EQ(d.composite, 0.0);
  // Symmetric.
  HistogramDistances back;
  ASSERT_EQ(HistogramDistance(&b, &a, c.a.width * c.a.height, &back), kKxErrNone);
  EXPECT_EQ(back.red, d.red);
}

RgbaImage Grey4(int changedRed, int changedAlpha) {
  return Row(4, 8, [=](int i, int c) {
    if (c == 0 && i < changedRed) return 90;
    if (c == 3 && i < changedAlpha) return 3;
    return 40 + i;
  });
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Distances,
    ::testing::Values(DistanceCase{"Identical", Grey4(0, 0), Grey4(0, 0), 0, 0, 0},
                      // 2 x 2, all red 255 against all red 0: (4 + 4) / 4, capped at 1.
                      DistanceCase{"RedFlippedIsCapped",
                                   Row(4, 8, [](int, int c) { return c == 0 ? 255 : 17; }),
                                   Row(4, 8, [](int, int c) { return c == 0 ? 0 : 17; }), 1, 0, 0},
                      DistanceCase{"OnePixelInFourIsHalf", Grey4(0, 0), Grey4(1, 0), 0.5, 0, 0},
                      DistanceCase{"AlphaOnlyIsNoChange", Grey4(0, 0), Grey4(0, 4), 0, 0, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(HistogramDistance, MissingSetsFailAndLeaveTheResultAlone) {
  HistogramSet a = {};
  HistogramDistances d = {9, 9, 9, 9};
  EXPECT_EQ(HistogramDistance(nullptr, &a, 4, &d), kKxErrInternal);
  EXPECT_EQ(HistogramDistance(&a, nullptr, 4, &d), kKxErrInternal);
  EXPECT_EQ(d.red, 9);
}

TEST(HistogramDistance, WithoutPixelsADifferenceIsCompleteAndNoneIsZero) {
  HistogramSet a = {}, b = {};
  b.bins[kGreen + 3] = 1;
  HistogramDistances d;
  ASSERT_EQ(HistogramDistance(&a, &b, 0, &d), kKxErrNone);
  EXPECT_EQ(d.red, 0.0) << "0 / 0 must not become a NaN weight";
  EXPECT_EQ(d.green, 1.0);
}

struct CutCase {
  double red, green, blue;
  bool withDetect, withoutDetect;
};

class SceneCut : public ::testing::TestWithParam<CutCase> {};

TEST_P(SceneCut, FollowsTheRule) {
  const CutCase& c = GetParam();
  EXPECT_EQ(IsSceneCut(c.red, c.green, c.blue, 1), c.withDetect);
  EXPECT_EQ(IsSceneCut(c.red, c.green, c.blue, 0), c.withoutDetect);
}

const double kNaN = std::numeric_limits<double>::quiet_NaN();

INSTANTIATE_TEST_SUITE_P(
    Cases, SceneCut,
    ::testing::Values(CutCase{0, 0, 0, false, false},
                      CutCase{0.5, 0, 0, true, false},  // inclusive bound
                      CutCase{0.49, 0.49, 0.49, false, false}, CutCase{0, 0, 0.6, true, false},
                      CutCase{1, 1, 0.99, true, false}, CutCase{1, 1, 1, true, true},
                      CutCase{kNaN, kNaN, kNaN, false, false}, CutCase{kNaN, 1, 1, true, false}));

TEST(FrameMatchesEntry, OnlyTheRedQuarterDecides) {
  const RgbaImage cached = Row(6, 8, [](int i, int c) { return 20 * c + i; });
  autocolor::FrameEntry entry;
  entry.channelHistograms = std::make_unique<HistogramSet>(Counted(cached));
  autocolor::CTemporalSmoothingAutoCCL smoother;

  struct Case {
    const char* name;
    int channel;  // changed in one pixel; -1 none
    int32_t matches;
  } cases[] = {
      {"Unchanged", -1, 1}, {"BlueChanged", 2, 1}, {"GreenChanged", 1, 1}, {"RedChanged", 0, 0}};
  for (const Case& c : cases) {
    RgbaImage now = cached;
    if (c.channel >= 0) now.Set(0, 0, c.channel, 200);
    HostFrame frame = HostFrame::FromRgba(now, PixelOrder::kArgb);
    int32_t matches = -1;
    ASSERT_EQ(smoother.FrameMatchesEntry(frame.world(), &entry, &matches), kKxErrNone) << c.name;
    EXPECT_EQ(matches, c.matches) << c.name;
  }
  // An entry without histograms cannot be compared: the flag stays.
  autocolor::FrameEntry empty;
  HostFrame frame = HostFrame::FromRgba(cached, PixelOrder::kArgb);
  int32_t matches = 7;
  EXPECT_EQ(smoother.FrameMatchesEntry(frame.world(), &empty, &matches), kKxErrInternal);
  EXPECT_EQ(matches, 7);
}

}  // namespace
