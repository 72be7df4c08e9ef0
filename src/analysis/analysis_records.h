// The records the colour analysis reads and writes, shared by the render
// pipeline, the analysis itself, the curves and temporal smoothing.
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

// The options of one analysis.
struct AutoColorOptions {
  int32_t blackClip;           // hundredths of a percent
  int32_t whiteClip;           // hundredths of a percent
  uint8_t shadowTarget[3];     // red, green, blue output of the dark colour
  uint8_t highlightTarget[3];  // red, green, blue output of the light colour
  uint8_t midtoneTarget[3];    // red, green, blue output of the neutral midtone
  bool snapNeutralMidtones;    // derive midtone gammas
};

// The stored defaults; an analysis copies them and replaces the clips and the
// snap flag.
constexpr AutoColorOptions kDefaultAutoColorOptions = {
    10, 10, {0, 0, 0}, {255, 255, 255}, {128, 128, 128}, false};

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

// One end of a channel's levels line.
struct LevelPair {
  int16_t input;   // input level of this end
  int16_t output;  // output level it maps to
};

// Ends of the four channels' lines: master, red, green, blue.
struct LevelPairSet {
  LevelPair channel[4];  // indexed by LevelsRecord: master, red, green, blue
};

// Gamma * 100 of master, red, green, blue.
struct GammaSet {
  int16_t gammaX100[4];  // indexed by LevelsRecord: master, red, green, blue
};

}  // namespace autocolor
