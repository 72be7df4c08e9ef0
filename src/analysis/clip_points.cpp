// Histogram clip points; see clip_points.h.
#include "analysis/clip_points.h"

#include "shared/rounding.h"

namespace autocolor {

namespace {

// Cuts bins from level `from` one step at a time toward level `end` (not
// included) while the pixels cut plus half of the next bin stay within
// threshold.  Returns the first level left; *cut receives the pixels cut.
int CutFromEnd(const int32_t* histogram, int from, int step, int end, int64_t threshold,
               int64_t* cut) {
  int i = from;
  int64_t total = 0;
  while (i != end) {
    if (total + (histogram[i] >> 1) > threshold) break;
    total += histogram[i];
    i += step;
  }
  *cut = total;
  return i;
}

// The black end: from level 0 upward.
int CutFromBlack(const int32_t* histogram, int64_t threshold, int end, int64_t* cut) {
  return CutFromEnd(histogram, 0, 1, end, threshold, cut);
}

// The white end: from level 255 downward.
int CutFromWhite(const int32_t* histogram, int64_t threshold, int end, int64_t* cut) {
  return CutFromEnd(histogram, 255, -1, end, threshold, cut);
}

}  // namespace

ChannelClip ClipChannel(const int32_t* histogram, int32_t blackClip, int32_t whiteClip,
                        CutDepths* deepest) {
  double pixels = 0.0;
  for (int i = 0; i < 256; ++i) pixels += histogram[i];
  const double perTenThousand = pixels / 10000.0;
  const int32_t blackBudget = RoundToInt(blackClip * perTenThousand);
  const int32_t whiteBudget = RoundToInt(whiteClip * perTenThousand);

  int64_t cut = 0;
  const int black = CutFromBlack(histogram, blackBudget, 255, &cut);
  if (cut > deepest->black) deepest->black = cut;
  const int white = CutFromWhite(histogram, whiteBudget, black, &cut);
  if (cut > deepest->white) deepest->white = cut;
  return {static_cast<int16_t>(black), static_cast<int16_t>(white)};
}

ChannelClip ReclipChannel(const int32_t* histogram, int32_t blackClip, int32_t whiteClip,
                          ChannelClip first, const CutDepths& deepest) {
  ChannelClip result = first;
  int64_t cut = 0;
  if (blackClip != 0 && deepest.black > 0) {
    result.black = static_cast<int16_t>(CutFromBlack(histogram, deepest.black, first.white, &cut));
  }
  if (whiteClip != 0 && deepest.white > 0) {
    result.white = static_cast<int16_t>(CutFromWhite(histogram, deepest.white, result.black, &cut));
  }
  return result;
}

ClipPoints FindClipPoints(const int32_t* red, const int32_t* green, const int32_t* blue,
                          int32_t blackClip, int32_t whiteClip) {
  const int32_t* histograms[3] = {red, green, blue};
  CutDepths deepest;
  ClipPoints first;
  for (int c = 0; c < 3; ++c) {
    first.channel[c] = ClipChannel(histograms[c], blackClip, whiteClip, &deepest);
  }
  ClipPoints result;
  for (int c = 0; c < 3; ++c) {
    result.channel[c] =
        ReclipChannel(histograms[c], blackClip, whiteClip, first.channel[c], deepest);
  }
  return result;
}

}  // namespace autocolor
