// The host's clock counted in frames.
//
// The host names moments by times in its own time scale; the module keys
// its cache, its smoothing window and the keyframe intervals of a parameter
// change by frame index, a time divided by the host's time step.  The render,
// the smoothing walk and the parameter code must all name the same frame for
// the same time, so the conversion is made here and nowhere else.
#pragma once

#include <cstdint>

#include "kx_records.h"

namespace autocolor {

// The time step to divide by: InData's, with 0 counted as 1.
int32_t FrameStep(const InData& in);

// The frame index of a host time: time / step, truncating (a step of 0
// counts as 1).  The one quotient that does not fit, the lowest time over a
// step of -1, stays the lowest value.
int32_t FrameIndexAt(const InData& in, int32_t time);

// The host time of frame `frame`: frame * step, step 0 counted as 1,
// saturated to the 32-bit range.
int32_t TimeOfFrame(const InData& in, int64_t frame);

}  // namespace autocolor
