// The analysis's pixel passes held against straightforward references
// written here from their definitions: the dark/light colour bins and the
// neutral-candidate bins, on varied frames at both depths (loaded through
// the frame store in both layouts, as the render loads them).  The library
// counts in integers with several partial tallies; these references add
// doubles pixel by pixel, and every bin must come out equal.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "../framestore/varied_frames.h"
#include "analysis/analyze_frame.h"
#include "analysis/extreme_colors.h"
#include "analysis/neutral_midtones.h"
#include "framestore/curves.h"
#include "framestore/frame_store.h"
#include "framestore/histograms.h"
#include "simd_targets.h"

namespace autocolor {
namespace {

using testing::Content;
using testing::FrameShape;
using testing::InterleavedFrame;

int ReferenceLevel(uint8_t v) {
  return v;
}
int ReferenceLevel(uint16_t v) {
  const int32_t s = v > 32768 ? 32768 : v;
  return ((s * 255 + 16384) >> 15) & 0xff;
}

// The levels of pixel (x, y) of the frame the settings describe.
template <typename T>
void PixelLevels(const AnalysisSettings& s, int32_t x, int32_t y, int* r, int* g, int* b) {
  const auto* base = static_cast<const unsigned char*>(s.data);
  auto at = [&](int c) {
    return ReferenceLevel(reinterpret_cast<const T*>(
        base + (static_cast<ptrdiff_t>(c) * s.height + y) * s.planeRowBytes)[x]);
  };
  *r = at(1);
  *g = at(2);
  *b = at(3);
}

void AddToBin(ColorBin* bin, int r, int g, int b) {
  bin->sumRed += 255.0 * r;
  bin->sumGreen += 255.0 * g;
  bin->sumBlue += 255.0 * b;
  bin->weight += 255.0;
}

template <typename T>
void ReferenceExtremeBins(const AnalysisSettings& s, ColorBins* shadows, ColorBins* highlights) {
  shadows->fill({});
  highlights->fill({});
  for (int32_t y = 0; y < s.height; ++y)
    for (int32_t x = 0; x < s.width; ++x) {
      int r, g, b;
      PixelLevels<T>(s, x, y, &r, &g, &b);
      AddToBin(&(*shadows)[255 - std::max({r, g, b})], r, g, b);
      AddToBin(&(*highlights)[std::min({r, g, b})], r, g, b);
    }
}

int ReferenceScore(const ScoringCurves& curves, int r, int g, int b) {
  const int rc = curves.channel[0].table8[r], gc = curves.channel[1].table8[g],
            bc = curves.channel[2].table8[b];
  const int mx = std::max({rc, gc, bc}), mn = std::min({rc, gc, bc});
  const int sum = mx + mn;
  const int l2 = sum < 255 ? sum : 510 - sum;
  const int diff = mx - mn;
  const int sat = diff == 0 ? 0 : (l2 <= diff ? 255 : (diff * 255 + l2 / 2) / l2);
  return std::clamp(l2 - 2 * sat, 0, 255);
}

template <typename T>
void ReferenceNeutralBins(const AnalysisSettings& s, const ScoringCurves& curves, ColorBins* bins) {
  bins->fill({});
  if (s.height == 1) return;
  std::vector<int> scratch(static_cast<size_t>(s.width), 0);
  for (int32_t y = 0; y < s.height; ++y) {
    int left = 0;
    for (int32_t x = 0; x < s.width; ++x) {
      int r, g, b;
      PixelLevels<T>(s, x, y, &r, &g, &b);
      const int score = ReferenceScore(curves, r, g, b);
      const int m = std::min(scratch[x], score);
      if (y > 0 && x > 0) AddToBin(&(*bins)[std::min(left, m)], r, g, b);
      scratch[x] = score;
      left = m;
    }
  }
}

bool SameBins(const ColorBins& a, const ColorBins& b) {
  for (int i = 0; i < kColorBinCount; ++i)
    if (a[i].sumRed != b[i].sumRed || a[i].sumGreen != b[i].sumGreen ||
        a[i].sumBlue != b[i].sumBlue || a[i].weight != b[i].weight)
      return false;
  return true;
}

// Scoring curves: the identity, and straight levels lines of different
// spans per channel, as SnapNeutralMidtones builds them.
void BuildCurves(int variant, ScoringCurves* curves) {
  static const int kLines[][3][4] = {
      {{0, 255, 0, 255}, {0, 255, 0, 255}, {0, 255, 0, 255}},
      {{20, 230, 0, 255}, {5, 250, 0, 255}, {40, 180, 0, 255}},
      {{100, 140, 0, 255}, {0, 255, 30, 220}, {60, 61, 0, 255}},
  };
  for (int c = 0; c < 3; ++c) {
    const int* line = kLines[variant][c];
    LevelsCurve& curve = curves->channel[c];
    FillRange(curve, 0, line[0], static_cast<uint8_t>(line[2]));
    FillRange(curve, line[1], 255, static_cast<uint8_t>(line[3]));
    SetLinear(curve, static_cast<int16_t>(line[0]), static_cast<int16_t>(line[1]),
              static_cast<int16_t>(line[2]), static_cast<int16_t>(line[3]));
  }
}

template <typename Param>
class ReferenceScans : public autocolor_test::OnTargetTest<Param> {
 protected:
  using T = typename Param::Sample;

  // Runs check(settings) on every shape, content and layout, loaded through
  // a frame store.
  template <typename Check>
  void ForEachFrame(Check check) {
    testing::ForEachVariedFrame<T>(
        3, [&check](const FrameShape& shape, InterleavedFrame<T>& frame, PixelLayout layout) {
          std::unique_ptr<CFrameStoreBase> store;
          ASSERT_EQ(CreateFrameStore(8 * sizeof(T), layout, 1, &store), kKxErrNone);
          ASSERT_EQ(store->Attach(&frame.world), kKxErrNone);
          ASSERT_EQ(store->Load(), kKxErrNone);
          AnalysisSettings s{};
          s.width = shape.width;
          s.height = shape.height;
          s.channelCount = 3;
          s.planeRowBytes = shape.width * static_cast<int32_t>(sizeof(T));
          s.bitsPerSample = 8 * static_cast<int32_t>(sizeof(T));
          s.data = store->SourcePlanes();
          check(s);
        });
  }
};

TYPED_TEST_SUITE(ReferenceScans, autocolor_test::SamplesOnTargets, autocolor_test::TargetNames);

TYPED_TEST(ReferenceScans, ExtremeBinsMatchThePlainSums) {
  this->ForEachFrame([](const AnalysisSettings& s) {
    ColorBins shadows, highlights, expectedShadows, expectedHighlights;
    ScanExtremeBins(s, &shadows, &highlights);
    ReferenceExtremeBins<typename TypeParam::Sample>(s, &expectedShadows, &expectedHighlights);
    EXPECT_TRUE(SameBins(shadows, expectedShadows));
    EXPECT_TRUE(SameBins(highlights, expectedHighlights));
  });
}

TYPED_TEST(ReferenceScans, SharedPassGivesTheSameBinsAndHistograms) {
  this->ForEachFrame([](const AnalysisSettings& s) {
    ColorBins shadows, highlights, expectedShadows, expectedHighlights;
    HistogramSet histograms, expectedHistograms;
    std::fill(std::begin(histograms.bins), std::end(histograms.bins), -1);
    ScanExtremeBinsAndHistograms(s, &histograms, &shadows, &highlights);
    ReferenceExtremeBins<typename TypeParam::Sample>(s, &expectedShadows, &expectedHighlights);
    BuildChannelHistograms(expectedHistograms, s);
    EXPECT_TRUE(SameBins(shadows, expectedShadows));
    EXPECT_TRUE(SameBins(highlights, expectedHighlights));
    EXPECT_TRUE(std::equal(std::begin(histograms.bins), std::end(histograms.bins),
                           std::begin(expectedHistograms.bins)));
  });
}

// AnalyzeFrame counts the histograms in the pass of the dark and light
// colours when it has none; given the separately counted set it must come
// to the same levels, with and without snapping.
TYPED_TEST(ReferenceScans, AnalysisWithSharedPassMatchesSeparatePasses) {
  this->ForEachFrame([](const AnalysisSettings& frame) {
    for (int snap : {0, 1}) {
      AnalysisSettings s = frame;
      s.blackClip = 10;
      s.whiteClip = 10;
      s.snapNeutral = snap;
      std::unique_ptr<LevelsBlock> shared, separate;
      std::unique_ptr<HistogramSet> counted, given = std::make_unique<HistogramSet>();
      BuildChannelHistograms(*given, s);
      AnalyzeFrame(kAutoColorAnalysisMode, s, &shared, &counted);
      AnalyzeFrame(kAutoColorAnalysisMode, s, &separate, &given);
      ASSERT_TRUE(counted);
      EXPECT_TRUE(
          std::equal(std::begin(counted->bins), std::end(counted->bins), std::begin(given->bins)));
      for (int k = 0; k < 8; ++k) {
        const ChannelLevels& a = shared->channel[k];
        const ChannelLevels& b = separate->channel[k];
        EXPECT_TRUE(a.inputBlack == b.inputBlack && a.inputWhite == b.inputWhite &&
                    a.outputBlack == b.outputBlack && a.outputWhite == b.outputWhite &&
                    a.gammaX100 == b.gammaX100)
            << "record " << k << " snap " << snap;
      }
    }
  });
}

TYPED_TEST(ReferenceScans, NeutralBinsMatchThePlainScan) {
  this->ForEachFrame([](const AnalysisSettings& s) {
    for (int variant = 0; variant < 3; ++variant) {
      ScoringCurves curves;
      BuildCurves(variant, &curves);
      ColorBins bins, expected;
      ScanNeutralCandidates(s, curves, &bins);
      ReferenceNeutralBins<typename TypeParam::Sample>(s, curves, &expected);
      EXPECT_TRUE(SameBins(bins, expected)) << "curves " << variant;
    }
  });
}

// Every pair of largest and smallest balanced channel, through each set of
// scoring curves: the scores of a row, whatever the target, are the
// definition's.  (The frames above reach only the pairs they happen to.)
TEST(NeutralScores, EveryPairOfLevelsScoresAsDefinedOnEveryTarget) {
  std::vector<uint8_t> red(65536), green(65536), blue(65536), scores(65536);
  for (SimdTarget target : {SimdTarget::kBaseline, SimdTarget::kAvx2}) {
    autocolor_test::ScopedSimdTarget on(target);
    if (!on.available()) continue;
    SCOPED_TRACE(SimdTargetName(target));
    for (int variant = 0; variant < 3; ++variant) {
      ScoringCurves curves;
      BuildCurves(variant, &curves);
      for (int third = 0; third < 2; ++third) {
        for (int i = 0; i < 65536; ++i) {
          red[i] = static_cast<uint8_t>(i & 0xff);
          green[i] = static_cast<uint8_t>(i >> 8);
          blue[i] = third == 0 ? red[i] : green[i];
        }
        // Odd start and length: the vector part and the tail both run.
        NeutralScores(curves, red.data() + 1, green.data() + 1, blue.data() + 1, 65533,
                      scores.data());
        for (int i = 1; i < 65534; ++i)
          ASSERT_EQ(scores[i - 1], ReferenceScore(curves, red[i], green[i], blue[i]))
              << "curves " << variant << " pixel " << i;
      }
    }
  }
}

}  // namespace
}  // namespace autocolor
