// The engine: what runs a clip through the module, for every host alike.
//
// A host (the command-line tool, the Python package, the frei0r filter, an
// MLT filter, a GStreamer element) brings frames in its own way and wants
// them back corrected exactly as `autocolor apply` corrects them.  What
// that takes is the same for all of them and lives here, on hostkit:
//
//   engine.h               the clip's clock, how far renders reach around
//                          their frame, sessions started and their failures
//                          told (this header)
//   params/                the module's parameters (param_options.h) and
//                          their values over a clip (param_timeline.h)
//   render/                how a clip is rendered: the plan of sessions and
//                          units (render_plan.h), the shared window of
//                          decoded frames (frame_window.h), sessions side by
//                          side (parallel_render.h), frames pushed one at a
//                          time (push_renderer.h; with each frame's own
//                          values, for a live pipeline, live_render.h),
//                          frames asked for at any position (random_access.h)
//                          and the frames they share between threads
//                          (random_access_frames.h)
//   pipeline/              decoding, conversion, rendering and encoding as
//                          stages on threads (frame_supply.h, clip_run.h),
//                          and frames decoded again as renders ask for them
//                          where a window does not fit (frames_on_demand.h),
//                          on oneTBB: library autocolor_engine_pipeline
//   levels/                without a host: a frame's analysis, the levels
//                          applied to a clip's frames (clip_levels.h) and a
//                          frame's correction as tables (correction_table.h)
//   errors.h, notes.h      how failures and notes travel to the host
//
// Nothing here knows files or a command line: frames come from a host's
// decoder (pipeline/frame_supply.h) or are pushed (render/push_renderer.h),
// and failures are exceptions of errors.h that each host words its way.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "engine/params/param_timeline.h"
#include "hostkit/module.h"
#include "hostkit/session.h"

namespace autocolor::engine {

// A frame rate as a fraction, frames per second = num / den.
struct FrameRate {
  uint32_t num = 25;  // time units per second
  uint32_t den = 1;   // time units per frame
  double PerSecond() const { return double(num) / double(den); }
};

// Frames first..last of the clip, both included, counted from 0.
struct FrameRange {
  int32_t first = 0;  // first frame rendered
  int32_t last = 0;   // last frame rendered
};

// The host's clock for a clip at `rate`: one frame lasts `den` units of
// 1/`num` second, which the module sees as time step and time scale.
inline hostkit::TimeBase ClockOf(FrameRate rate) {
  return {rate.num, int32_t(rate.den)};
}

// Frames of smoothing on each side of the current one for `seconds` of
// smoothing on `clock`: half the window the module itself works out
// (N = trunc(scale * seconds / step + 0.5) frames, half = (N + 1) / 2, by
// the module's own arithmetic), and 0 for no window.  Every host sizes what
// it keeps of a clip by this one count.
int32_t SmoothingHalf(hostkit::TimeBase clock, double seconds);

// How far the renders of a clip reach around the frame they render, in
// frames, for the largest smoothing value of the clip (all 0 without
// smoothing).
struct WindowReach {
  int32_t ahead = 0;   // after the current frame: half the window
  int32_t behind = 0;  // before it, that later renders of a session may ask for again
  int32_t margin = 0;  // before a session's first frame, that its first render analyses
};

// The reach of renders with `params` on `clock`.  Behind the current frame
// a render asks for the nearest cached frame (which the module compares
// with the footage) or, where cached analyses may turn stale or the window
// reach further back than it did, for any frame of the window behind:
// RevisitsFramesBehind for sessions that start anywhere in the clip
// (`midClip`), AnalysisParamsKeyed for sessions that start at its first
// frame.  A session's first render finds nothing cached and analyses its
// whole window, so its frames start half + 1 frames before its first frame.
WindowReach ReachOf(const ParamTable& table, const ParamTimelines& params, hostkit::TimeBase clock,
                    bool midClip);
// The same for a window of `half` frames a side (at least 1), whose
// renders ask again for frames behind them where `revisits`.
WindowReach ReachOfHalf(int32_t half, bool revisits);

// A session of `module` set up for a clip (`options`) with `params`,
// started (global, parameter and sequence setup); `source` serves the
// inputs at other frames, where a render asks for them: frames converted
// once and lent as they are, or copies.  Throws RunError when the module's
// setup fails.
std::unique_ptr<hostkit::EffectSession> StartSession(const hostkit::Module& module,
                                                     const hostkit::SessionOptions& options,
                                                     const ParamTimelines& params,
                                                     hostkit::SharedFrameSource source = {});
std::unique_ptr<hostkit::EffectSession> StartSession(const hostkit::Module& module,
                                                     const hostkit::SessionOptions& options,
                                                     const ParamTimelines& params,
                                                     hostkit::FrameSource source);

// "the module's WHAT failed with result N[: message]": a failed command as
// one line, with the message the module left.
std::string ModuleFailure(const std::string& what, KxErr err,
                          const hostkit::EffectSession& session);

}  // namespace autocolor::engine
