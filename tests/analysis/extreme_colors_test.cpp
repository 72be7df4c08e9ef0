// Dark and light colours of small purpose-made frames, and the pixel pass
// checked against a plain per-pixel accumulation in doubles.
#include "analysis/extreme_colors.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "test_frames.h"

namespace autocolor {
namespace {

using testing_frames::ColorRun;
using testing_frames::Frame16;
using testing_frames::Frame8;
using testing_frames::FrameOfRuns;

ExtremeColors Collect(AnalysisSettings& settings) {
  ExtremeColors colors(settings);
  CollectExtremeColors(&colors);
  return colors;
}

TEST(ExtremeColorsTest, HalfBlackHalfWhite) {
  Frame8 frame = FrameOfRuns({{500, {0, 0, 0}}, {500, {255, 255, 255}}});
  AnalysisSettings settings = frame.Settings();
  const ExtremeColors colors = Collect(settings);
  EXPECT_TRUE(colors.computed);
  ASSERT_TRUE(colors.darkFound);
  ASSERT_TRUE(colors.lightFound);
  EXPECT_EQ(colors.dark, (Rgb{0, 0, 0}));
  EXPECT_EQ(colors.light, (Rgb{255, 255, 255}));
}

TEST(ExtremeColorsTest, AllBlackHasNeitherColour) {
  Frame8 frame(40, 25);
  frame.Fill(0, 0, 0);
  AnalysisSettings settings = frame.Settings();
  const ExtremeColors colors = Collect(settings);
  EXPECT_TRUE(colors.computed);
  EXPECT_FALSE(colors.darkFound);
  EXPECT_FALSE(colors.lightFound);
  EXPECT_EQ(colors.dark, (Rgb{0, 0, 0}));
  EXPECT_EQ(colors.light, (Rgb{255, 255, 255}));
}

TEST(ExtremeColorsTest, LighterShadowsWeighLessTowardTheBandsFarEnd) {
  // The band of the dark search runs from 211 to 255 with the trimmed end at
  // 225: the 40 darkest pixels (bin 225) weigh fully, the 60 lighter ones
  // (bin 215) a third.
  Frame8 frame = FrameOfRuns(
      {{40, {10, 12, 30}}, {60, {20, 20, 40}}, {800, {128, 128, 128}}, {100, {240, 230, 200}}});
  AnalysisSettings settings = frame.Settings();
  const ExtremeColors colors = Collect(settings);
  ASSERT_TRUE(colors.darkFound);
  ASSERT_TRUE(colors.lightFound);
  const double weight = 40 + 60 / 3.0;
  EXPECT_NEAR(colors.dark[0], (40 * 10 + 60 * 20 / 3.0) / weight, 1e-12);
  EXPECT_NEAR(colors.dark[1], (40 * 12 + 60 * 20 / 3.0) / weight, 1e-12);
  EXPECT_NEAR(colors.dark[2], (40 * 30 + 60 * 40 / 3.0) / weight, 1e-12);
  EXPECT_NEAR(colors.dark[0], 13.333333333333, 1e-9);
  EXPECT_NEAR(colors.dark[1], 14.666666666667, 1e-9);
  EXPECT_NEAR(colors.dark[2], 33.333333333333, 1e-9);
  EXPECT_EQ(colors.light, (Rgb{240, 230, 200}));
}

TEST(ExtremeColorsTest, OneDarkColourIsFoundExactly) {
  Frame8 frame = FrameOfRuns({{100, {10, 12, 30}}, {800, {128, 128, 128}}, {100, {240, 230, 200}}});
  AnalysisSettings settings = frame.Settings();
  const ExtremeColors colors = Collect(settings);
  ASSERT_TRUE(colors.darkFound);
  EXPECT_EQ(colors.dark, (Rgb{10, 12, 30}));
  EXPECT_EQ(colors.light, (Rgb{240, 230, 200}));
}

TEST(ExtremeColorsTest, CollectsOnlyOnce) {
  Frame8 frame = FrameOfRuns({{500, {0, 0, 0}}, {500, {255, 255, 255}}});
  AnalysisSettings settings = frame.Settings();
  ExtremeColors colors(settings);
  CollectExtremeColors(&colors);
  frame.Fill(0, 0, 0);  // would find nothing if scanned again
  CollectExtremeColors(&colors);
  EXPECT_TRUE(colors.darkFound);
  EXPECT_TRUE(colors.lightFound);
}

TEST(ScanExtremeBinsTest, SixteenBitSamplesBecomeLevels) {
  // 32768 is level 255, 64 is level 0 and 65 level 1.
  Frame16 frame(1, 1);
  frame.SetPixel(0, 0, 32768, 64, 65);
  AnalysisSettings settings = frame.Settings();
  ColorBins shadows, highlights;
  ScanExtremeBins(settings, &shadows, &highlights);
  const ColorBin expected = {255.0 * 255, 0.0, 255.0 * 1, 255.0};
  for (const ColorBin* bin : {&shadows[255 - 255], &highlights[0]}) {
    EXPECT_EQ(bin->sumRed, expected.sumRed);
    EXPECT_EQ(bin->sumGreen, expected.sumGreen);
    EXPECT_EQ(bin->sumBlue, expected.sumBlue);
    EXPECT_EQ(bin->weight, expected.weight);
  }
  EXPECT_EQ(TotalWeight(shadows), 255.0);
  EXPECT_EQ(TotalWeight(highlights), 255.0);
}

TEST(ScanExtremeBinsTest, OtherDepthsReadNoPixels) {
  Frame8 frame(4, 4);
  frame.Fill(10, 20, 30);
  AnalysisSettings settings = frame.Settings();
  settings.bitsPerSample = 12;
  ColorBins shadows, highlights;
  ScanExtremeBins(settings, &shadows, &highlights);
  EXPECT_EQ(TotalWeight(shadows), 0.0);
  EXPECT_EQ(TotalWeight(highlights), 0.0);
  ExtremeColors colors(settings);
  CollectExtremeColors(&colors);
  EXPECT_FALSE(colors.darkFound);
  EXPECT_FALSE(colors.lightFound);
}

// The bins as the plain per-pixel rule builds them: each pixel adds
// 255 x its levels and 255, in doubles, in pixel order.
template <typename Frame>
void ReferenceBins(Frame& frame, ColorBins* shadows, ColorBins* highlights) {
  shadows->fill({0, 0, 0, 0});
  highlights->fill({0, 0, 0, 0});
  for (int32_t y = 0; y < frame.height(); ++y) {
    for (int32_t x = 0; x < frame.width(); ++x) {
      const int r = LevelOfSample(frame.At(1, x, y));
      const int g = LevelOfSample(frame.At(2, x, y));
      const int b = LevelOfSample(frame.At(3, x, y));
      for (ColorBin* bin :
           {&(*shadows)[255 - std::max({r, g, b})], &(*highlights)[std::min({r, g, b})]}) {
        bin->sumRed += 255.0 * r;
        bin->sumGreen += 255.0 * g;
        bin->sumBlue += 255.0 * b;
        bin->weight += 255.0;
      }
    }
  }
}

template <typename Frame>
void ExpectSameBinsAsReference(Frame& frame) {
  AnalysisSettings settings = frame.Settings();
  ColorBins shadows, highlights, refShadows, refHighlights;
  ScanExtremeBins(settings, &shadows, &highlights);
  ReferenceBins(frame, &refShadows, &refHighlights);
  for (int i = 0; i < 256; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(shadows[i].sumRed, refShadows[i].sumRed);
    EXPECT_EQ(shadows[i].sumGreen, refShadows[i].sumGreen);
    EXPECT_EQ(shadows[i].sumBlue, refShadows[i].sumBlue);
    EXPECT_EQ(shadows[i].weight, refShadows[i].weight);
    EXPECT_EQ(highlights[i].sumRed, refHighlights[i].sumRed);
    EXPECT_EQ(highlights[i].sumGreen, refHighlights[i].sumGreen);
    EXPECT_EQ(highlights[i].sumBlue, refHighlights[i].sumBlue);
    EXPECT_EQ(highlights[i].weight, refHighlights[i].weight);
  }
}

TEST(ScanExtremeBinsTest, MatchesPerPixelDoubleSums) {
  std::mt19937 random(7);
  Frame8 frame8(97, 61);
  Frame16 frame16(97, 61);
  for (int32_t y = 0; y < 61; ++y) {
    for (int32_t x = 0; x < 97; ++x) {
      frame8.SetPixel(x, y, random() % 256, random() % 256, random() % 256);
      frame16.SetPixel(x, y, random() % 32769, random() % 32769, random() % 32769);
    }
  }
  ExpectSameBinsAsReference(frame8);
  ExpectSameBinsAsReference(frame16);
}

// Bins with the given weights (in pixels) and a colour of level 100.
ColorBins BinsWithPixels(std::initializer_list<std::pair<int, double>> pixels) {
  ColorBins bins;
  bins.fill({0, 0, 0, 0});
  for (auto [index, count] : pixels) bins[index] = {255 * 100 * count, 0, 0, 255 * count};
  return bins;
}

TEST(BandMeanTest, RefusesWhatItCannotAverage) {
  Rgb colour = {1, 2, 3};
  // No weight at all.
  EXPECT_FALSE(BandMean(BinsWithPixels({}), 0.0, 0.05, 100, 0.01, &colour));
  // The trimmed extreme end lies below the limit.
  const ColorBins low = BinsWithPixels({{50, 1000}});
  EXPECT_FALSE(BandMean(low, TotalWeight(low), 0.05, 100, 0.01, &colour));
  // The band above the limit holds less than minShare of the weight.
  const ColorBins thin = BinsWithPixels({{200, 6}, {50, 994}});
  EXPECT_FALSE(BandMean(thin, TotalWeight(thin), 0.05, 100, 0.01, &colour));
  EXPECT_EQ(colour, (Rgb{1, 2, 3}));
  // With 20 pixels (2 %) the same band is thick enough.
  const ColorBins thick = BinsWithPixels({{200, 20}, {50, 980}});
  ASSERT_TRUE(BandMean(thick, TotalWeight(thick), 0.05, 100, 0.01, &colour));
  EXPECT_EQ(colour, (Rgb{100, 0, 0}));
}

TEST(BandMeanTest, OddArgumentsStayInsideTheBins) {
  // A negative limit and a share below the trim reach no bin outside the
  // array and give a plain mean of the band.
  const ColorBins bins = BinsWithPixels({{0, 10}, {255, 1}});
  Rgb colour;
  ASSERT_TRUE(BandMean(bins, TotalWeight(bins), 0.5, -20, 0.01, &colour));
  EXPECT_EQ(colour[0], 100);
}

TEST(BandMeanTest, BandEndingAboveTheTrimmedEndWeighsFully) {
  // With a share below the trim the band (250..255) can end above the
  // trimmed end (249); its bins then all count fully instead of being
  // weighted by 0 / 0.
  ColorBins bins = BinsWithPixels({{255, 5}, {249, 995}});
  bins[249].sumRed = 255 * 7 * 995;
  Rgb colour;
  ASSERT_TRUE(BandMean(bins, TotalWeight(bins), 0.0001, 0, 0.005, &colour));
  EXPECT_EQ(colour, (Rgb{100, 0, 0}));
}

}  // namespace
}  // namespace autocolor
