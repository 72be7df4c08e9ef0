// One frame's correction as a table per colour channel: the sample the
// module writes for every sample it can read, which is all a correction is
// (each channel is corrected through its own curve, and a blend with the
// original mixes each sample with itself).
//
// The table is the module's own output, not a model of it: a ramp of every
// sample value, opaque, goes through the module's frame store with the
// frame's levels and blend factor as a render stores a corrected frame.  At
// 8 bits it holds 256 entries, the module's 8-bit curve; at 16 bits it
// holds 32769, one for every host sample (the module looks its 4097-entry
// curve up by sample >> 3, so its entries come in runs of 8, and a blend
// mixes in the sample's own low bits).  Alpha never changes a corrected
// sample, with one exception the table records: with a blend, a pixel whose
// alpha is 0 keeps its original colour.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "engine/levels/frame_levels.h"

namespace autocolor::engine {

struct CorrectionTable {
  int bits = 8;                                  // host samples: 8 (0..255) or 16 (0..32768)
  std::array<std::vector<uint16_t>, 3> channel;  // red, green, blue: output by input sample
  bool transparentKeepsColour = false;           // alpha 0 keeps the original colour
};

// The correction of a frame with `levels` and "Blend With Original" at
// `blendPercent`, at `bits` (8 or 16).  Throws RunError when the frame store
// refuses the ramp and std::bad_alloc when memory runs out.
CorrectionTable CorrectionTableOf(const FrameLevels& levels, int bits, double blendPercent);

}  // namespace autocolor::engine
