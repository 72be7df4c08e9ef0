// Applying the correction: the last step of correcting a frame.
//
// Once the levels of a frame are final (from its own analysis, or blended by
// temporal smoothing), each colour channel is pushed through its curve: the
// five numbers of each channel's levels record become a lookup table
// (curves.h) and every red, green and blue sample is replaced by its table
// entry, in place, plane by plane.  8-bit samples index the 256-entry table
// directly; 16-bit samples index the 4097-entry table by their top bits
// (sample >> 3), so identity levels round a 16-bit sample down to a multiple
// of 8.  Alpha is neither read nor written: it never influences the
// correction of a pixel.
#pragma once

#include "shared/records.h"

namespace autocolor {

// Builds the four curves of `levels` (master, red, green, blue; at least four
// records) and rewrites planes 1, 2 and 3 that `settings` describes through
// curves 1, 2 and 3.  Curve 0, from the master record, is built and not
// applied.  Reads height, width, planeRowBytes, bitsPerSample and data; plane
// c starts c * height * planeRowBytes bytes after data.  16-bit samples above
// 32768 lie outside the range and are read as 32768.  Changes nothing for a
// frame without rows or columns, a null data pointer or levels array, or a
// bitsPerSample other than 8 or 16.  Throws std::bad_alloc, with the planes
// unchanged, when the curves cannot be allocated.
void ApplyCorrection(const AnalysisSettings& settings, const ChannelLevels* levels);

}  // namespace autocolor
