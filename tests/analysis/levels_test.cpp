// Levels lines from dark and light colours: the solver on whole cases, and
// its three steps on their own.
#include "analysis/levels.h"

#include <gtest/gtest.h>

#include <string>

namespace autocolor {
namespace {

// (input black, input white, output black, output white) of one channel.
struct Line {
  int inBlack, inWhite, outBlack, outWhite;
};

bool operator==(const Line& a, const Line& b) {
  return a.inBlack == b.inBlack && a.inWhite == b.inWhite && a.outBlack == b.outBlack &&
         a.outWhite == b.outWhite;
}
void PrintTo(const Line& l, std::ostream* os) {
  *os << "(" << l.inBlack << ", " << l.inWhite << ", " << l.outBlack << ", " << l.outWhite << ")";
}

ClipPoints UniformClips(int black, int white) {
  ClipPoints clips;
  for (ChannelClip& c : clips.channel)
    c = {static_cast<int16_t>(black), static_cast<int16_t>(white)};
  return clips;
}

struct SolveCase {
  std::string name;
  bool darkFound;
  Rgb dark;
  bool lightFound;
  Rgb light;
  ClipPoints clips;
  Line red, green, blue;
};
void PrintTo(const SolveCase& c, std::ostream* os) {
  *os << c.name;
}

ClipPoints PerChannelClips(int r0, int r1, int g0, int g1, int b0, int b1) {
  ClipPoints clips;
  clips.channel[0] = {static_cast<int16_t>(r0), static_cast<int16_t>(r1)};
  clips.channel[1] = {static_cast<int16_t>(g0), static_cast<int16_t>(g1)};
  clips.channel[2] = {static_cast<int16_t>(b0), static_cast<int16_t>(b1)};
  return clips;
}

class SolveLevelsTest : public ::testing::TestWithParam<SolveCase> {};

TEST_P(SolveLevelsTest, SolvesEachChannel) {
  const SolveCase& c = GetParam();
  const AnalysisSettings settings{};
  ExtremeColors colors(settings);
  colors.computed = true;
  colors.darkFound = c.darkFound;
  colors.dark = c.dark;
  colors.lightFound = c.lightFound;
  colors.light = c.light;
  LevelPairSet shadows, highlights;
  SolveLevels(colors, c.clips, {0, 0, 0}, {255, 255, 255}, kMinimumLevelSpan, &shadows,
              &highlights);
  EXPECT_EQ(shadows.channel[0].input, 0);
  EXPECT_EQ(shadows.channel[0].output, 0);
  EXPECT_EQ(highlights.channel[0].input, 255);
  EXPECT_EQ(highlights.channel[0].output, 255);
  const Line expected[3] = {c.red, c.green, c.blue};
  for (int ch = 0; ch < 3; ++ch) {
    const Line got = {shadows.channel[ch + 1].input, highlights.channel[ch + 1].input,
                      shadows.channel[ch + 1].output, highlights.channel[ch + 1].output};
    EXPECT_EQ(got, expected[ch]) << "channel " << ch;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SolveLevelsTest,
    ::testing::Values(
        // Tinted dark and light colours on their clip points come out neutral.
        SolveCase{"TintsRemoved",
                  true,
                  {20, 30, 40},
                  true,
                  {230, 220, 210},
                  PerChannelClips(20, 230, 30, 220, 40, 210),
                  {20, 230, 0, 255},
                  {30, 220, 0, 255},
                  {40, 210, 0, 255}},
        // Clip points outside D..L pull the targets in: the clip points end up
        // as the input levels.
        SolveCase{"ClipPointsBecomeInputs",
                  true,
                  {20, 20, 20},
                  true,
                  {235, 235, 235},
                  UniformClips(10, 245),
                  {10, 245, 0, 255},
                  {10, 245, 0, 255},
                  {10, 245, 0, 255}},
        // Without colours the extreme clip points stand in, in every channel.
        SolveCase{"NoColoursKeepTheBalance",
                  false,
                  {0, 0, 0},
                  false,
                  {255, 255, 255},
                  PerChannelClips(5, 240, 10, 245, 15, 250),
                  {5, 250, 0, 255},
                  {5, 250, 0, 255},
                  {5, 250, 0, 255}},
        // Red's clip point far above its light colour: the light colour maps to
        // a grey of about 95 instead of white.
        SolveCase{"LightColourBelowRedsClipPoint",
                  true,
                  {30, 30, 30},
                  true,
                  {101, 220, 220},
                  UniformClips(30, 220),
                  {30, 220, 0, 255},
                  {30, 255, 0, 113},
                  {30, 255, 0, 113}},
        // Edge case: red's dark and light colours are the same level, so its
        // line is undefined; red stays the identity, the others are solved
        // without it.
        SolveCase{"EqualDarkAndLightIsFlat",
                  true,
                  {50, 20, 20},
                  true,
                  {50, 230, 230},
                  PerChannelClips(10, 240, 20, 230, 20, 230),
                  {0, 255, 0, 255},
                  {20, 230, 0, 255},
                  {20, 230, 0, 255}},
        // Edge case: all six clip positions coincide; nothing can be stretched.
        SolveCase{"CoincidingClipPositionsAreFlat",
                  true,
                  {50, 50, 50},
                  true,
                  {150, 150, 150},
                  UniformClips(100, 100),
                  {0, 255, 0, 255},
                  {0, 255, 0, 255},
                  {0, 255, 0, 255}},
        // Edge case: no colours and clip points all at one level.
        SolveCase{"NoColoursOnOneLevelAreFlat",
                  false,
                  {0, 0, 0},
                  false,
                  {255, 255, 255},
                  UniformClips(100, 100),
                  {0, 255, 0, 255},
                  {0, 255, 0, 255},
                  {0, 255, 0, 255}},
        // A narrow line is widened to the minimum span.
        SolveCase{"NarrowLineWidened",
                  true,
                  {120, 120, 120},
                  true,
                  {122, 122, 122},
                  UniformClips(120, 122),
                  {119, 123, 0, 255},
                  {119, 123, 0, 255},
                  {119, 123, 0, 255}}),
    [](const auto& info) { return info.param.name; });

TEST(StretchTargetsTest, ClipPointsOutsideTheColoursPullTheTargetsIn) {
  Rgb ts = {0, 0, 0}, th = {255, 255, 255};
  const auto computed = StretchTargets({20, 20, 20}, {235, 235, 235}, UniformClips(10, 245),
                                       {0, 0, 0}, {255, 255, 255}, &ts, &th);
  for (int c = 0; c < 3; ++c) {
    EXPECT_TRUE(computed[c]);
    const double lo = (10 - 20) * (255 / 215.0), hi = (245 - 20) * (255 / 215.0);
    EXPECT_DOUBLE_EQ(ts[c], 255 * -(lo / (hi - lo)));
    EXPECT_DOUBLE_EQ(th[c], 255 * ((255 - lo) / (hi - lo)));
    EXPECT_NEAR(ts[c], 10.85, 0.01);
    EXPECT_NEAR(th[c], 244.15, 0.01);
  }
}

TEST(StretchTargetsTest, ClipPointsOnTheColoursKeepTheTargets) {
  Rgb ts = {0, 0, 0}, th = {255, 255, 255};
  StretchTargets({20, 30, 40}, {230, 220, 210}, PerChannelClips(20, 230, 30, 220, 40, 210),
                 {0, 0, 0}, {255, 255, 255}, &ts, &th);
  EXPECT_EQ(ts, (Rgb{0, 0, 0}));
  EXPECT_EQ(th, (Rgb{255, 255, 255}));
}

TEST(StretchTargetsTest, UndefinedChannelsKeepTheirValues) {
  Rgb ts = {1, 2, 3}, th = {4, 5, 6};
  const auto computed =
      StretchTargets({50, 20, 20}, {50, 230, 230}, PerChannelClips(10, 240, 20, 230, 20, 230),
                     {0, 0, 0}, {255, 255, 255}, &ts, &th);
  EXPECT_FALSE(computed[0]);
  EXPECT_TRUE(computed[1]);
  EXPECT_TRUE(computed[2]);
  EXPECT_EQ(ts[0], 1);
  EXPECT_EQ(th[0], 4);
  EXPECT_DOUBLE_EQ(ts[1], 0);
  EXPECT_DOUBLE_EQ(th[1], 255);  // 210 * (255 / 210) is not exactly 255
}

struct BoxCase {
  std::string name;
  double in[4];
  double out[4];
};
void PrintTo(const BoxCase& c, std::ostream* os) {
  *os << c.name;
}

class FitLevelsToBoxTest : public ::testing::TestWithParam<BoxCase> {};

TEST_P(FitLevelsToBoxTest, DescribesTheLineByItsExits) {
  const BoxCase& c = GetParam();
  double v[4] = {c.in[0], c.in[1], c.in[2], c.in[3]};
  FitLevelsToBox(&v[0], &v[1], &v[2], &v[3]);
  for (int i = 0; i < 4; ++i) EXPECT_DOUBLE_EQ(v[i], c.out[i]) << "value " << i;
}

const double kSlope = 235.0 / 190.0;

INSTANTIATE_TEST_SUITE_P(
    Cases, FitLevelsToBoxTest,
    ::testing::Values(
        // Leaves through the bottom and the top: (21.91..., 0, 228.08..., 255).
        BoxCase{"SteepLine",
                {30, 10, 220, 245},
                {(0 - 10) / kSlope + 30, 0, (255 - 10) / kSlope + 30, 255}},
        // The same line given high pair first keeps each pair's role.
        BoxCase{"PairsSwapped",
                {220, 245, 30, 10},
                {(255 - 10) / kSlope + 30, 255, (0 - 10) / kSlope + 30, 0}},
        // Leaves through the sides.
        BoxCase{"ShallowLine", {50, 100, 150, 150}, {0, 75, 255, 202.5}},
        // A falling line is fitted as its mirror image.
        BoxCase{"FallingLine", {50, 150, 150, 100}, {0, 175, 255, 47.5}},
        // Coinciding inputs: outputs span the full range.
        BoxCase{"VerticalLine", {100, 0, 100, 255}, {100, 0, 100, 255}},
        BoxCase{"VerticalLineNarrowOutputs", {100, 120, 100, 130}, {100, 0, 100, 255}},
        // Coinciding outputs: inputs span the full range.
        BoxCase{"HorizontalLine", {100, 128, 200, 128}, {0, 128, 255, 128}},
        // Edge case: a single point describes no line and stays.
        BoxCase{"SinglePoint", {100, 50, 100, 50}, {100, 50, 100, 50}}),
    [](const auto& info) { return info.param.name; });

struct SpanCase {
  std::string name;
  LevelPair lo, hi;
  LevelPair expectedLo, expectedHi;
};
void PrintTo(const SpanCase& c, std::ostream* os) {
  *os << c.name;
}

class EnforceMinimumSpanTest : public ::testing::TestWithParam<SpanCase> {};

TEST_P(EnforceMinimumSpanTest, WidensAboutTheMiddle) {
  const SpanCase& c = GetParam();
  LevelPair lo = c.lo, hi = c.hi;
  EnforceMinimumSpan(&lo, &hi, 4);
  EXPECT_EQ(lo.input, c.expectedLo.input);
  EXPECT_EQ(lo.output, c.expectedLo.output);
  EXPECT_EQ(hi.input, c.expectedHi.input);
  EXPECT_EQ(hi.output, c.expectedHi.output);
}

INSTANTIATE_TEST_SUITE_P(Cases, EnforceMinimumSpanTest,
                         ::testing::Values(
                             // The odd extra level goes below.
                             SpanCase{"TwoApart", {120, 0}, {122, 255}, {119, 0}, {123, 255}},
                             // Pushed past 255, then moved back inside.
                             SpanCase{"AtTheTop", {254, 0}, {255, 255}, {251, 0}, {255, 255}},
                             SpanCase{"Coinciding", {100, 0}, {100, 255}, {98, 0}, {102, 255}},
                             SpanCase{"AtTheBottom", {0, 0}, {1, 255}, {0, 0}, {4, 255}},
                             // Inverted inputs come out in order, span apart.
                             SpanCase{"Inverted", {130, 0}, {120, 255}, {123, 0}, {127, 255}},
                             // A falling line leaves through the top on the left.
                             SpanCase{"Falling", {120, 255}, {122, 0}, {119, 255}, {123, 0}},
                             // A level line keeps its output over the full range.
                             SpanCase{"Level", {100, 128}, {101, 128}, {0, 128}, {255, 128}},
                             // A steep line leaves through the bottom and the top.
                             SpanCase{"Steep", {126, 120}, {128, 136}, {95, 0}, {159, 255}},
                             // A shallow line leaves through both sides.
                             SpanCase{"Shallow", {126, 126}, {128, 128}, {0, 64}, {255, 191}}),
                         [](const auto& info) { return info.param.name; });

TEST(EnforceMinimumSpanTest, LevelLineOutsideTheSquareStaysLevel) {
  // Edge case: outputs outside 0..255 with no slope would divide by zero.
  LevelPair lo = {100, 300}, hi = {101, 300};
  EnforceMinimumSpan(&lo, &hi, 4);
  EXPECT_EQ(lo.input, 0);
  EXPECT_EQ(lo.output, 300);
  EXPECT_EQ(hi.input, 255);
  EXPECT_EQ(hi.output, 300);
}

}  // namespace
}  // namespace autocolor
