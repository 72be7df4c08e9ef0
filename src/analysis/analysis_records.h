// The analysis's own records: the options of one analysis and the working
// records its steps hand each other.  The records it shares with the rest of
// the module (the frame description, levels and histograms) are in
// shared/records.h, which comes with this header.
#pragma once

#include <cstdint>

#include "shared/records.h"

namespace autocolor {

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
