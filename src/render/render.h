// The render command: one input frame in, its colour-corrected frame out.
#pragma once

#include "kx_records.h"

namespace autocolor {

// Command 11.  Reads the parameters, analyses the input frame, corrects it
// into `output` and blends the original back in by "Blend With Original".
// Returns 0; 512 without sequence data, for missing frames or an output
// whose size differs from the input's; 4 when memory runs out; the code of a
// failing frame-store step otherwise.  On a failure before the store step
// nothing is written to the output.
KxErr Render(InData* in, OutData* out, ParamDef* params[], World* output);

}  // namespace autocolor
