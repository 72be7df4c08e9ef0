// The dark and light colours of a frame; see extreme_colors.h.
#include "analysis/extreme_colors.h"

#include <algorithm>

#include "analysis/frame_planes.h"
#include "framestore/histograms.h"

namespace autocolor {

namespace {

// Files the pixels of columns x0..x1 - 1 of row y, neighbours into
// different partial sets, and counts them into counts when it is not null.
template <typename Sample>
void FileExtremeSpan(const ColorPlaneRows<Sample>& planes, int32_t y, int32_t x0, int32_t x1,
                     ColorBinPartials* shadows, ColorBinPartials* highlights,
                     ChannelHistogramPartials* counts) {
  const Sample* red = planes.Row(1, y);
  const Sample* green = planes.Row(2, y);
  const Sample* blue = planes.Row(3, y);
  const auto file = [&](int copy, int32_t x) {
    const uint8_t r = LevelOfSample(red[x]);
    const uint8_t g = LevelOfSample(green[x]);
    const uint8_t b = LevelOfSample(blue[x]);
    const ColorBinPartials::Lanes pixel = ColorBinPartials::PixelLanes(r, g, b);
    shadows->Add(copy, 255 - static_cast<int>(std::max({r, g, b})), pixel);
    highlights->Add(copy, static_cast<int>(std::min({r, g, b})), pixel);
    if (counts) counts->Add(copy % ChannelHistogramPartials::kCopies, r, g, b);
  };
  constexpr int kCopies = ColorBinPartials::kCopies;
  int32_t x = x0;
  for (; x + kCopies <= x1; x += kCopies)
    for (int k = 0; k < kCopies; ++k) file(k, x + k);
  for (; x < x1; ++x) file(0, x);
}

template <typename Sample>
void ScanExtremeBinsImpl(const AnalysisSettings& settings, ColorBinTally* shadows,
                         ColorBinTally* highlights, ChannelHistogramPartials* counts) {
  const ColorPlaneRows<Sample> planes(settings);
  ColorBinPartials shadowPartials;
  ColorBinPartials highlightPartials;
  TallyRows(
      settings.height, settings.width,
      [&](int32_t y, int32_t x0, int32_t x1) {
        FileExtremeSpan(planes, y, x0, x1, &shadowPartials, &highlightPartials, counts);
      },
      [&] {
        shadowPartials.FlushInto(shadows);
        highlightPartials.FlushInto(highlights);
      });
}

// The pass of both scans; counts null: no histograms.
void ScanExtremePass(const AnalysisSettings& settings, ColorBins* shadowBins,
                     ColorBins* highlightBins, ChannelHistogramPartials* counts) {
  ColorBinTally shadows;
  ColorBinTally highlights;
  DispatchSampleType(settings, [&](auto sample) {
    ScanExtremeBinsImpl<decltype(sample)>(settings, &shadows, &highlights, counts);
  });
  shadows.ToColorBins(shadowBins);
  highlights.ToColorBins(highlightBins);
}

// Walks from index 0 (the far end) up while the budget covers each bin:
// the first index whose bin the remaining budget cannot cover, 256 when it
// covers them all.
int TrimFarEnd(const ColorBins& bins, double budget) {
  int k = 0;
  while (k <= 255 && budget >= bins[k].weight) {
    budget = budget - bins[k].weight;
    k = k + 1;
  }
  return k;
}

}  // namespace

void ScanExtremeBins(const AnalysisSettings& settings, ColorBins* shadowBins,
                     ColorBins* highlightBins) {
  ScanExtremePass(settings, shadowBins, highlightBins, nullptr);
}

void ScanExtremeBinsAndHistograms(const AnalysisSettings& settings, HistogramSet* histograms,
                                  ColorBins* shadowBins, ColorBins* highlightBins) {
  ChannelHistogramPartials counts;
  ScanExtremePass(settings, shadowBins, highlightBins, &counts);
  counts.Finish(histograms, settings.channelCount);
}

void FindExtremeColors(const ColorBins& shadowBins, const ColorBins& highlightBins, double share,
                       ExtremeColors* colors) {
  const double minShare = share * 0.2;
  const double trim = std::min(0.005, minShare);
  const double shadowWeight = TotalWeight(shadowBins);
  const double highlightWeight = TotalWeight(highlightBins);

  // After trimming the far ends, 255 - k is the highest level a pixel's
  // brightest channel reaches and l the lowest level of a darkest channel.
  const int k = TrimFarEnd(shadowBins, shadowWeight * trim);
  const int l = TrimFarEnd(highlightBins, highlightWeight * trim);
  const int s = 255 - k + l;

  colors->darkFound = false;
  colors->lightFound = false;
  if (255 - k > l) {
    colors->darkFound =
        BandMean(shadowBins, shadowWeight, share, 255 - s / 2, minShare, &colors->dark);
  }
  if (255 - l > k) {
    colors->lightFound = BandMean(highlightBins, highlightWeight, share, 255 - (255 - l + k) / 2,
                                  minShare, &colors->light);
  }
}

void CollectExtremeColors(ExtremeColors* colors) {
  if (colors->computed) return;
  ColorBins shadowBins;
  ColorBins highlightBins;
  ScanExtremeBins(colors->settings, &shadowBins, &highlightBins);
  FindExtremeColors(shadowBins, highlightBins, kExtremeColorShare, colors);
  colors->computed = true;
}

}  // namespace autocolor
