// What one apply did to every frame, watched as it runs: each frame's own
// levels and the levels the module applied (engine/levels/clip_levels.h:
// the module's own smoothing, on the analyses of the frames the run
// decodes), the scene cuts that stopped the smoothing window, and the
// frames asked for as stills, before and after.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "command_line/cli_options.h"
#include "media/media.h"
#include "report/correction_report.h"
#include "tool_layers.h"

namespace autocolor::cli {

struct CorrectionTrace {
  ClipInfo clip;                     // what the input told of itself
  FrameRange range;                  // the frames corrected
  std::vector<FramePoints> own;      // by frame: its own analysis (empty outside the range)
  std::vector<FramePoints> applied;  // by frame: the levels applied
  bool smoothed = false;             // smoothing applied to some frame
  std::vector<int32_t> cuts;         // where a window stopped at a cut (the first frame after
                                     // it), in order, each once
  // Input and output of the frames asked for, by frame index.
  std::map<int32_t, std::pair<hostkit::RgbaImage, hostkit::RgbaImage>> stills;
};

// The stills wanted of a run over `range`.
using StillChoice = std::function<std::vector<int32_t>(FrameRange range)>;

// Runs `apply` and traces every frame, keeping the stills `stills` asks for
// (none when it is empty).  Throws what RunApply throws.
CorrectionTrace TraceCorrection(const Options& apply, const StillChoice& stills);

}  // namespace autocolor::cli
