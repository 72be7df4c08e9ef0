// How many effect sessions render a clip at once, on which frames, and how
// many frames the run holds for them.
//
// Frames rendered without smoothing depend on nothing but themselves, so
// every session takes the next frame not yet taken.  With smoothing a
// frame's result depends on the analyses of the frames in its window, which
// the module reaches itself through check-outs at other times; a contiguous
// run of frames rendered in order by a session of its own, from an empty
// cache, gives the same bytes as the whole clip rendered in one session.
// So each session takes the next run ("unit") of frames and renders it in a
// session started afresh.  A unit's first render analyses its whole window,
// about 2 * half frames that the neighbouring units analyse too; longer
// units waste less of that, shorter ones hold fewer frames.
//
// Frames are decoded once, in order, into one window shared by every
// session.  A session needs, at its unit's first frame, `margin` frames
// before it (the window behind, which that first render analyses) and
// afterwards `behind` frames behind the frame it renders (the nearest
// cached frame, which the module compares with the footage, or the window
// behind when keyed analysis parameters leave stale analyses), and `ahead`
// frames after it.  With several sessions the window also spans the units
// between the oldest session and the newest, and rendered frames wait in
// order for the encoder: both grow with the unit length and the number of
// sessions, so the plan picks the pair that renders fastest within the
// memory budget, and at least one session, which needs its window and a few
// frames whatever the clip's length.
//
// Every frame the run holds is counted, each in the samples it is held in:
// the window's frames (those being converted among them) and each session's
// result and the module's copy of its frame in host samples, frames being
// converted also as decoded, frames waiting for the encoder in its own
// samples, and what the decoder and the encoder keep of their own.  No
// count passes the frames the clip has: a still holds its one frame.
//
// Where one session's frames do not fit the budget, it converts one frame
// at a time (LeanestPlan).  Where even that does not fit, a run that
// smooths changes its way rather than its promise: it holds no window and
// decodes frames again as the renders ask for them (FramesOnDemand), with
// two decoders of its own for each session (one following the frames
// analysed ahead, one the frames rendered), each session's current frame
// and the one before it in host samples, and as many other frames as fit
// kept as decoded.  Each frame is then decoded about twice instead of once,
// on the sessions' threads.  Only a run that does not fit even so is
// refused (apply says what would fit).
#pragma once

#include <cstddef>
#include <cstdint>

namespace autocolor::engine {

// What the plan is made from.
struct RenderNeeds {
  int32_t frames = 1;          // frames to render
  int32_t ahead = 0;           // frames after the current one a render may ask for (smoothing half)
  int32_t behind = 0;          // frames before it later renders of a unit may ask for
  int32_t margin = 0;          // frames before a unit's first frame its first render may ask for
  size_t frameBytes = 0;       // bytes of one frame in host samples
  uint64_t decodedBytes = 0;   // one frame as the reader decodes it (0: frameBytes)
  uint64_t preparedBytes = 0;  // one frame prepared for the writer, waiting for it
  uint64_t preparingBytes = 0;  // what preparing one frame takes besides, while it runs
  uint64_t decoderBytes = 0;    // the decoder's own (its threads' frames, its references)
  uint64_t fixedBytes = 0;      // the encoder's own, whatever the plan
  // One more decoder of the clip, for decoding frames again (0: the clip
  // cannot be read again).
  uint64_t againDecoderBytes = 0;
  bool decodesInConversion = false;  // each conversion reads and decodes a file (a sequence)
  int sessionsWanted = 1;            // the machine's cores, or --sessions
  uint64_t budgetBytes = 0;          // what the frames held may take
};

struct RenderPlan {
  int sessions = 1;             // sessions rendering at once
  int32_t unitFrames = 1;       // frames a session renders in order from one claim
  bool freshSessions = false;   // each unit in a new session (smoothing)
  int32_t ahead = 0;            // as RenderNeeds
  int32_t behind = 0;           // as RenderNeeds
  int32_t margin = 0;           // as RenderNeeds
  size_t windowFrames = 1;      // most decoded frames held at once
  size_t lookaheadFrames = 0;   // frames decoded past the farthest frame asked for
  size_t waitingFrames = 1;     // most rendered frames waiting for the encoder
  size_t conversionTokens = 1;  // frames in decoding and conversion at once
  size_t heldFrames = 0;        // frames held in all, at most
  uint64_t heldBytes = 0;       // the same in bytes
  bool fewerForMemory = false;  // fewer sessions than wanted, for the budget
  bool overBudget = false;      // even one session holds more than the budget
  // Frames decoded again when asked for, rather than held (FramesOnDemand):
  bool decodesAgain = false;  // no window: frames come from decoders of their own
  int againDecoders = 0;      // those decoders
  size_t keptFrames = 0;      // frames they keep as decoded, at most
};

// The fastest plan within the budget (see the file comment).
RenderPlan PlanRender(const RenderNeeds& needs);

// The plan for `sessions` sessions on units of `unitFrames` frames, with
// at most `conversions` frames in conversion at once (0: as many as keep
// the sessions fed), and the frames it holds counted, whatever the budget.
RenderPlan PlanWith(const RenderNeeds& needs, int sessions, int32_t unitFrames,
                    size_t conversions = 0);

// The plan that holds the fewest frames: one session, one frame in
// conversion at a time.  PlanRender falls back on it when one session's
// usual plan does not fit; a run it does not fit is refused.
RenderPlan LeanestPlan(const RenderNeeds& needs);

// The rendered frames that wait for the encoder when `sessions` of the
// plan's render `frames` frames: as many as keep the encoder fed however
// the sessions' units lie.
size_t WaitingFramesFor(const RenderPlan& plan, int sessions, int32_t frames);

// The same for a plan that decodes frames again, keeping `keptFrames` of
// them as decoded.
RenderPlan PlanDecodingAgain(const RenderNeeds& needs, int sessions, int32_t unitFrames,
                             size_t keptFrames);

// Physical memory of the machine, in bytes (0 when unknown).
uint64_t PhysicalMemoryBytes();

// The CPUs this process may run on (its affinity mask, which taskset,
// cgroups and batch schedulers narrow), at least 1.
int UsableCpus();

// The most sessions a host runs side by side for one clip, whatever it is
// asked for: each holds a module instance and frames of its own.
inline constexpr int kMaxSessions = 256;

}  // namespace autocolor::engine
