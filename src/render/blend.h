// "Blend With Original": the uncorrected input mixed back into the output.
#pragma once

#include <cstdint>

#include "framestore/original_mix.h"
#include "kx_records.h"

namespace autocolor {

// Mixes `original` into `corrected` by `factor` (the original's weight in
// units of 1/65536, clamped to 0..65536) and writes the result to
// `destination`, which may be `corrected` itself.  Each pixel's colour is
// weighted by its alpha, so a transparent pixel of one frame does not tint
// the other; alpha is the first sample of a pixel in the compositing host
// and the last in the editing host (`editingHost` 1).  The corrected frame's
// size and depth govern all three frames.  Returns 0, or 512 when a frame or
// its pixels are missing.
KxErr BlendWithOriginal(const World* corrected, const World* original, int32_t factor,
                        int32_t editingHost, World* destination);

}  // namespace autocolor
