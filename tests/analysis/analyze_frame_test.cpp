// The analysis entry on whole frames: the hand-over of histograms and
// levels, the frames that must come out as the identity, and real-looking
// frames at both depths.
#include "analysis/analyze_frame.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "framestore/histograms.h"
#include "test_frames.h"

namespace autocolor {
namespace {

using testing_frames::Frame16;
using testing_frames::Frame8;
using testing_frames::SameLevels16;
using testing_frames::Sample16ForLevel;

struct Analysis {
  std::unique_ptr<LevelsBlock> levels;
  std::unique_ptr<HistogramSet> histograms;
};

Analysis Analyze(const AnalysisSettings& settings) {
  Analysis a;
  AnalyzeFrame(kAutoColorAnalysisMode, settings, &a.levels, &a.histograms);
  return a;
}

void ExpectIdentityBlock(const LevelsBlock& block) {
  for (int k = 0; k < kLevelsBlockSize; ++k) EXPECT_EQ(block.channel[k], kIdentityLevels) << k;
}

void ExpectSameBlock(const LevelsBlock& a, const LevelsBlock& b) {
  for (int k = 0; k < kLevelsBlockSize; ++k) EXPECT_EQ(a.channel[k], b.channel[k]) << k;
}

bool SameHistograms(const HistogramSet& a, const HistogramSet& b) {
  return std::memcmp(a.bins, b.bins, sizeof a.bins) == 0;
}

// The analysis handed over the histograms counted from the frame.
void ExpectCountedFromFrame(const std::unique_ptr<HistogramSet>& histograms,
                            const AnalysisSettings& settings) {
  ASSERT_NE(histograms, nullptr);
  HistogramSet expected;
  BuildChannelHistograms(expected, settings);
  EXPECT_TRUE(SameHistograms(*histograms, expected));
}

// Deterministic pseudo-random numbers, the same on every platform.
class Noise {
 public:
  explicit Noise(uint32_t seed) : state_(seed) {}
  // A value in -amplitude..amplitude.
  int Next(int amplitude) {
    state_ = state_ * 1664525u + 1013904223u;
    return static_cast<int>((state_ >> 16) % (2 * amplitude + 1)) - amplitude;
  }

 private:
  uint32_t state_;
};

int ClampLevel(double v) {
  return static_cast<int>(std::lround(std::clamp(v, 0.0, 255.0)));
}

// A ramp of grey seen through a per-channel linear cast: red lifted and
// compressed, green nearly plain, blue lifted more.
Frame8 CastGradient8() {
  Frame8 frame(256, 12);
  for (int y = 0; y < 12; ++y)
    for (int t = 0; t < 256; ++t)
      frame.SetPixel(t, y, ClampLevel(30 + 0.8 * t), ClampLevel(10 + 0.9 * t),
                     ClampLevel(50 + 0.7 * t));
  return frame;
}

// A scene with sky, ground, a grey wall with texture, a bright object and
// deep shadows, noise throughout, and a warm cast over everything.
Frame8 PhotoLike8() {
  const int w = 160, h = 120;
  Frame8 frame(w, h);
  Noise noise(99);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      double r, g, b;
      if (y < 48) {  // sky, lighter toward the horizon
        const double t = y / 48.0;
        r = 90 + 60 * t;
        g = 120 + 60 * t;
        b = 200 + 40 * t;
      } else {  // ground, shaded toward the bottom
        const double t = (y - 48) / 72.0;
        r = 110 - 50 * t;
        g = 80 - 40 * t;
        b = 50 - 25 * t;
      }
      if (x >= 40 && x < 100 && y >= 30 && y < 90) {  // grey wall with a brick pattern
        const double brick = ((x / 8 + y / 4) % 2) ? 6 : -6;
        r = 128 + brick;
        g = 126 + brick;
        b = 124 + brick;
      }
      if (x >= 110 && x < 130 && y >= 60 && y < 80) {  // bright object
        r = 250;
        g = 248;
        b = 240;
      }
      if (x >= 10 && x < 35 && y >= 95) {  // deep shadow
        r = 15;
        g = 12;
        b = 20;
      }
      const int n = noise.Next(6);
      frame.SetPixel(x, y, ClampLevel(1.08 * r + n), ClampLevel(g + n), ClampLevel(0.9 * b + n));
    }
  }
  return frame;
}

// A 16-bit frame with the same content at full 16-bit precision.
Frame16 FullPrecision16(Frame8& frame8, double (*shade)(int x, int y)) {
  Frame16 frame16(frame8.width(), frame8.height());
  for (int plane = 0; plane < 4; ++plane)
    for (int y = 0; y < frame8.height(); ++y)
      for (int x = 0; x < frame8.width(); ++x) {
        const double v = frame8.At(plane, x, y) + shade(x, y);
        frame16.At(plane, x, y) =
            static_cast<uint16_t>(std::lround(std::clamp(v, 0.0, 255.0) * 32768.0 / 255.0));
      }
  return frame16;
}

// The corrected level of v through a straight levels record.
double ThroughLevels(const ChannelLevels& l, double v) {
  if (v <= l.inputBlack) return l.outputBlack;
  if (v >= l.inputWhite) return l.outputWhite;
  return l.outputBlack +
         (v - l.inputBlack) * (l.outputWhite - l.outputBlack) / (l.inputWhite - l.inputBlack);
}

void ExpectSaneBlock(const LevelsBlock& block) {
  EXPECT_EQ(block.channel[kMasterLevels], kIdentityLevels);
  for (int k = 4; k < kLevelsBlockSize; ++k) EXPECT_EQ(block.channel[k], kIdentityLevels) << k;
  for (int k = kRedLevels; k <= kBlueLevels; ++k) {
    const ChannelLevels& l = block.channel[k];
    for (int16_t v : {l.inputBlack, l.inputWhite, l.outputBlack, l.outputWhite}) {
      EXPECT_GE(v, 0) << k;
      EXPECT_LE(v, 255) << k;
    }
    EXPECT_GE(l.inputWhite - l.inputBlack, 4) << k;
  }
}

TEST(AnalyzeFrameTest, FlatFrameGetsTheIdentityBlock) {
  Frame8 frame8(64, 32);
  frame8.Fill(90, 140, 200);
  ExpectIdentityBlock(*Analyze(frame8.Settings(10, 10, true)).levels);
  Frame16 frame16(64, 32);
  frame16.Fill(11000, 17000, 25000);
  ExpectIdentityBlock(*Analyze(frame16.Settings(10, 10, true)).levels);
}

TEST(AnalyzeFrameTest, FramesWithoutPixelsGetTheIdentityBlock) {
  Frame8 empty(0, 0);
  Analysis a = Analyze(empty.Settings());
  ExpectIdentityBlock(*a.levels);
  ASSERT_NE(a.histograms, nullptr);

  // A depth other than 8 or 16 bits reads nothing: zero histograms.
  Frame8 frame = PhotoLike8();
  AnalysisSettings settings = frame.Settings(10, 10, true);
  settings.bitsPerSample = 12;
  a = Analyze(settings);
  ExpectIdentityBlock(*a.levels);
  EXPECT_TRUE(SameHistograms(*a.histograms, HistogramSet{}));
}

TEST(AnalyzeFrameTest, NarrowChannelGivesTheIdentityBlock) {
  // Red and blue spread widely, green only over three levels.
  Frame8 frame(256, 4);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 256; ++x) frame.SetPixel(x, y, x, 100 + x % 3, 255 - x);
  ExpectIdentityBlock(*Analyze(frame.Settings(10, 10, true)).levels);
}

TEST(AnalyzeFrameTest, CountsAndHandsOverTheHistograms) {
  Frame8 frame = PhotoLike8();
  const AnalysisSettings settings = frame.Settings();
  const Analysis a = Analyze(settings);
  ASSERT_NE(a.levels, nullptr);
  ExpectCountedFromFrame(a.histograms, settings);
}

TEST(AnalyzeFrameTest, CallersHistogramsWithoutCompositeGiveTheSameLevels) {
  Frame8 frame = PhotoLike8();
  const AnalysisSettings settings = frame.Settings(10, 10, true);
  const Analysis own = Analyze(settings);

  Analysis given;
  given.histograms = std::make_unique<HistogramSet>();
  BuildChannelHistograms(*given.histograms, settings);
  std::fill(given.histograms->bins, given.histograms->bins + kHistogramBins, 0);
  const HistogramSet* passed = given.histograms.get();
  AnalyzeFrame(kAutoColorAnalysisMode, settings, &given.levels, &given.histograms);
  EXPECT_EQ(given.histograms.get(), passed);
  ExpectSameBlock(*given.levels, *own.levels);
}

TEST(AnalyzeFrameTest, CallersHistogramsAreNotCountedAgain) {
  // Histograms of a flat frame given with a frame that has spread: the
  // analysis goes by the counts it was given.
  Frame8 flat(32, 32);
  flat.Fill(128, 128, 128);
  Analysis given;
  given.histograms = std::make_unique<HistogramSet>();
  BuildChannelHistograms(*given.histograms, flat.Settings());
  const HistogramSet before = *given.histograms;

  Frame8 frame = PhotoLike8();
  AnalyzeFrame(kAutoColorAnalysisMode, frame.Settings(), &given.levels, &given.histograms);
  EXPECT_TRUE(SameHistograms(*given.histograms, before));
  ExpectIdentityBlock(*given.levels);
}

TEST(AnalyzeFrameTest, CallersLevelsAreReturnedUnchangedWhileHistogramsAreBuilt) {
  Frame8 frame = PhotoLike8();
  const AnalysisSettings settings = frame.Settings(10, 10, true);
  Analysis a;
  a.levels = std::make_unique<LevelsBlock>();
  a.levels->channel[2] = {1, 2, 3, 4, 5};
  const LevelsBlock* passed = a.levels.get();
  AnalyzeFrame(kAutoColorAnalysisMode, settings, &a.levels, &a.histograms);
  EXPECT_EQ(a.levels.get(), passed);
  EXPECT_EQ(a.levels->channel[2], (ChannelLevels{1, 2, 3, 4, 5}));
  EXPECT_EQ(a.levels->channel[1], kIdentityLevels);
  ExpectCountedFromFrame(a.histograms, settings);
}

TEST(AnalyzeFrameTest, SnappingOffLeavesEveryGammaAtOneHundred) {
  Frame8 frame = PhotoLike8();
  const Analysis off = Analyze(frame.Settings(10, 10, false));
  const Analysis on = Analyze(frame.Settings(10, 10, true));
  for (int k = 0; k < kLevelsBlockSize; ++k) {
    EXPECT_EQ(off.levels->channel[k].gammaX100, 100) << k;
    // The levels themselves do not depend on snapping.
    ChannelLevels snapped = on.levels->channel[k];
    snapped.gammaX100 = 100;
    EXPECT_EQ(off.levels->channel[k], snapped) << k;
  }
}

TEST(AnalyzeFrameTest, CastGradientComesOutNeutral) {
  Frame8 frame8 = CastGradient8();
  Frame16 frame16 = FullPrecision16(frame8, [](int, int) { return 0.0; });
  for (const AnalysisSettings& settings : {frame8.Settings(), frame16.Settings()}) {
    SCOPED_TRACE(settings.bitsPerSample);
    const Analysis a = Analyze(settings);
    const LevelsBlock& block = *a.levels;
    ExpectSaneBlock(block);
    // Each channel's dark end is moved to its own start of the ramp.
    EXPECT_GE(block.channel[kRedLevels].inputBlack, 28);
    EXPECT_GE(block.channel[kBlueLevels].inputBlack, 48);
    EXPECT_LE(block.channel[kGreenLevels].inputBlack, 12);
    for (int t = 8; t < 248; ++t) {
      const double r = ThroughLevels(block.channel[kRedLevels], ClampLevel(30 + 0.8 * t));
      const double g = ThroughLevels(block.channel[kGreenLevels], ClampLevel(10 + 0.9 * t));
      const double b = ThroughLevels(block.channel[kBlueLevels], ClampLevel(50 + 0.7 * t));
      EXPECT_NEAR(r, g, 3.0) << t;
      EXPECT_NEAR(g, b, 3.0) << t;
    }
  }
}

TEST(AnalyzeFrameTest, SixteenBitFrameOfTheSameLevelsGivesTheSameBlock) {
  for (Frame8 frame8 : {CastGradient8(), PhotoLike8()}) {
    Frame16 frame16 = SameLevels16(frame8);
    for (bool snap : {false, true}) {
      const Analysis a8 = Analyze(frame8.Settings(25, 40, snap));
      const Analysis a16 = Analyze(frame16.Settings(25, 40, snap));
      EXPECT_TRUE(SameHistograms(*a8.histograms, *a16.histograms));
      ExpectSameBlock(*a8.levels, *a16.levels);
    }
  }
}

TEST(AnalyzeFrameTest, PhotoLikeFrameAtBothDepths) {
  Frame8 frame8 = PhotoLike8();
  Frame16 frame16 =
      FullPrecision16(frame8, [](int x, int y) { return ((x * 7 + y * 3) % 5) * 0.2 - 0.4; });
  for (const AnalysisSettings& settings :
       {frame8.Settings(10, 10, true), frame16.Settings(10, 10, true)}) {
    SCOPED_TRACE(settings.bitsPerSample);
    const Analysis a = Analyze(settings);
    const LevelsBlock& block = *a.levels;
    ExpectSaneBlock(block);
    // The warm cast: the wall's grey comes out red-heavy and blue-light, so
    // red midtones are darkened and blue ones lifted, about a mean of 1.
    const int16_t red = block.channel[kRedLevels].gammaX100;
    const int16_t green = block.channel[kGreenLevels].gammaX100;
    const int16_t blue = block.channel[kBlueLevels].gammaX100;
    EXPECT_LT(red, blue);
    EXPECT_GT(red, 50);
    EXPECT_LT(blue, 200);
    EXPECT_NEAR(red * 0.01 * green * 0.01 * blue * 0.01, 1.0, 0.02);
  }
}

// The pixels of `planes` interleaved in the editing host's order (blue,
// green, red, alpha), bottom-up, as a host hands a frame over.
template <typename Sample>
struct EditingHostFrame {
  explicit EditingHostFrame(testing_frames::PlanarFrame<Sample>& planes)
      : pixels(4 * static_cast<size_t>(planes.width()) * planes.height()) {
    const int32_t w = planes.width(), h = planes.height();
    for (int32_t y = 0; y < h; ++y)
      for (int32_t x = 0; x < w; ++x)
        for (int k = 0; k < 4; ++k)
          pixels[(static_cast<size_t>(h - 1 - y) * w + x) * 4 + (3 - k)] = planes.At(k, x, y);
    const int32_t rowBytes = 4 * w * static_cast<int32_t>(sizeof(Sample));
    world = {sizeof(Sample) == 2 ? uint32_t(kKxWorldFlagDeep) : 0u,
             pixels.data() + static_cast<size_t>(h - 1) * w * 4, -rowBytes, w, h};
  }
  std::vector<Sample> pixels;  // the frame's memory
  World world;                 // the host record
};

// A host frame is analysed as its planes are: the frame store of its depth
// and layout loads it, and the settings describe what it loaded.
template <typename Sample>
void ExpectHostFrameAnalysedAsItsPlanes(testing_frames::PlanarFrame<Sample> planes) {
  EditingHostFrame<Sample> host(planes);
  AnalysisSettings settings{};
  settings.blackClip = 25;
  settings.whiteClip = 40;
  settings.snapNeutral = 1;
  Analysis a;
  ASSERT_EQ(AnalyzeHostFrame(kAutoColorAnalysisMode, host.world, BGRA, &settings, &a.levels,
                             &a.histograms),
            kKxErrNone);
  EXPECT_EQ(settings.bitsPerSample, 8 * static_cast<int32_t>(sizeof(Sample)));
  EXPECT_EQ(settings.width, planes.width());
  EXPECT_EQ(settings.height, planes.height());
  const Analysis expected = Analyze(planes.Settings(25, 40, true));
  ExpectSameBlock(*a.levels, *expected.levels);
  EXPECT_TRUE(SameHistograms(*a.histograms, *expected.histograms));
}

TEST(AnalyzeHostFrame, AnalysesTheFrameAsItsPlanesAtBothDepths) {
  Frame8 frame8 = PhotoLike8();
  ExpectHostFrameAnalysedAsItsPlanes(frame8);
  ExpectHostFrameAnalysedAsItsPlanes(SameLevels16(frame8));
}

TEST(AnalyzeHostFrame, AFrameTheStoreRefusesIsNotAnalysed) {
  const World noPixels = {0, nullptr, 16, 4, 2};
  AnalysisSettings settings{};
  Analysis a;
  EXPECT_EQ(
      AnalyzeHostFrame(kAutoColorAnalysisMode, noPixels, ARGB, &settings, &a.levels, &a.histograms),
      kKxErrInternal);
  EXPECT_EQ(a.levels, nullptr);
  EXPECT_EQ(a.histograms, nullptr);
}

}  // namespace
}  // namespace autocolor
