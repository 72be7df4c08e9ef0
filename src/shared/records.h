// The records every layer of the module hands to the next: the description
// of a frame held as planes, the levels of its channels, and its per-level
// pixel counts.  The render pipeline fills them, the frame store and the
// analysis read the frame description, the analysis writes levels and
// histograms, the curves and temporal smoothing read them back, and the
// cache keeps them; so they sit below all of those, needing nothing but the
// language.
//
// Levels are numbers on the 8-bit scale 0..255 for both frame depths; a
// 16-bit sample v (0..32768) enters that scale as ((v * 255 + 16384) >> 15)
// & 0xff.  Colour channels always come in the order red, green, blue.
#pragma once

#include <cstdint>

namespace autocolor {

// The caller's description of one frame and of the analysis parameters.
struct AnalysisSettings {
  int32_t height;         // rows of each plane
  int32_t width;          // samples per plane row
  int32_t channelCount;   // colour planes, always 3
  int32_t planeRowBytes;  // bytes between plane rows: width (8-bit), 2*width (16-bit)
  int32_t bitsPerSample;  // 8 or 16
  void* data;             // the frame store's planes (alpha, red, green, blue), not owned;
                          // the correction rewrites red, green and blue through it
  int32_t blackClip;      // "Black Clip" in hundredths of a percent
  int32_t whiteClip;      // "White Clip" in hundredths of a percent
  int32_t snapNeutral;    // "Snap Neutral Midtones": nonzero means on
};

// The levels of one channel.
struct ChannelLevels {
  int16_t inputBlack;   // input level mapped to outputBlack (and all below it)
  int16_t inputWhite;   // input level mapped to outputWhite (and all above it)
  int16_t outputBlack;  // output level at the black end
  int16_t outputWhite;  // output level at the white end
  int16_t gammaX100;    // gamma * 100 of the ramp; 100 is a straight line
};

constexpr ChannelLevels kIdentityLevels = {0, 255, 0, 255, 100};

inline bool operator==(const ChannelLevels& a, const ChannelLevels& b) {
  return a.inputBlack == b.inputBlack && a.inputWhite == b.inputWhite &&
         a.outputBlack == b.outputBlack && a.outputWhite == b.outputWhite &&
         a.gammaX100 == b.gammaX100;
}
inline bool operator!=(const ChannelLevels& a, const ChannelLevels& b) {
  return !(a == b);
}

// Records of a levels block.
enum LevelsRecord { kMasterLevels = 0, kRedLevels = 1, kGreenLevels = 2, kBlueLevels = 3 };
constexpr int kLevelsBlockSize = 8;  // master, red, green, blue, four spare

// A levels block: eight ChannelLevels in one allocation, all identity when new.
struct LevelsBlock {
  // indexed by LevelsRecord; records 4..7 are spare and stay identity
  ChannelLevels channel[kLevelsBlockSize] = {kIdentityLevels, kIdentityLevels, kIdentityLevels,
                                             kIdentityLevels, kIdentityLevels, kIdentityLevels,
                                             kIdentityLevels, kIdentityLevels};
};

// Per-level pixel counts of one frame: 1024 counters in four quarters of 256
// bins: composite (the sum of the other three), red, green, blue.
enum HistogramQuarter {
  kCompositeQuarter = 0,
  kRedQuarter = 1,
  kGreenQuarter = 2,
  kBlueQuarter = 3
};
constexpr int kHistogramBins = 256;
struct HistogramSet {
  int32_t bins[4 * kHistogramBins];  // quarter q, level i at bins[q * 256 + i]
};

}  // namespace autocolor
