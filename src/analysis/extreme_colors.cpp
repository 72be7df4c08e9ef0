// The dark and light colours of a frame; see extreme_colors.h.
#include "analysis/extreme_colors.h"

#include <algorithm>

#include "analysis/level_vectors.h"
#include "framestore/histograms.h"
#include "framestore/plane_view.h"
#include "framestore/samples.h"

namespace autocolor {

namespace {

// The partial sets one pass fills.
struct ExtremePartials {
  ColorBinPartials shadows;          // by 255 - max(r, g, b)
  ColorBinPartials highlights;       // by min(r, g, b)
  ChannelHistogramPartials* counts;  // the channel histograms, or null
};

// Files one pixel with levels r, g, b into set copy.
template <bool kCount>
inline void FileExtremePixel(int copy, uint32_t r, uint32_t g, uint32_t b,
                             ColorBinPartials::Lanes pixel, ExtremePartials* partials) {
  partials->shadows.Add(copy, 255 - static_cast<int>(std::max({r, g, b})), pixel);
  partials->highlights.Add(copy, static_cast<int>(std::min({r, g, b})), pixel);
  if (kCount)
    partials->counts->Add(copy % ChannelHistogramPartials::kCopies, static_cast<uint8_t>(r),
                          static_cast<uint8_t>(g), static_cast<uint8_t>(b));
}

#if AUTOCOLOR_LEVEL_VECTORS
// Files the pixels from x0 on in blocks of eight and returns the first
// column it left (fewer than eight before x1).  The levels, their largest
// and smallest, and the (r, g, b, 1) lanes of each pixel are formed for the
// whole block at once; the filing itself stays one pixel at a time.
template <bool kCount, typename Sample>
int32_t FileExtremeBlocks(const Sample* red, const Sample* green, const Sample* blue, int32_t x0,
                          int32_t x1, ExtremePartials* partials) {
  constexpr int kCopies = ColorBinPartials::kCopies;
  const __m128i top = _mm_set1_epi16(255);
  int32_t x = x0;
  for (; x + 8 <= x1; x += 8) {
    const __m128i r = LevelsOf8(red + x);
    const __m128i g = LevelsOf8(green + x);
    const __m128i b = LevelsOf8(blue + x);
    uint16_t shadow[8], highlight[8];
    StoreLanes(_mm_sub_epi16(top, _mm_max_epi16(_mm_max_epi16(r, g), b)), shadow);
    StoreLanes(_mm_min_epi16(_mm_min_epi16(r, g), b), highlight);
    ColorBinPartials::Lanes pixels[8];
    PixelLanesOf8(r, g, b, pixels);
    for (int i = 0; i < 8; ++i) {
      partials->shadows.Add(i % kCopies, shadow[i], pixels[i]);
      partials->highlights.Add(i % kCopies, highlight[i], pixels[i]);
    }
    if (kCount) {
      uint16_t levels[3][8];
      StoreLanes(r, levels[0]);
      StoreLanes(g, levels[1]);
      StoreLanes(b, levels[2]);
      for (int i = 0; i < 8; ++i)
        partials->counts->Add(
            i % ChannelHistogramPartials::kCopies, static_cast<uint8_t>(levels[0][i]),
            static_cast<uint8_t>(levels[1][i]), static_cast<uint8_t>(levels[2][i]));
    }
  }
  return x;
}
#endif

// Files the pixels of columns x0..x1 - 1 of row y, neighbours into
// different partial sets, and counts them when kCount is set.
template <bool kCount, typename Sample>
void FileExtremeSpan(const PlaneView<Sample>& planes, int32_t y, int32_t x0, int32_t x1,
                     ExtremePartials* partials) {
  const Sample* red = planes.Row(kRedPlane, y);
  const Sample* green = planes.Row(kGreenPlane, y);
  const Sample* blue = planes.Row(kBluePlane, y);
  int32_t x = x0;
#if AUTOCOLOR_LEVEL_VECTORS
  x = FileExtremeBlocks<kCount>(red, green, blue, x, x1, partials);
#endif
  for (int copy = 0; x < x1; ++x, copy = (copy + 1) % ColorBinPartials::kCopies) {
    const uint32_t r = LevelOfSample(red[x]);
    const uint32_t g = LevelOfSample(green[x]);
    const uint32_t b = LevelOfSample(blue[x]);
    FileExtremePixel<kCount>(copy, r, g, b, ColorBinPartials::PixelLanes(r, g, b), partials);
  }
}

template <typename Sample>
void ScanExtremeBinsImpl(const PlaneView<Sample>& planes, ColorBinTally* shadows,
                         ColorBinTally* highlights, ChannelHistogramPartials* counts) {
  ExtremePartials partials{{}, {}, counts};
  TallyRows(
      planes.height(), planes.width(),
      [&](int32_t y, int32_t x0, int32_t x1) {
        if (counts)
          FileExtremeSpan<true>(planes, y, x0, x1, &partials);
        else
          FileExtremeSpan<false>(planes, y, x0, x1, &partials);
      },
      [&] {
        partials.shadows.FlushInto(shadows);
        partials.highlights.FlushInto(highlights);
      });
}

// The pass of both scans; counts null: no histograms.
void ScanExtremePass(const AnalysisSettings& settings, ColorBins* shadowBins,
                     ColorBins* highlightBins, ChannelHistogramPartials* counts) {
  ColorBinTally shadows;
  ColorBinTally highlights;
  VisitPlanes(settings, [&](const auto& planes) {
    ScanExtremeBinsImpl(planes, &shadows, &highlights, counts);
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
