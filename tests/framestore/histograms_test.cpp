// Channel histograms: which bins a frame's samples land in.
#include "framestore/histograms.h"

#include <gtest/gtest.h>

#include <map>

#include "plane_frame.h"

namespace autocolor {
namespace {

using testing::PlaneFrame;

// The nonzero counters of a set, by bin.
std::map<int, int32_t> NonzeroBins(const HistogramSet& h) {
  std::map<int, int32_t> bins;
  for (int i = 0; i < 4 * kHistogramBins; ++i)
    if (h.bins[i] != 0) bins[i] = h.bins[i];
  return bins;
}

// A set full of garbage, to show that every counter is cleared.
HistogramSet DirtySet() {
  HistogramSet h;
  for (int32_t& b : h.bins) b = 77;
  return h;
}

TEST(BuildChannelHistograms, CountsEachColourPlaneAndTheirSum) {
  PlaneFrame<uint8_t> frame(3, 2);
  frame.FillPlane(0, 7);  // alpha never counts
  frame.FillPlane(1, 255);
  frame.FillPlane(2, 0);
  frame.FillPlane(3, 128);
  HistogramSet h = DirtySet();
  BuildChannelHistograms(h, frame.Settings());
  const std::map<int, int32_t> expected = {{255, 6}, {0, 6},   {128, 6},
                                           {511, 6}, {512, 6}, {896, 6}};
  EXPECT_EQ(NonzeroBins(h), expected);
}

TEST(BuildChannelHistograms, SixteenBitFullWhiteLandsInTheTopBins) {
  PlaneFrame<uint16_t> frame(4, 3);
  for (int k = 0; k < 4; ++k) frame.FillPlane(k, 32768);
  HistogramSet h = DirtySet();
  BuildChannelHistograms(h, frame.Settings());
  const std::map<int, int32_t> expected = {{255, 36}, {511, 12}, {767, 12}, {1023, 12}};
  EXPECT_EQ(NonzeroBins(h), expected);
}

// The 16-bit level mapping, rounded to nearest: sample -> level.  Samples
// above 32768 lie outside the range and count as full intensity.
TEST(BuildChannelHistograms, MapsSixteenBitSamplesToLevels) {
  const std::pair<uint16_t, int> cases[] = {{0, 0},       {64, 0},      {65, 1},
                                            {16384, 128}, {32640, 254}, {32704, 255},
                                            {32768, 255}, {40000, 255}, {65535, 255}};
  for (const auto& [sample, level] : cases) {
    PlaneFrame<uint16_t> frame(1, 1);
    frame.At(1, 0, 0) = sample;
    frame.At(2, 0, 0) = 0;
    frame.At(3, 0, 0) = 0;
    HistogramSet h;
    BuildChannelHistograms(h, frame.Settings());
    EXPECT_EQ(h.bins[kRedQuarter * kHistogramBins + level], 1) << "sample " << sample;
  }
}

// Rows longer than the width: the samples past the width are not pixels.
TEST(BuildChannelHistograms, CountsOnlyTheWidthOfEachRow) {
  PlaneFrame<uint8_t> frame(2, 3, /*rowSamples=*/5);
  for (int k = 1; k < 4; ++k) frame.FillPlane(k, 200);
  for (int k = 1; k < 4; ++k)
    for (int32_t y = 0; y < 3; ++y)
      for (int32_t x = 0; x < 2; ++x) frame.At(k, x, y) = static_cast<uint8_t>(10 * k);
  HistogramSet h;
  BuildChannelHistograms(h, frame.Settings());
  const std::map<int, int32_t> expected = {{10, 6}, {20, 6}, {30, 6}, {266, 6}, {532, 6}, {798, 6}};
  EXPECT_EQ(NonzeroBins(h), expected);
}

struct EmptyCase {
  const char* name;       // what makes the frame empty
  int32_t width, height;  // geometry handed over
  int32_t bitsPerSample;  // sample width handed over
  bool nullData;          // hand over no plane buffer
};

class EmptyFrames : public ::testing::TestWithParam<EmptyCase> {};

TEST_P(EmptyFrames, LeaveEveryCounterAtZero) {
  const EmptyCase& c = GetParam();
  PlaneFrame<uint8_t> frame(4, 4);
  for (int k = 0; k < 4; ++k) frame.FillPlane(k, 9);
  AnalysisSettings s = frame.Settings();
  s.width = c.width;
  s.height = c.height;
  s.bitsPerSample = c.bitsPerSample;
  if (c.nullData) s.data = nullptr;
  HistogramSet h = DirtySet();
  BuildChannelHistograms(h, s);
  EXPECT_TRUE(NonzeroBins(h).empty());
}

INSTANTIATE_TEST_SUITE_P(
    , EmptyFrames,
    ::testing::Values(EmptyCase{"height0", 4, 0, 8, false}, EmptyCase{"width0", 0, 4, 8, false},
                      EmptyCase{"negative", -4, -4, 8, false},
                      EmptyCase{"depth12", 4, 4, 12, false}, EmptyCase{"nullData", 4, 4, 8, true}),
    [](const ::testing::TestParamInfo<EmptyCase>& info) { return info.param.name; });

}  // namespace
}  // namespace autocolor
