// The effect's six parameters: their declaration to the host, the reaction
// to a user's change of an analysis parameter, and the greying of "Scene
// Detect" while smoothing is off.
#pragma once

#include <cstdint>

#include "kx_records.h"

namespace autocolor {

// Position of each parameter in the host's array (0 is the input frame);
// the id of each parameter equals its position.
enum ParamIndex : int32_t {
  kParamInput = 0,
  kParamSmoothing = 1,    // "Temporal Smoothing (seconds)"
  kParamSceneDetect = 2,  // "Scene Detect"
  kParamBlackClip = 3,    // "Black Clip", percent
  kParamWhiteClip = 4,    // "White Clip", percent
  kParamSnapNeutral = 5,  // "Snap Neutral Midtones"
  kParamBlend = 6,        // "Blend With Original", percent
  kParamCount = 7         // the input and the six
};

// Command 4: declares the six parameters in order; stops at the first
// refused definition and returns the host's code (the count is then not set).
KxErr ParamsSetup(InData* in, OutData* out);

// Command 13: a change of "Black Clip", "White Clip" or "Snap Neutral
// Midtones" marks the cached analyses of the keyframe interval around the
// current time stale.  Any failure inside becomes 512.
KxErr UserChangedParam(InData* in, OutData* out, const void* extra);

// Command 14: "Scene Detect" is shown disabled while the smoothing duration
// is exactly 0.
KxErr UpdateParamsUi(InData* in, OutData* out, ParamDef* params[]);

// Slider values as the render hands them on.  A NaN from the host counts as
// the parameter's default, and a value whose conversion would not fit the
// integer (infinities included) is clamped to the valid range first; every
// other value converts as it is, out-of-range finite values included.
//
// "Black Clip" or "White Clip" in hundredths of a percent, truncated.
int32_t ClipInHundredths(ParamDef* params[], ParamIndex index);
// "Blend With Original" as a factor of 1/65536 (100 % is 65536), truncated.
int32_t BlendFactor(ParamDef* params[]);
// "Temporal Smoothing (seconds)"; NaN counts as 0.
double SmoothingSeconds(ParamDef* params[]);

}  // namespace autocolor
