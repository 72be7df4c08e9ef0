// Colour bins and the band mean.
//
// Both the dark and light colours and the neutral midtone are found the same
// way: every pixel is filed into one of 256 bins by some measure of how
// extreme (or how neutral) it is, each bin keeps the summed colour and the
// weight of its pixels, and the colour sought is the weighted mean of a band
// of bins at the extreme end.  The band holds a given share of the frame's
// weight, widened by a few levels; bins beyond the most extreme 0.5 % of the
// weight count fully, and toward the far end of the band their weight fades
// out linearly, so that a single stray level cannot swing the mean.
//
// A pixel with levels r, g, b adds 255 to a bin's weight and 255 times its
// levels to the sums, so sum / weight is a mean level on the 0..255 scale.
// The pixel passes count those contributions in integers and convert once:
// every contribution is an integer, so the double sums they stand for are
// exact (and therefore independent of the order of addition) for any frame
// below 2^53 / 255^2, about 1.4e11 pixels, far beyond any frame a host hands
// over.
#pragma once

#include <array>
#include <cstdint>

namespace autocolor {

constexpr int kColorBinCount = 256;

// Red, green and blue levels (or means of levels) as doubles.
using Rgb = std::array<double, 3>;

// The summed colour and weight of the pixels filed into one bin.
struct ColorBin {
  double sumRed;    // 255 x the red levels of the bin's pixels, summed
  double sumGreen;  // 255 x the green levels, summed
  double sumBlue;   // 255 x the blue levels, summed
  double weight;    // 255 x the number of pixels in the bin
};

using ColorBins = std::array<ColorBin, kColorBinCount>;

// Integer tallies of the pixels filed into 256 bins, for the pixel passes;
// ToColorBins turns them into the double sums of ColorBin.
class ColorBinTally {
 public:
  ColorBinTally() : bins_{} {}

  // Files one pixel with levels r, g, b into bin index.
  void Add(int index, uint32_t r, uint32_t g, uint32_t b) {
    Tally& t = bins_[index];
    t.red += r;
    t.green += g;
    t.blue += b;
    t.count += 1;
  }

  // Adds sums of levels and a pixel count into bin index.
  void AddSums(int index, uint64_t r, uint64_t g, uint64_t b, uint64_t count) {
    Tally& t = bins_[index];
    t.red += r;
    t.green += g;
    t.blue += b;
    t.count += count;
  }

  // Writes 255 x each tally into the corresponding ColorBin.
  void ToColorBins(ColorBins* bins) const;

 private:
  struct Tally {
    uint64_t red;    // sum of red levels
    uint64_t green;  // sum of green levels
    uint64_t blue;   // sum of blue levels
    uint64_t count;  // pixels
  };
  std::array<Tally, kColorBinCount> bins_;  // one tally per bin
};

// The tallies of a pixel pass while it runs: kCopies sets of 256 bins with
// 32-bit sums, pixels spread over the sets by the pass (neighbouring pixels
// to different sets), flushed into a ColorBinTally at least every
// kFlushPixels pixels.
//
// Why: neighbouring pixels of a smooth picture fall into the same bin, and
// with one set every addition would wait for the store of the one before
// (a store-to-load dependency through memory); separate sets let the
// additions of neighbours run side by side.  32-bit sums halve the memory
// the additions touch.  The sums are integers and flushed before they can
// overflow, so the totals are exactly those of single 64-bit tallies.
//
// A bin's four sums sit in one 16-byte vector (GCC and Clang vector
// extension, plain SSE2 on x86-64), so that filing a pixel is one vector
// addition per bin instead of four scalar ones.
class ColorBinPartials {
 public:
  // Red, green, blue level and pixel count, one 32-bit lane each.
  using Lanes = uint32_t __attribute__((vector_size(16)));

  static constexpr int kCopies = 4;
  // Pixels one set may take between flushes: a 32-bit sum of levels up to
  // 255 holds 16,843,009 of them; every set may take them all.
  static constexpr int32_t kFlushPixels = 1 << 24;

  ColorBinPartials() : sets_{} {}

  // What one pixel with levels r, g, b adds to a bin.
  static Lanes PixelLanes(uint32_t r, uint32_t g, uint32_t b) { return Lanes{r, g, b, 1}; }

  // Files one pixel (PixelLanes) into bin index of set copy.
  void Add(int copy, int index, Lanes pixel) { sets_[copy][index] += pixel; }

  // Adds every set into total and clears them.
  void FlushInto(ColorBinTally* total);

 private:
  Lanes sets_[kCopies][kColorBinCount];  // the partial sets: red, green, blue sums and count
};

// Runs fileSpan(y, x0, x1) over every row y of height rows and width
// columns, in spans that keep the pixels filed between two calls of flush()
// within ColorBinPartials::kFlushPixels, and calls flush() once at the end.
template <typename FileSpan, typename Flush>
void TallyRows(int32_t height, int32_t width, FileSpan fileSpan, Flush flush) {
  int32_t pending = 0;  // pixels filed since the last flush
  for (int32_t y = 0; y < height; ++y) {
    for (int32_t x0 = 0; x0 < width;) {
      if (pending == ColorBinPartials::kFlushPixels) {
        flush();
        pending = 0;
      }
      const int32_t room = ColorBinPartials::kFlushPixels - pending;
      const int32_t x1 = width - x0 > room ? x0 + room : width;
      fileSpan(y, x0, x1);
      pending += x1 - x0;
      x0 = x1;
    }
  }
  flush();
}

// The sum of the 256 weights, added in index order.
double TotalWeight(const ColorBins& bins);

// The weighted mean colour of the band at the extreme end (index 255) of
// bins.  totalWeight is the sum of all weights; the band holds up to share
// of it, widened by five levels, and never reaches below index limit.  The
// most extreme min(0.005, minShare) of the weight is trimmed off the
// weighting (those bins count fully, the rest of the band fades out toward
// its far end).  Returns false, leaving *colour alone, when there is no
// weight, when the trimmed end already lies below limit, when the band holds
// less than minShare of the weight, or when it weighs nothing.
//
// A limit below 0 is taken as 0, and a band that ends beyond the trimmed end
// (possible only for a share smaller than the trim) weighs all its bins
// fully; neither occurs with the shares the analysis uses.
bool BandMean(const ColorBins& bins, double totalWeight, double share, int32_t limit,
              double minShare, Rgb* colour);

}  // namespace autocolor
