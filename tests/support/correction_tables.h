// A frame corrected through a correction table (engine/levels/
// correction_table.h) host-side: what the module's render must give for
// the levels the table was made from.
#pragma once

#include "engine/levels/correction_table.h"
#include "hostkit/frames.h"

namespace autocolor_test {

inline hostkit::RgbaImage CorrectThrough(const autocolor::engine::CorrectionTable& table,
                                         const hostkit::RgbaImage& input) {
  hostkit::RgbaImage out = input;
  for (int32_t y = 0; y < input.height; ++y)
    for (int32_t x = 0; x < input.width; ++x) {
      if (table.transparentKeepsColour && input.Get(x, y, 3) == 0) continue;
      for (int c = 0; c < 3; ++c) out.Set(x, y, c, table.channel[size_t(c)][input.Get(x, y, c)]);
    }
  return out;
}

}  // namespace autocolor_test
