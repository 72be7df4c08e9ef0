// Colour bins and the band mean; see color_bins.h for what they compute.
#include "analysis/color_bins.h"

#include <algorithm>

namespace autocolor {

void ColorBinTally::ToColorBins(ColorBins* bins) const {
  for (int i = 0; i < kColorBinCount; ++i) {
    const Tally& t = bins_[i];
    (*bins)[i] = {255.0 * static_cast<double>(t.red), 255.0 * static_cast<double>(t.green),
                  255.0 * static_cast<double>(t.blue), 255.0 * static_cast<double>(t.count)};
  }
}

void ColorBinPartials::FlushInto(ColorBinTally* total) {
  for (int i = 0; i < kColorBinCount; ++i) {
    uint64_t sums[4] = {0, 0, 0, 0};
    for (int k = 0; k < kCopies; ++k)
      for (int lane = 0; lane < 4; ++lane) sums[lane] += sets_[k][i][lane];
    if (sums[3] != 0) total->AddSums(i, sums[0], sums[1], sums[2], sums[3]);
  }
  for (auto& set : sets_)
    for (Lanes& t : set) t = Lanes{0, 0, 0, 0};
}

double TotalWeight(const ColorBins& bins) {
  double total = 0.0;
  for (const ColorBin& bin : bins) total += bin.weight;
  return total;
}

namespace {

// The highest index such that the bins above it weigh no more than budget:
// the most extreme part of the weight, walked from index 255 down.  -1 when
// the whole array fits in the budget.
int TrimExtremeEnd(const ColorBins& bins, double budget) {
  int i = kColorBinCount - 1;
  while (i >= 0 && budget >= bins[i].weight) {
    budget = budget - bins[i].weight;
    i = i - 1;
  }
  return i;
}

// The far end g of the band: bins are taken from 255 down until they hold
// more than share of the weight, then five more levels, never below limit.
// *bandWeight receives the weight counted on the way (without the five extra
// levels), which judges whether the band is too thin.
int FindBandStart(const ColorBins& bins, double totalWeight, double share, int32_t limit,
                  double* bandWeight) {
  int g = kColorBinCount - 1;
  double h = bins[g].weight;
  while (g > limit) {
    const double x = h + bins[g - 1].weight;
    if (x > share * totalWeight) {
      h = x;
      g = std::max(limit, g - 5);
      break;
    }
    h = x;
    g = g - 1;
  }
  *bandWeight = h;
  return g;
}

}  // namespace

bool BandMean(const ColorBins& bins, double totalWeight, double share, int32_t limit,
              double minShare, Rgb* colour) {
  if (totalWeight <= 0) return false;
  // Edge case: a negative limit would walk the band past index 0.
  limit = std::max<int32_t>(limit, 0);

  const int i = TrimExtremeEnd(bins, std::min(0.005, minShare) * totalWeight);
  if (i < limit) return false;

  double bandWeight = 0.0;
  const int g = FindBandStart(bins, totalWeight, share, limit, &bandWeight);
  if (minShare * totalWeight > bandWeight) return false;

  // Edge case: with a share below the trim the band could end above i; its
  // bins then all lie in the fully weighted part.
  const int full = std::max(i, g);
  const double rampLength = static_cast<double>(full - g + 1);
  double red = 0.0, green = 0.0, blue = 0.0, weight = 0.0;
  for (int j = g; j < kColorBinCount; ++j) {
    const double f = static_cast<double>(std::min(j, full) - g + 1) / rampLength;
    red += bins[j].sumRed * f;
    green += bins[j].sumGreen * f;
    blue += bins[j].sumBlue * f;
    weight += bins[j].weight * f;
  }
  if (weight <= 0) return false;
  *colour = {red / weight, green / weight, blue / weight};
  return true;
}

}  // namespace autocolor
