// Applying the correction: which samples change, and to what.
#include "framestore/apply_correction.h"

#include <gtest/gtest.h>

#include "plane_frame.h"

namespace autocolor {
namespace {

using testing::PlaneFrame;

const ChannelLevels kIdentityBlock[4] = {kIdentityLevels, kIdentityLevels, kIdentityLevels,
                                         kIdentityLevels};

// Fills every plane with a pattern that differs per plane and sample.
template <typename T>
void FillPattern(PlaneFrame<T>& frame, int32_t scale) {
  for (int k = 0; k < 4; ++k)
    for (int32_t y = 0; y < frame.height; ++y)
      for (int32_t x = 0; x < frame.rowStep; ++x)
        frame.At(k, x, y) = static_cast<T>(((31 * x + 17 * y + 61 * k) % 256) * scale + k);
}

TEST(ApplyCorrection, IdentityLeavesEightBitPlanesUnchanged) {
  PlaneFrame<uint8_t> frame(7, 5);
  FillPattern(frame, 1);
  const std::vector<uint8_t> before = frame.samples;
  ApplyCorrection(frame.Settings(), kIdentityBlock);
  EXPECT_EQ(frame.samples, before);
}

// Identity at 16 bits looks samples up by their top bits, so every colour
// sample is rounded down to a multiple of 8; alpha is not touched.
TEST(ApplyCorrection, IdentityRoundsSixteenBitColoursDownToMultiplesOfEight) {
  const std::pair<uint16_t, uint16_t> cases[] = {
      {16389, 16384},
      {16384, 16384},
      {7, 0},
      {32767, 32760},
      {32768, 32768},
      // Outside the sample range: read as full intensity.
      {40000, 32768},
      {65535, 32768}};
  PlaneFrame<uint16_t> frame(static_cast<int32_t>(std::size(cases)), 1);
  for (int k = 0; k < 4; ++k)
    for (size_t x = 0; x < std::size(cases); ++x) frame.At(k, x, 0) = cases[x].first;
  ApplyCorrection(frame.Settings(), kIdentityBlock);
  for (size_t x = 0; x < std::size(cases); ++x) {
    EXPECT_EQ(frame.At(0, x, 0), cases[x].first) << "alpha " << x;
    for (int k = 1; k < 4; ++k) EXPECT_EQ(frame.At(k, x, 0), cases[x].second) << k << "," << x;
  }
}

TEST(ApplyCorrection, RedLevelsChangeOnlyRed) {
  const ChannelLevels levels[4] = {
      kIdentityLevels, {20, 235, 0, 255, 100}, kIdentityLevels, kIdentityLevels};
  PlaneFrame<uint8_t> frame(4, 2);
  const uint8_t samples[4] = {128, 21, 20, 240};
  const uint8_t redAfter[4] = {128, 1, 0, 255};
  for (int k = 0; k < 4; ++k)
    for (int32_t y = 0; y < 2; ++y)
      for (int32_t x = 0; x < 4; ++x) frame.At(k, x, y) = samples[x];
  ApplyCorrection(frame.Settings(), levels);
  for (int32_t y = 0; y < 2; ++y)
    for (int32_t x = 0; x < 4; ++x) {
      EXPECT_EQ(frame.At(kRedLevels, x, y), redAfter[x]) << x;
      for (int k : {0, 2, 3}) EXPECT_EQ(frame.At(k, x, y), samples[x]) << k << "," << x;
    }
}

TEST(ApplyCorrection, SixteenBitSamplesUseTheSixteenBitTable) {
  const ChannelLevels levels[4] = {
      kIdentityLevels, kIdentityLevels, kIdentityLevels, {20, 235, 0, 255, 100}};
  PlaneFrame<uint16_t> frame(4, 1);
  // Table indices 321 (input black), 322, 2048 and 4096 (full intensity).
  const uint16_t samples[4] = {2568, 2576, 16384, 32768};
  const uint16_t blueAfter[4] = {0, 9, 16384, 32768};
  for (int k = 0; k < 4; ++k)
    for (int32_t x = 0; x < 4; ++x) frame.At(k, x, 0) = samples[x];
  ApplyCorrection(frame.Settings(), levels);
  for (int32_t x = 0; x < 4; ++x) EXPECT_EQ(frame.At(kBlueLevels, x, 0), blueAfter[x]) << x;
}

// Samples past the width of a row are not pixels and stay as they are.
TEST(ApplyCorrection, LeavesRowPaddingAlone) {
  const ChannelLevels invert[4] = {
      kIdentityLevels, {0, 255, 255, 0, 100}, {0, 255, 255, 0, 100}, {0, 255, 255, 0, 100}};
  PlaneFrame<uint8_t> frame(2, 3, /*rowSamples=*/4);
  FillPattern(frame, 1);
  PlaneFrame<uint8_t> expected = frame;
  for (int k = 1; k < 4; ++k)
    for (int32_t y = 0; y < 3; ++y)
      for (int32_t x = 0; x < 2; ++x) expected.At(k, x, y) = 255 - frame.At(k, x, y);
  ApplyCorrection(frame.Settings(), invert);
  EXPECT_EQ(frame.samples, expected.samples);
}

struct UntouchedCase {
  const char* name;       // why nothing may change
  int32_t width, height;  // geometry handed over
  int32_t bitsPerSample;  // sample width handed over
  bool nullLevels;        // hand over no levels
  bool nullData;          // hand over no plane buffer
};

class NothingToCorrect : public ::testing::TestWithParam<UntouchedCase> {};

TEST_P(NothingToCorrect, LeavesThePlanesAlone) {
  const UntouchedCase& c = GetParam();
  const ChannelLevels invert[4] = {
      kIdentityLevels, {0, 255, 255, 0, 100}, {0, 255, 255, 0, 100}, {0, 255, 255, 0, 100}};
  PlaneFrame<uint8_t> frame(4, 4);
  FillPattern(frame, 1);
  const std::vector<uint8_t> before = frame.samples;
  AnalysisSettings s = frame.Settings();
  s.width = c.width;
  s.height = c.height;
  s.bitsPerSample = c.bitsPerSample;
  if (c.nullData) s.data = nullptr;
  ApplyCorrection(s, c.nullLevels ? nullptr : invert);
  EXPECT_EQ(frame.samples, before);
}

INSTANTIATE_TEST_SUITE_P(, NothingToCorrect,
                         ::testing::Values(UntouchedCase{"height0", 4, 0, 8, false, false},
                                           UntouchedCase{"width0", 0, 4, 8, false, false},
                                           UntouchedCase{"negativeHeight", 4, -2, 8, false, false},
                                           UntouchedCase{"depth12", 4, 4, 12, false, false},
                                           UntouchedCase{"nullLevels", 4, 4, 8, true, false},
                                           UntouchedCase{"nullData", 4, 4, 16, false, true}),
                         [](const ::testing::TestParamInfo<UntouchedCase>& info) {
                           return info.param.name;
                         });

}  // namespace
}  // namespace autocolor
