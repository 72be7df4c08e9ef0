// Channel histograms of a frame held as planes.
//
// The colour analysis finds its clipped black and white points in per-level
// pixel counts, and temporal smoothing compares the counts of neighbouring
// frames to weigh them.  Both want the same thing: for the red, green and
// blue planes, how many pixels take each of the 256 levels, plus a composite
// quarter that adds the three together.  16-bit frames are counted on the same
// 256 levels (see samples.h), so the analysis works at 8-bit resolution for
// both depths.  Alpha is not counted: every pixel counts once per channel,
// whatever its alpha.
#pragma once

#include "shared/records.h"

namespace autocolor {

// Counts the red, green and blue planes that `settings` describes into
// quarters 1, 2 and 3 of `histograms`, and their sum into quarter 0.
//
// Reads height, width, channelCount, planeRowBytes, bitsPerSample and data:
// plane c (1 red, 2 green, 3 blue) starts c * height * planeRowBytes bytes
// after data, its rows planeRowBytes bytes apart.  The composite adds
// channels 1..channelCount (at most 3).  Every counter is cleared first, and
// stays 0 for an empty frame, a null data pointer or a bitsPerSample other
// than 8 or 16.
void BuildChannelHistograms(HistogramSet& histograms, const AnalysisSettings& settings);

// Level counts of the red, green and blue planes for pixel passes that
// count the histograms on their way through the frame (the analysis's
// dark/light pass), so that the frame is read once for both.  Neighbouring
// pixels go to different partial tables (see histograms.cpp for why).
class ChannelHistogramPartials {
 public:
  static constexpr int kCopies = 2;

  ChannelHistogramPartials() : counts_{} {}

  // Counts one pixel with levels r, g, b into partial table copy.
  void Add(int copy, uint8_t r, uint8_t g, uint8_t b) {
    ++counts_[copy][0][r];
    ++counts_[copy][1][g];
    ++counts_[copy][2][b];
  }

  // Writes the set BuildChannelHistograms gives for the counted pixels:
  // quarters 1..3, and the composite of channels 1..channelCount (at most 3).
  void Finish(HistogramSet* histograms, int32_t channelCount) const;

 private:
  uint32_t counts_[kCopies][3][kHistogramBins];  // per partial table: red, green, blue counts
};

}  // namespace autocolor
