// Channel histograms: one pass per plane row, one counter increment per
// colour sample; the 16-bit level mapping is integer-only.
#include "framestore/histograms.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "framestore/plane_view.h"
#include "framestore/samples.h"

namespace autocolor {
namespace {

// Counts of one plane kept in kPartialCounts separate tables, neighbouring
// pixels going to different tables.  A smooth picture puts neighbours on the
// same level; with a single table every increment would wait for the store
// of the one before (a store-to-load dependency through memory), while
// separate tables let the increments of neighbours run side by side.  The
// samples are loaded a 64-bit word at a time (eight 8-bit or four 16-bit
// samples), one load instead of one per sample.  The tables are summed once
// at the end, so the counts are those of a single table.
constexpr int kPartialCounts = 4;

template <typename T>
void CountPlane(int32_t* quarter, const PlaneView<T>& planes, int plane) {
  constexpr int kPerWord = sizeof(uint64_t) / sizeof(T);
  constexpr int kBits = 8 * sizeof(T);
  static_assert(kPerWord % kPartialCounts == 0, "a word spreads evenly over the tables");
  uint32_t partial[kPartialCounts][kHistogramBins] = {};
  const int32_t width = planes.width();
  for (int32_t y = 0; y < planes.height(); ++y) {
    const T* row = planes.Row(plane, y);
    int32_t x = 0;
    for (; x + kPerWord <= width; x += kPerWord) {
      uint64_t word;
      std::memcpy(&word, row + x, sizeof word);
      for (int k = 0; k < kPerWord; ++k)
        ++partial[k % kPartialCounts][LevelOfSample(static_cast<T>(word >> (kBits * k)))];
    }
    for (; x < width; ++x) ++partial[x % kPartialCounts][LevelOfSample(row[x])];
  }
  // Every count is at most the frame's pixel count, which the int32 counters
  // of the set hold.
  for (int i = 0; i < kHistogramBins; ++i) {
    uint32_t total = 0;
    for (int k = 0; k < kPartialCounts; ++k) total += partial[k][i];
    quarter[i] = static_cast<int32_t>(total);
  }
}

template <typename T>
void CountColourPlanes(HistogramSet& histograms, const PlaneView<T>& planes) {
  for (int c = kRedPlane; c <= kBluePlane; ++c)
    CountPlane(histograms.bins + c * kHistogramBins, planes, c);
}

// The composite quarter: the colour quarters 1..channelCount (at most 3)
// summed bin by bin.
void AddComposite(HistogramSet& histograms, int32_t channelCount) {
  const int channels = std::min<int32_t>(channelCount, kColourPlaneCount);
  for (int c = 1; c <= channels; ++c)
    for (int i = 0; i < kHistogramBins; ++i)
      histograms.bins[i] += histograms.bins[c * kHistogramBins + i];
}

}  // namespace

void BuildChannelHistograms(HistogramSet& histograms, const AnalysisSettings& settings) {
  // A frame of no rows or columns, one with no pixel buffer or one of
  // another depth has nothing to count: every counter stays 0.
  std::fill(std::begin(histograms.bins), std::end(histograms.bins), 0);
  VisitPlanes(settings, [&](const auto& planes) { CountColourPlanes(histograms, planes); });
  AddComposite(histograms, settings.channelCount);
}

void ChannelHistogramPartials::Finish(HistogramSet* histograms, int32_t channelCount) const {
  std::fill(std::begin(histograms->bins), std::end(histograms->bins), 0);
  for (int c = 0; c < kColourPlaneCount; ++c) {
    int32_t* quarter = histograms->bins + (c + 1) * kHistogramBins;
    for (int i = 0; i < kHistogramBins; ++i) {
      uint32_t total = 0;
      for (int k = 0; k < kCopies; ++k) total += counts_[k][c][i];
      quarter[i] = static_cast<int32_t>(total);
    }
  }
  AddComposite(*histograms, channelCount);
}

}  // namespace autocolor
