// Neutral midtone snapping: the score, the 2 x 2 filing, the gammas and the
// whole step on frames with and without a neutral area.
#include "analysis/neutral_midtones.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "analysis/levels.h"
#include "test_frames.h"

namespace autocolor {
namespace {

using testing_frames::Frame16;
using testing_frames::Frame8;
using testing_frames::SameLevels16;

LevelPairSet Ends(int lo, int loOut) {
  LevelPairSet set;
  for (LevelPair& p : set.channel) p = {static_cast<int16_t>(lo), static_cast<int16_t>(loOut)};
  return set;
}

const LevelPairSet kIdentityShadows = Ends(0, 0);
const LevelPairSet kIdentityHighlights = Ends(255, 255);
const uint8_t kMidGrey[3] = {128, 128, 128};

struct IdentityCurves : ScoringCurves {
  IdentityCurves() {
    for (LevelsCurve& c : channel) SetIdentity(c);
  }
};

struct ScoreCase {
  uint8_t r, g, b;
  int score;
};

class NeutralScoreTest : public ::testing::TestWithParam<ScoreCase> {};

TEST_P(NeutralScoreTest, ScoresThroughIdentityCurves) {
  const IdentityCurves curves;
  const ScoreCase& c = GetParam();
  EXPECT_EQ(NeutralScore(curves, c.r, c.g, c.b), c.score);
}

INSTANTIATE_TEST_SUITE_P(Cases, NeutralScoreTest,
                         ::testing::Values(ScoreCase{128, 128, 128, 254},
                                           ScoreCase{127, 127, 127, 254}, ScoreCase{255, 0, 0, 0},
                                           ScoreCase{140, 128, 120, 210}, ScoreCase{0, 0, 0, 0},
                                           ScoreCase{255, 255, 255, 0}, ScoreCase{64, 64, 64, 128},
                                           // Saturation above the lightness: 0, not negative.
                                           ScoreCase{30, 10, 10, 0}));

TEST(NeutralScoreTest, ScoresTheCurvesOutputs) {
  // Curves that turn pure red into mid-grey.
  IdentityCurves curves;
  curves.channel[0].table8[255] = 128;
  curves.channel[1].table8[0] = 128;
  curves.channel[2].table8[0] = 128;
  EXPECT_EQ(NeutralScore(curves, 255, 0, 0), 254);
}

TEST(ScanNeutralCandidatesTest, FilesUnderTheLowestScoreOfTheBlock) {
  // Grey levels scoring 254 (128), 128 (64) and 64 (32).
  Frame8 frame(3, 2);
  const int grey[2][3] = {{128, 128, 32}, {128, 64, 128}};
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x) frame.SetPixel(x, y, grey[y][x], grey[y][x], grey[y][x]);
  AnalysisSettings settings = frame.Settings();
  ColorBins bins;
  ScanNeutralCandidates(settings, IdentityCurves(), &bins);
  // (1, 1) closes a block whose lowest score is its own 128; (2, 1) one
  // whose lowest is the 64 above it.  Both are filed with their own levels.
  EXPECT_EQ(TotalWeight(bins), 2 * 255.0);
  EXPECT_EQ(bins[128].weight, 255.0);
  EXPECT_EQ(bins[128].sumRed, 255.0 * 64);
  EXPECT_EQ(bins[64].weight, 255.0);
  EXPECT_EQ(bins[64].sumBlue, 255.0 * 128);
}

TEST(ScanNeutralCandidatesTest, LoneGreyPixelTakesItsNeighboursScore) {
  Frame8 frame(4, 4);
  frame.Fill(255, 0, 0);
  frame.SetPixel(1, 1, 128, 128, 128);
  AnalysisSettings settings = frame.Settings();
  ColorBins bins;
  ScanNeutralCandidates(settings, IdentityCurves(), &bins);
  EXPECT_EQ(TotalWeight(bins), 9 * 255.0);
  EXPECT_EQ(bins[0].weight, 9 * 255.0);
  EXPECT_EQ(bins[0].sumRed, 255.0 * (8 * 255 + 128));
}

TEST(ScanNeutralCandidatesTest, OneRowFramesHaveNoCandidates) {
  Frame8 frame(50, 1);
  frame.Fill(128, 128, 128);
  AnalysisSettings settings = frame.Settings();
  ColorBins bins;
  ScanNeutralCandidates(settings, IdentityCurves(), &bins);
  EXPECT_EQ(TotalWeight(bins), 0.0);
}

TEST(ScanNeutralCandidatesTest, SixteenBitFramesFileByTheirLevels) {
  Frame8 frame8(23, 17);
  for (int y = 0; y < 17; ++y)
    for (int x = 0; x < 23; ++x) frame8.SetPixel(x, y, 7 * x + y, 100 + x, 11 * y);
  Frame16 frame16 = SameLevels16(frame8);
  AnalysisSettings settings8 = frame8.Settings();
  AnalysisSettings settings16 = frame16.Settings();
  ColorBins bins8, bins16;
  ScanNeutralCandidates(settings8, IdentityCurves(), &bins8);
  ScanNeutralCandidates(settings16, IdentityCurves(), &bins16);
  EXPECT_EQ(TotalWeight(bins8), 22 * 16 * 255.0);
  for (int i = 0; i < 256; ++i) {
    EXPECT_EQ(bins8[i].weight, bins16[i].weight) << i;
    EXPECT_EQ(bins8[i].sumRed, bins16[i].sumRed) << i;
    EXPECT_EQ(bins8[i].sumGreen, bins16[i].sumGreen) << i;
    EXPECT_EQ(bins8[i].sumBlue, bins16[i].sumBlue) << i;
  }
}

TEST(ComputeMidtoneGammasTest, CarriesTheNeutralColourOntoTheTarget) {
  const uint8_t neutral[3] = {100, 128, 160};
  const GammaSet g = ComputeMidtoneGammas(kIdentityShadows, kIdentityHighlights, neutral, kMidGrey,
                                          kColorChannelsMask);
  EXPECT_EQ(g.gammaX100[0], 100);
  EXPECT_EQ(g.gammaX100[1], 140);
  EXPECT_EQ(g.gammaX100[2], 103);
  EXPECT_EQ(g.gammaX100[3], 70);
}

TEST(ComputeMidtoneGammasTest, NeutralOnTheTargetNeedsNoGamma) {
  const GammaSet g = ComputeMidtoneGammas(kIdentityShadows, kIdentityHighlights, kMidGrey, kMidGrey,
                                          kColorChannelsMask);
  for (int c = 0; c < 4; ++c) EXPECT_EQ(g.gammaX100[c], 100);
}

TEST(ComputeMidtoneGammasTest, MaskedChannelTakesPartWithGammaOne) {
  // Green left out: red and blue as above, green only rescaled by the mean.
  const uint8_t neutral[3] = {100, 128, 160};
  const GammaSet g =
      ComputeMidtoneGammas(kIdentityShadows, kIdentityHighlights, neutral, kMidGrey, 5);
  EXPECT_EQ(g.gammaX100[1], 140);
  EXPECT_EQ(g.gammaX100[2], 103);
  EXPECT_EQ(g.gammaX100[3], 70);
  const GammaSet none =
      ComputeMidtoneGammas(kIdentityShadows, kIdentityHighlights, neutral, kMidGrey, 0);
  for (int c = 0; c < 4; ++c) EXPECT_EQ(none.gammaX100[c], 100);
}

struct DegenerateCase {
  std::string name;
  LevelPair redShadow, redHighlight;
};
void PrintTo(const DegenerateCase& c, std::ostream* os) {
  *os << c.name;
}

class DegenerateLevelsTest : public ::testing::TestWithParam<DegenerateCase> {};

TEST_P(DegenerateLevelsTest, ChannelKeepsGammaOneHundred) {
  // Edge case: red's levels leave no room for a gamma.  Red keeps 100; green
  // and blue are solved with red taking part as 1, as if masked out.
  LevelPairSet shadows = kIdentityShadows, highlights = kIdentityHighlights;
  shadows.channel[1] = GetParam().redShadow;
  highlights.channel[1] = GetParam().redHighlight;
  const uint8_t neutral[3] = {100, 128, 160};
  const GammaSet g = ComputeMidtoneGammas(shadows, highlights, neutral, kMidGrey, 7);
  const GammaSet masked =
      ComputeMidtoneGammas(kIdentityShadows, kIdentityHighlights, neutral, kMidGrey, 6);
  EXPECT_EQ(g.gammaX100[0], 100);
  EXPECT_EQ(g.gammaX100[1], 100);
  EXPECT_EQ(g.gammaX100[2], masked.gammaX100[2]);
  EXPECT_EQ(g.gammaX100[3], masked.gammaX100[3]);
}

INSTANTIATE_TEST_SUITE_P(Cases, DegenerateLevelsTest,
                         ::testing::Values(DegenerateCase{"OutputsOneApart", {0, 100}, {255, 101}},
                                           DegenerateCase{"OutputsEqual", {0, 100}, {255, 100}},
                                           DegenerateCase{"OutputsInverted", {0, 200}, {255, 50}},
                                           DegenerateCase{"InputsOneApart", {100, 0}, {101, 255}},
                                           DegenerateCase{"InputsInverted", {200, 0}, {50, 255}}),
                         [](const auto& info) { return info.param.name; });

TEST(ChannelMaskTest, MapsSelectorsToChannelBits) {
  const std::pair<int16_t, int32_t> cases[] = {
      {0, 1},  {1, 2},      {2, 4},        {3, 8},          {-1, 7}, {-3, 7},   {-2, 15},
      {-4, 0}, {-32768, 0}, {30, 1 << 30}, {31, INT32_MIN}, {32, 0}, {32767, 0}};
  for (auto [selector, mask] : cases) EXPECT_EQ(ChannelMask(selector), mask) << selector;
}

// A frame with black, white and a tinted grey area, whose dark and light
// colours and clip points make the identity levels.
Frame8 TintedGreyFrame(int r, int g, int b) {
  Frame8 frame(30, 30);
  for (int y = 0; y < 30; ++y) {
    for (int x = 0; x < 30; ++x) {
      if (x < 10) {
        frame.SetPixel(x, y, 0, 0, 0);
      } else if (x < 20) {
        frame.SetPixel(x, y, r, g, b);
      } else {
        frame.SetPixel(x, y, 255, 255, 255);
      }
    }
  }
  return frame;
}

GammaSet SnapOnIdentityLevels(Frame8& frame) {
  AnalysisSettings settings = frame.Settings();
  ExtremeColors colors(settings);
  CollectExtremeColors(&colors);
  const ClipPoints clips = [] {
    ClipPoints c;
    for (ChannelClip& ch : c.channel) ch = {0, 255};
    return c;
  }();
  return SnapNeutralMidtones(settings, colors, clips, kIdentityShadows, kIdentityHighlights,
                             kMidGrey);
}

TEST(SnapNeutralMidtonesTest, TintedGreyAreaSetsTheGammas) {
  Frame8 frame = TintedGreyFrame(140, 128, 116);
  const GammaSet g = SnapOnIdentityLevels(frame);
  const uint8_t neutral[3] = {140, 128, 116};
  const GammaSet expected = ComputeMidtoneGammas(kIdentityShadows, kIdentityHighlights, neutral,
                                                 kMidGrey, kColorChannelsMask);
  for (int c = 0; c < 4; ++c) EXPECT_EQ(g.gammaX100[c], expected.gammaX100[c]) << c;
  // Red, too bright in the midtones, is darkened; blue is lifted.
  EXPECT_LT(g.gammaX100[1], 100);
  EXPECT_GT(g.gammaX100[3], 100);
}

TEST(SnapNeutralMidtonesTest, SaturatedFrameHasNoNeutralColour) {
  Frame8 frame = TintedGreyFrame(255, 0, 0);
  const GammaSet g = SnapOnIdentityLevels(frame);
  for (int c = 0; c < 4; ++c) EXPECT_EQ(g.gammaX100[c], 100);
}

TEST(SnapNeutralMidtonesTest, OneRowFrameHasNoNeutralColour) {
  Frame8 frame(64, 1);
  for (int x = 0; x < 64; ++x) frame.SetPixel(x, 0, 4 * x, 4 * x, 2 * x + 60);
  const GammaSet g = SnapOnIdentityLevels(frame);
  for (int c = 0; c < 4; ++c) EXPECT_EQ(g.gammaX100[c], 100);
}

}  // namespace
}  // namespace autocolor
