// Channel histograms: one pass per plane row, one counter increment per
// colour sample; the 16-bit level mapping is integer-only.
#include "framestore/histograms.h"

#include <algorithm>
#include <cstddef>
#include <iterator>

#include "framestore/samples.h"

namespace autocolor {
namespace {

constexpr int kColourPlanes = 3;  // red, green, blue: planes 1..3

// Adds one plane's samples into its quarter.
template <typename T>
void CountPlane(int32_t* quarter, const unsigned char* plane, const AnalysisSettings& settings) {
  for (int32_t y = 0; y < settings.height; ++y) {
    const T* row =
        reinterpret_cast<const T*>(plane + static_cast<ptrdiff_t>(y) * settings.planeRowBytes);
    for (int32_t x = 0; x < settings.width; ++x) ++quarter[LevelOfSample(row[x])];
  }
}

template <typename T>
void CountColourPlanes(HistogramSet& histograms, const AnalysisSettings& settings) {
  const auto* base = static_cast<const unsigned char*>(settings.data);
  const ptrdiff_t planeBytes = static_cast<ptrdiff_t>(settings.height) * settings.planeRowBytes;
  for (int c = 1; c <= kColourPlanes; ++c)
    CountPlane<T>(histograms.bins + c * kHistogramBins, base + c * planeBytes, settings);
}

}  // namespace

void BuildChannelHistograms(HistogramSet& histograms, const AnalysisSettings& settings) {
  std::fill(std::begin(histograms.bins), std::end(histograms.bins), 0);
  // Edge case: nothing to count.  A frame of no rows or columns, or one with
  // no pixel buffer, leaves every counter at 0 rather than reading anything.
  if (settings.data == nullptr || settings.height <= 0 || settings.width <= 0) return;

  if (settings.bitsPerSample == 8)
    CountColourPlanes<uint8_t>(histograms, settings);
  else if (settings.bitsPerSample == 16)
    CountColourPlanes<uint16_t>(histograms, settings);
  else
    return;

  // The composite quarter sums the colour quarters bin by bin.
  const int channels = std::min(settings.channelCount, kColourPlanes);
  for (int c = 1; c <= channels; ++c)
    for (int i = 0; i < kHistogramBins; ++i)
      histograms.bins[i] += histograms.bins[c * kHistogramBins + i];
}

}  // namespace autocolor
