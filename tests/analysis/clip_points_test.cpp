// Clip points on histograms built to show each rule of the two passes.
#include "analysis/clip_points.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

namespace autocolor {
namespace {

using Histogram = std::array<int32_t, 256>;

Histogram Uniform(int32_t perLevel) {
  Histogram h;
  h.fill(perLevel);
  return h;
}

Histogram Spikes(std::vector<std::pair<int, int32_t>> levels) {
  Histogram h{};
  for (auto [level, count] : levels) h[level] = count;
  return h;
}

struct ClipCase {
  std::string name;
  Histogram red, green, blue;
  int32_t blackClip, whiteClip;
  std::array<ChannelClip, 3> expected;
};

void PrintTo(const ClipCase& c, std::ostream* os) {
  *os << c.name;
}

class FindClipPointsTest : public ::testing::TestWithParam<ClipCase> {};

TEST_P(FindClipPointsTest, GivesTheExpectedPoints) {
  const ClipCase& c = GetParam();
  const ClipPoints points =
      FindClipPoints(c.red.data(), c.green.data(), c.blue.data(), c.blackClip, c.whiteClip);
  for (int ch = 0; ch < 3; ++ch) {
    EXPECT_EQ(points.channel[ch].black, c.expected[ch].black) << "channel " << ch;
    EXPECT_EQ(points.channel[ch].white, c.expected[ch].white) << "channel " << ch;
  }
}

Histogram UniformWithSpikeAtZero() {
  Histogram h = Uniform(1000);
  h[0] = 5000;
  return h;
}

INSTANTIATE_TEST_SUITE_P(Cases, FindClipPointsTest,
                         ::testing::Values(
                             // Budgets of 2560: three bins cut at each end, second pass unchanged.
                             ClipCase{"OnePercentOfUniform",
                                      Uniform(1000),
                                      Uniform(1000),
                                      Uniform(1000),
                                      100,
                                      100,
                                      {{{3, 252}, {3, 252}, {3, 252}}}},
                             // Budgets of 256: no bin of 1000 fits, nothing cut, no second pass.
                             ClipCase{"TenthPercentOfUniform",
                                      Uniform(1000),
                                      Uniform(1000),
                                      Uniform(1000),
                                      10,
                                      10,
                                      {{{0, 255}, {0, 255}, {0, 255}}}},
                             // Red cuts its 5000-pixel spike; green and blue then cut as deep.
                             ClipCase{"DeepestCutAppliesToAll",
                                      UniformWithSpikeAtZero(),
                                      Uniform(1000),
                                      Uniform(1000),
                                      100,
                                      100,
                                      {{{1, 252}, {5, 252}, {5, 252}}}},
                             // A cut equal to the threshold walks on through the empty bins.
                             ClipCase{"EqualCutWalksEmptyBins",
                                      Spikes({{0, 2}, {100, 998}}),
                                      Spikes({{0, 2}, {100, 998}}),
                                      Spikes({{0, 2}, {100, 998}}),
                                      10,
                                      10,
                                      {{{100, 100}, {100, 100}, {100, 100}}}},
                             // A lone pixel is cut even with a clip of 0; a big bin is not.
                             ClipCase{"LonePixelCutAtZeroClip",
                                      Spikes({{0, 1}, {50, 999}}),
                                      Spikes({{0, 1}, {50, 999}}),
                                      Spikes({{0, 1}, {50, 999}}),
                                      0,
                                      0,
                                      {{{1, 50}, {1, 50}, {1, 50}}}},
                             ClipCase{"EmptyHistograms",
                                      Histogram{},
                                      Histogram{},
                                      Histogram{},
                                      10,
                                      10,
                                      {{{255, 255}, {255, 255}, {255, 255}}}}),
                         [](const auto& info) { return info.param.name; });

TEST(ClipChannelTest, RaisesTheDeepestCutsOnly) {
  const Histogram uniform = Uniform(1000);
  CutDepths deepest;
  deepest.black = 4000;
  deepest.white = 1000;
  const ChannelClip clip = ClipChannel(uniform.data(), 100, 100, &deepest);
  EXPECT_EQ(clip.black, 3);
  EXPECT_EQ(clip.white, 252);
  EXPECT_EQ(deepest.black, 4000);  // 3000 cut stays below the earlier 4000
  EXPECT_EQ(deepest.white, 3000);
}

TEST(ClipChannelTest, BlackScanStopsBeforeTheLastBin) {
  // Everything fits in the budget, yet bin 255 is never examined.
  const Histogram h = Spikes({{255, 10}});
  CutDepths deepest;
  const ChannelClip clip = ClipChannel(h.data(), 10000, 10000, &deepest);
  EXPECT_EQ(clip.black, 255);
  EXPECT_EQ(clip.white, 255);
}

TEST(ReclipChannelTest, BlackScanNeverPassesTheFirstWhitePoint) {
  const Histogram h = Spikes({{10, 4}, {20, 1000}});
  CutDepths deepest;
  deepest.black = 1000000;
  const ChannelClip clip = ReclipChannel(h.data(), 10, 10, {0, 15}, deepest);
  EXPECT_EQ(clip.black, 15);
  EXPECT_EQ(clip.white, 15);  // nothing cut at the white end: unchanged
}

TEST(ReclipChannelTest, ZeroClipKeepsThatEnd) {
  const Histogram uniform = Uniform(1000);
  CutDepths deepest;
  deepest.black = 5000;
  deepest.white = 5000;
  const ChannelClip clip = ReclipChannel(uniform.data(), 0, 100, {3, 252}, deepest);
  EXPECT_EQ(clip.black, 3);
  EXPECT_EQ(clip.white, 250);
}

TEST(ClipChannelTest, CutsBeyond32BitsDoNotOverflow) {
  // Two bins of 2e9 pixels add up past the 32-bit range; the budget (which
  // saturates at the 32-bit maximum) still stops the scan after one bin.
  const Histogram h = Uniform(2000000000);
  CutDepths deepest;
  const ChannelClip clip = ClipChannel(h.data(), 100, 100, &deepest);
  EXPECT_EQ(clip.black, 1);
  EXPECT_EQ(clip.white, 254);
  EXPECT_EQ(deepest.black, 2000000000);
  EXPECT_EQ(deepest.white, 2000000000);
}

}  // namespace
}  // namespace autocolor
