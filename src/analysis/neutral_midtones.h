// Neutral midtone snapping.
//
// With "Snap Neutral Midtones" on, the analysis also balances the midtones:
// it finds the colour the frame shows where it comes closest to a neutral
// middle grey, and gives each channel a gamma that carries that colour onto
// the midtone target (128, 128, 128).  The three gammas are then divided by
// their geometric mean, so the midtones change colour but not brightness on
// the whole.
//
// How neutral a pixel looks is judged after its shadows and highlights have
// been balanced: the pixel goes through scoring curves built from levels
// that map the dark and light colours onto plain black and white, and its
// score is high when the result is of middle lightness and low saturation
// (254 for mid-grey; 0 for black, white and pure colours).  Each pixel is
// filed under the lowest score of the 2 x 2 block it closes with its left,
// upper and upper-left neighbours, so that only pixels inside neutral areas
// rank high, not single grey pixels on a coloured edge.  The neutral colour
// is the band mean of the top-scoring tenth of the frame, taken from the
// pixels' own levels, and only if enough pixels score at least 128.
#pragma once

#include <cstdint>

#include "analysis/analysis_records.h"
#include "analysis/clip_points.h"
#include "analysis/color_bins.h"
#include "analysis/extreme_colors.h"
#include "framestore/curves.h"

namespace autocolor {

// The share of the frame's weight that the neutral band holds, and the
// lowest score it may reach down to.
constexpr double kNeutralShare = 0.1;
constexpr int32_t kNeutralScoreLimit = 128;
// The least share of the weight the neutral band must hold.
constexpr double kNeutralMinShare = 0.01;

// The mask of every colour channel: red, green and blue.
constexpr int32_t kColorChannelsMask = 7;

// The 8-bit-only curves, red, green and blue, that a pixel goes through
// before it is scored.
struct ScoringCurves {
  ScoringCurves() : channel{LevelsCurve(false), LevelsCurve(false), LevelsCurve(false)} {}
  LevelsCurve channel[3];  // red, green, blue
};

// The midtone gammas of the frame: master 100, and for red, green and blue
// the gammas that carry the frame's neutral colour onto midtoneTarget
// through the levels in shadows and highlights.  All four are 100 when the
// frame has no neutral colour.  colors and clips are those the levels were
// solved from.
GammaSet SnapNeutralMidtones(const AnalysisSettings& settings, const ExtremeColors& colors,
                             const ClipPoints& clips, const LevelPairSet& shadows,
                             const LevelPairSet& highlights, const uint8_t (&midtoneTarget)[3]);

// How close the levels r, g, b come to a neutral middle grey once passed
// through the scoring curves: twice the distance of the lightness from the
// nearer end of the scale, less twice the saturation, limited to 0..255.
uint8_t NeutralScore(const ScoringCurves& curves, uint8_t r, uint8_t g, uint8_t b);

// NeutralScore of `count` pixels with levels red[i], green[i], blue[i],
// into scores[i]: the scan's inner step, with an AVX2 variant on the
// processors that have it (shared/simd_target.h).
void NeutralScores(const ScoringCurves& curves, const uint8_t* red, const uint8_t* green,
                   const uint8_t* blue, int32_t count, uint8_t* scores);

// Files every pixel except those of the first row and column into the
// neutral bin of the lowest score in its 2 x 2 block, with its own levels.
// A frame one row high, or one whose bitsPerSample is neither 8 nor 16,
// files nothing.  Throws std::bad_alloc when the one-row score buffer cannot
// be allocated.
void ScanNeutralCandidates(const AnalysisSettings& settings, const ScoringCurves& curves,
                           ColorBins* neutralBins);

// The gammas, red, green and blue, that carry the neutral colour onto
// target through the levels lines in shadows and highlights, divided by
// their geometric mean; the master gamma is 100.  A channel whose bit in
// mask is clear takes part with a gamma of 1.  A channel whose input or
// output levels lie one level apart or less (or are inverted) has no
// defined gamma: it takes part with 1 and keeps gamma 100; and when the
// geometric mean comes out other than a finite positive number every gamma
// is 100.
GammaSet ComputeMidtoneGammas(const LevelPairSet& shadows, const LevelPairSet& highlights,
                              const uint8_t (&neutral)[3], const uint8_t (&target)[3],
                              int32_t mask);

// The mask of channels (bit 0 red, bit 1 green, bit 2 blue, bit 3 alpha) a
// channel selector stands for: selector k >= 0 is channel bit k alone, -1 and
// -3 the three colour channels, -2 all four, any other selector none.  A
// selector of 32 or more names no bit of the mask and gives 0.
int32_t ChannelMask(int16_t selector);

}  // namespace autocolor
