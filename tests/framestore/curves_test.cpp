// Correction curves: the tables the levels records turn into.
#include "framestore/curves.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <utility>
#include <vector>

namespace autocolor {
namespace {

// (index, expected entry) pairs of a table.
using Entries = std::vector<std::pair<int, int>>;

void ExpectTable8(const LevelsCurve& c, const Entries& entries) {
  for (const auto& [i, v] : entries) EXPECT_EQ(c.table8[i], v) << "table8[" << i << "]";
}
void ExpectTable16(const LevelsCurve& c, const Entries& entries) {
  for (const auto& [i, v] : entries) EXPECT_EQ(c.table16[i], v) << "table16[" << i << "]";
}

// Builds the four curves from identity master, green and blue records and
// `red` in record 1.
void BuildRed(const ChannelLevels& red, LevelsCurve* curves) {
  const ChannelLevels levels[4] = {kIdentityLevels, red, kIdentityLevels, kIdentityLevels};
  BuildLevelsCurves(levels, curves);
}

TEST(LevelsCurve, SixteenBitTableOnlyWhenAsked) {
  LevelsCurve wide(true), narrow(false);
  EXPECT_TRUE(wide.is16);
  EXPECT_NE(wide.table16, nullptr);
  EXPECT_EQ(wide.table16, wide.table16Storage.get());
  EXPECT_FALSE(narrow.is16);
  EXPECT_EQ(narrow.table16, nullptr);
  EXPECT_EQ(narrow.table16Storage, nullptr);
  EXPECT_FALSE(wide.isIdentity);
}

TEST(LevelsCurve, EveryChangeDrawsTheNextStamp) {
  const int32_t first = CurrentCurveStamp();
  LevelsCurve c(false);
  EXPECT_EQ(c.stamp, first);
  FillRange(c, 0, 10, 5);
  EXPECT_EQ(c.stamp, first + 1);
  FillRange(c, 10, 0, 5);  // an empty run still counts as a change
  EXPECT_EQ(c.stamp, first + 2);
  EXPECT_EQ(CurrentCurveStamp(), first + 3);
}

TEST(LevelsCurve, OnlySetIdentityMarksTheIdentity) {
  LevelsCurve c(true);
  SetIdentity(c);
  EXPECT_TRUE(c.isIdentity);
  SetLinear(c, 0, 255, 0, 255);
  EXPECT_FALSE(c.isIdentity);
  SetGamma(c, 100);
  EXPECT_TRUE(c.isIdentity);
  FillRange(c, 3, 2, 0);
  EXPECT_FALSE(c.isIdentity);
}

TEST(BuildLevelsCurves, IdentityRecordGivesIdentityTables) {
  LevelsCurve curves[4] = {LevelsCurve(true), LevelsCurve(true), LevelsCurve(true),
                           LevelsCurve(true)};
  BuildRed(kIdentityLevels, curves);
  for (const LevelsCurve& c : curves) {
    for (int i = 0; i < 256; ++i) ASSERT_EQ(c.table8[i], i);
    for (int i = 0; i <= 4096; ++i) ASSERT_EQ(c.table16[i], 8 * i);
  }
}

TEST(BuildLevelsCurves, StretchesTheInputRangeOntoTheOutputRange) {
  LevelsCurve curves[4] = {LevelsCurve(true), LevelsCurve(true), LevelsCurve(true),
                           LevelsCurve(true)};
  BuildRed({20, 235, 0, 255, 100}, curves);
  const LevelsCurve& red = curves[1];
  for (int i = 0; i <= 20; ++i) EXPECT_EQ(red.table8[i], 0) << i;
  ExpectTable8(red, {{21, 1}, {128, 128}, {234, 254}});
  for (int i = 235; i <= 255; ++i) EXPECT_EQ(red.table8[i], 255) << i;
  // The 16-bit table spans the same points: 20 and 235 as indices 321 and
  // 3775 give 0 and 32768, and the ramp between rounds to nearest.
  for (int j = 0; j <= 321; ++j) ASSERT_EQ(red.table16[j], 0) << j;
  ExpectTable16(red, {{322, 9}, {2048, 16384}, {3774, 32759}});
  for (int j = 3775; j <= 4096; ++j) ASSERT_EQ(red.table16[j], 32768) << j;
  EXPECT_EQ(curves[2].table8[21], 21);  // green untouched by red's record
}

// A gamma of 0 flattens the ramp: it stays at the output black up to and
// including the input white.
TEST(BuildLevelsCurves, GammaZeroHoldsTheOutputBlackThroughTheRamp) {
  LevelsCurve curves[4] = {LevelsCurve(true), LevelsCurve(true), LevelsCurve(true),
                           LevelsCurve(true)};
  BuildRed({30, 200, 10, 240, 0}, curves);
  const LevelsCurve& red = curves[1];
  for (int i = 0; i <= 200; ++i) ASSERT_EQ(red.table8[i], 10) << i;
  for (int i = 201; i <= 255; ++i) ASSERT_EQ(red.table8[i], 240) << i;
  for (int j = 0; j <= LevelToTable16Index(200); ++j)
    ASSERT_EQ(red.table16[j], LevelToSample16(10)) << j;
  EXPECT_EQ(red.table16[4096], LevelToSample16(240));
}

// Input black above input white leaves the ramp out: the two fills meet at
// the input white.
class InvertedInputs : public ::testing::TestWithParam<int16_t> {};

TEST_P(InvertedInputs, JumpFromOutputBlackToOutputWhiteAtTheInputWhite) {
  LevelsCurve curves[4] = {LevelsCurve(true), LevelsCurve(true), LevelsCurve(true),
                           LevelsCurve(true)};
  BuildRed({200, 50, 10, 240, GetParam()}, curves);
  const LevelsCurve& red = curves[1];
  for (int i = 0; i < 50; ++i) ASSERT_EQ(red.table8[i], 10) << i;
  for (int i = 50; i <= 255; ++i) ASSERT_EQ(red.table8[i], 240) << i;
  for (int j = 0; j < LevelToTable16Index(50); ++j) ASSERT_EQ(red.table16[j], 1285) << j;
  for (int j = LevelToTable16Index(50); j <= 4096; ++j) ASSERT_EQ(red.table16[j], 30840) << j;
}

INSTANTIATE_TEST_SUITE_P(, InvertedInputs, ::testing::Values(100, 150, 0));

// Input black equal to input white with differing outputs: no ramp of zero
// width is drawn (it would divide by zero); the fills decide every entry.
TEST(BuildLevelsCurves, ZeroWidthRampKeepsTheFills) {
  for (int16_t gamma : {int16_t{100}, int16_t{140}}) {
    LevelsCurve curves[4] = {LevelsCurve(true), LevelsCurve(true), LevelsCurve(true),
                             LevelsCurve(true)};
    BuildRed({100, 100, 20, 220, gamma}, curves);
    const LevelsCurve& red = curves[1];
    EXPECT_EQ(red.table8[99], 20);
    EXPECT_EQ(red.table8[100], 220);
    EXPECT_EQ(red.table16[LevelToTable16Index(100) - 1], LevelToSample16(20));
    EXPECT_EQ(red.table16[LevelToTable16Index(100)], LevelToSample16(220));
  }
}

TEST(SetGamma, TwoHundredBendsUpWithACubicToe) {
  LevelsCurve c(true);
  SetGamma(c, 200);
  // Toe ends: n = 32 with B = 90, N = 512 with W = 11585.
  ExpectTable8(c, {{0, 0},
                   {1, 4},
                   {2, 8},
                   {16, 55},
                   {31, 89},
                   {32, 90},
                   {64, 128},
                   {128, 181},
                   {192, 221},
                   {255, 255}});
  ExpectTable16(
      c, {{0, 0}, {1, 32}, {256, 7116}, {511, 11574}, {512, 11585}, {2048, 23170}, {4096, 32768}});
}

TEST(SetGamma, FiftyDarkensWithoutAToe) {
  LevelsCurve c(true);
  SetGamma(c, 50);
  ExpectTable8(c, {{1, 0}, {16, 1}, {64, 16}, {128, 64}, {192, 145}, {255, 255}});
  ExpectTable16(c, {{2048, 8192}, {4096, 32768}});
}

TEST(SetGamma, ZeroGivesAllZeros) {
  LevelsCurve c(true);
  SetGamma(c, 0);
  for (int i = 0; i < 256; ++i) ASSERT_EQ(c.table8[i], 0) << i;
  for (int i = 0; i <= 4096; ++i) ASSERT_EQ(c.table16[i], 0) << i;
}

// A negative gamma lies outside the records' range; its entries stay inside
// the tables' range rather than wrapping around.
TEST(SetGamma, NegativeGammaSaturates) {
  LevelsCurve c(true);
  SetGamma(c, -100);
  ExpectTable8(c, {{0, 0}, {1, 255}, {255, 255}});
  ExpectTable16(c, {{0, 0}, {1, 32768}, {4096, 32768}});
}

TEST(SetGammaRange, GammaRoundingToOneTakesTheStraightLine) {
  LevelsCurve bent(true), straight(true);
  SetGammaRange(bent, 20, 235, 0, 255, 1.004);
  SetLinear(straight, 20, 235, 0, 255);
  for (int i = 20; i <= 235; ++i) ASSERT_EQ(bent.table8[i], straight.table8[i]) << i;
  for (int j = LevelToTable16Index(20); j <= LevelToTable16Index(235); ++j)
    ASSERT_EQ(bent.table16[j], straight.table16[j]) << j;
}

TEST(SetGammaRange, FullRangeIsTheFullGammaCurve) {
  LevelsCurve ranged(true), full(true);
  SetGammaRange(ranged, 0, 255, 0, 255, 1.5);
  SetGamma(full, 150);
  for (int i = 0; i < 256; ++i) ASSERT_EQ(ranged.table8[i], full.table8[i]) << i;
  for (int j = 0; j <= 4096; ++j) ASSERT_EQ(ranged.table16[j], full.table16[j]) << j;
}

// A partial range resamples the full curve: the ends land on the output
// points, the ramp rises monotonically and a gamma above 1 lifts it above the
// straight line.
TEST(SetGammaRange, PartialRangeResamplesTheGammaCurve) {
  struct Case {
    int16_t x0, x1, y0, y1;
  };
  for (const Case& k : {Case{20, 235, 0, 255}, Case{40, 200, 30, 220}}) {
    LevelsCurve bent(true), straight(true);
    SetGammaRange(bent, k.x0, k.x1, k.y0, k.y1, 1.5);
    SetLinear(straight, k.x0, k.x1, k.y0, k.y1);
    EXPECT_EQ(bent.table8[k.x0], k.y0);
    EXPECT_EQ(bent.table8[k.x1], k.y1);
    EXPECT_EQ(bent.table16[LevelToTable16Index(k.x0)], LevelToSample16(k.y0));
    EXPECT_EQ(bent.table16[LevelToTable16Index(k.x1)], LevelToSample16(k.y1));
    for (int i = k.x0 + 1; i <= k.x1; ++i) ASSERT_GE(bent.table8[i], bent.table8[i - 1]) << i;
    const int mid = (k.x0 + k.x1) / 2;
    EXPECT_GT(bent.table8[mid], straight.table8[mid]);
    EXPECT_GT(bent.table16[LevelToTable16Index(mid)], straight.table16[LevelToTable16Index(mid)]);
  }
}

// On a falling ramp the 8-bit resampling truncates toward zero and so lands
// on both ends, while the 16-bit one shifts and rounds down: its ends fall
// one below the output points.
TEST(SetGammaRange, FallingRampRoundsSixteenBitsDown) {
  LevelsCurve bent(true);
  SetGammaRange(bent, 10, 250, 240, 5, 1.5);
  EXPECT_EQ(bent.table8[10], 240);
  EXPECT_EQ(bent.table8[250], 5);
  for (int i = 11; i <= 250; ++i) ASSERT_LE(bent.table8[i], bent.table8[i - 1]) << i;
  EXPECT_EQ(bent.table16[LevelToTable16Index(10)], LevelToSample16(240) - 1);
  EXPECT_EQ(bent.table16[LevelToTable16Index(250)], LevelToSample16(5) - 1);
}

TEST(SetLinear, RoundsHalvesAwayFromTheStart) {
  LevelsCurve c(false);
  SetLinear(c, 0, 2, 0, 1);
  ExpectTable8(c, {{0, 0}, {1, 1}, {2, 1}});
  SetLinear(c, 0, 2, 1, 0);
  ExpectTable8(c, {{0, 1}, {1, 0}, {2, 0}});
  SetLinear(c, 0, 255, 255, 0);
  for (int i = 0; i < 256; ++i) ASSERT_EQ(c.table8[i], 255 - i) << i;
}

// One point: x0 = x1 and y0 = y1 sets that level, and the 16-bit entries of
// the level up to (not including) the next level's first index.
TEST(SetLinear, SinglePointCoversItsSixteenBitSpan) {
  LevelsCurve c(true);
  SetIdentity(c);
  SetLinear(c, 1, 1, 9, 9);
  EXPECT_EQ(c.table8[1], 9);
  EXPECT_EQ(c.table8[2], 2);
  EXPECT_EQ(c.table16[15], 8 * 15);
  for (int j = 16; j < 32; ++j) EXPECT_EQ(c.table16[j], LevelToSample16(9)) << j;
  EXPECT_EQ(c.table16[32], 8 * 32);
  SetLinear(c, 255, 255, 9, 9);  // the last level has no 16-bit span below 4096
  EXPECT_EQ(c.table8[255], 9);
  EXPECT_EQ(c.table16[4096], 32768);
}

// Points outside 0..255 never write past a table.
TEST(LevelsCurve, OutOfRangePointsStayInsideTheTables) {
  LevelsCurve c(true);
  SetIdentity(c);
  FillRange(c, -50, 300, 7);
  for (int i = 0; i < 256; ++i) ASSERT_EQ(c.table8[i], 7) << i;
  for (int j = 0; j <= 4096; ++j) ASSERT_EQ(c.table16[j], LevelToSample16(7)) << j;
  SetLinear(c, -255, 510, 0, 255);
  ExpectTable8(c, {{0, 85}, {255, 170}});
  SetGammaRange(c, -100, 400, 0, 255, 2.0);
  for (int i = 1; i < 256; ++i) ASSERT_GE(c.table8[i], c.table8[i - 1]) << i;
  // Single points outside the table change nothing.
  LevelsCurve before(true);
  std::copy(c.table8, c.table8 + 256, before.table8);
  std::copy(c.table16, c.table16 + 4097, before.table16);
  SetGammaRange(c, 300, 300, 9, 9, 2.0);
  SetLinear(c, -300, -300, 9, 9);
  EXPECT_TRUE(std::equal(c.table8, c.table8 + 256, before.table8));
  EXPECT_TRUE(std::equal(c.table16, c.table16 + 4097, before.table16));
}

TEST(LevelConversions, MatchTheScales) {
  const std::pair<int, int> toSample[] = {{0, 0}, {1, 129}, {128, 16448}, {255, 32768}};
  for (const auto& [v, s] : toSample) EXPECT_EQ(LevelToSample16(v), s) << v;
  const std::pair<int, int> toIndex[] = {{0, 0}, {1, 16}, {128, 2056}, {255, 4096}};
  for (const auto& [v, j] : toIndex) EXPECT_EQ(LevelToTable16Index(v), j) << v;
}

}  // namespace
}  // namespace autocolor
