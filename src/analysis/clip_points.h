// Histogram clip points.
//
// "Black Clip" and "White Clip" say how much of each channel's darkest and
// brightest pixels may be given up.  For each of red, green and blue this
// finds the black point b and the white point w that cut off that share of
// the channel's histogram.  A bin is cut when the pixels already cut plus
// half of the bin stay within the budget, so a bin is taken or left by its
// middle, and a lone pixel is cut even with a clip of 0.
//
// Channels cut by their own budgets would clip unevenly (a channel with a
// spike at one end would cut far more pixels than the others), so a second
// pass searches each channel again with the largest number of pixels any
// channel actually cut, making all three cut about equally deep.
//
// Pixel counts are summed in 64 bits: the same numbers as 32-bit sums for
// every real frame, and no overflow for any histogram a caller can build.
#pragma once

#include <cstdint>

namespace autocolor {

// The black and white points of one channel, 0 <= black <= white <= 255.
struct ChannelClip {
  int16_t black;  // the lowest level left after clipping the dark end
  int16_t white;  // the highest level left after clipping the bright end
};

// The clip points of red, green and blue.
struct ClipPoints {
  ChannelClip channel[3];  // red, green, blue
};

// The largest numbers of pixels cut at either end by any channel so far.
struct CutDepths {
  int64_t black = 0;  // pixels cut at the dark end
  int64_t white = 0;  // pixels cut at the bright end
};

// Clip points of red, green and blue (256 counts each), blackClip and
// whiteClip in hundredths of a percent: a first pass per channel with its own
// budget, then a second pass per channel with the deepest cut of the first.
ClipPoints FindClipPoints(const int32_t* red, const int32_t* green, const int32_t* blue,
                          int32_t blackClip, int32_t whiteClip);

// First pass on one channel's 256 counts: cuts up to the clip share of the
// channel's pixels at each end and raises *deepest to the numbers cut.  The
// black scan never examines bin 255; the white scan stops at the black point.
ChannelClip ClipChannel(const int32_t* histogram, int32_t blackClip, int32_t whiteClip,
                        CutDepths* deepest);

// Second pass on one channel: searches again from each end with the deepest
// cut of the first pass as the threshold, but only at an end whose clip is
// nonzero and where something was cut.  The black scan stops at the channel's
// first-pass white point, the white scan at the new black point.
ChannelClip ReclipChannel(const int32_t* histogram, int32_t blackClip, int32_t whiteClip,
                          ChannelClip first, const CutDepths& deepest);

}  // namespace autocolor
