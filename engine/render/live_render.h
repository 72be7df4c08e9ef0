// A clip rendered as its frames arrive, for hosts that are handed one frame
// at a time and must hand back each frame once its correction is known: a
// live pipeline, a stream of unknown length (the GStreamer element).  Where
// push_renderer.h takes a clip's parameters as timelines known in advance,
// this one takes each frame's values as the frame arrives, renders a
// smoothed clip in units on several sessions, skips frames a host says are
// late, and hands back a frame the module failed on rather than failing
// the clip.
//
// The caller pushes input frames in order, each with the value of every
// parameter at that frame, and takes the outputs in the same order.  Worker
// threads render them through effect sessions that play a host sitting on
// the clip as the frames arrive:
//
//   - With a centred window (what `autocolor apply` renders), the frame
//     `half` ahead must have arrived before a frame renders (half = (N + 1)
//     / 2 for the frame's own smoothing length N, the module's arithmetic),
//     or the clip must have ended there.  Until the end is known the host
//     announces the longest clip its clock holds, which changes no window
//     since the frames `half` ahead are there; at the end it announces the
//     real length, so that the last frames' windows end where the tool's do.
//     A frame is therefore the tool's frame, byte for byte.
//   - With a causal window every frame renders as soon as it arrives: the
//     clip the module sees ends at the current frame, which leaves
//     smoothing no forward side (what a frei0r host can offer).
//
// The parameters the module reads at another frame (a neighbour analysed at
// its own time) are that frame's own values: the host holds a key at every
// frame of the window, so keyframes, controllers and live changes all reach
// the module as the values each frame arrived with.
//
// A clip is a run of frames counted from 0.  EndRun ends it (a seek, a gap,
// a discontinuity, a new format): the frames held render as the clip's last,
// and the next frame pushed starts a new clip, whose smoothing starts afresh.
//
// Sessions.  One session renders a run in order.  Several sessions each
// take the next unit of frames and render it in a session started afresh
// (render_plan.h tells why that gives the bytes of one session): more
// throughput where frames arrive faster than one session renders (a file),
// more frames held and more delay.
//
// What is held.  Every input frame from the oldest one a render may still
// check out to the newest pushed: behind the current frame one frame (the
// nearest cached one, which the module re-reads to check the footage), or
// half + 1 once a run's frames differ in their parameters or a frame was
// skipped (cached analyses may then be redone); a unit's first render also
// analyses the half window before it.  The caller bounds the rest: it takes
// outputs before it pushes more than Limit() frames ahead.
//
// One session has analysed every frame before the one it renders, so it
// needs nothing it let go whatever the parameters do.  A unit's fresh
// session has not: when a frame's smoothing grows beyond what the frames
// held cover (or its parameters start to vary), the clip ends before it and
// a new clip starts there, as after a discontinuity.  LiveOptions'
// maxSmoothing and varying tell in advance what keyframes will do, so that
// keyframed clips render in one piece with any number of sessions.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "engine/engine.h"
#include "engine/params/param_options.h"
#include "hostkit/session.h"

namespace autocolor::engine {

// Where the smoothing window lies around the frame being rendered.
enum class WindowShape {
  kCentred,  // half the window on each side: the frames ahead are waited for
  kCausal    // the frames before the current one only: nothing is waited for
};

// What a stream is rendered with.
struct LiveOptions {
  const hostkit::Module* module = nullptr;                   // the loaded module
  const ParamTable* params = nullptr;                        // what it declares
  hostkit::HostKind kind = hostkit::HostKind::kCompositing;  // which host to play
  hostkit::TimeBase time;                                    // the clip's clock
  WindowShape window = WindowShape::kCentred;                // where smoothing looks
  int sessions = 1;                                          // sessions rendering at once
  int32_t unitFrames = 1;     // with several sessions: frames one claim renders in order
  bool freshSessions = true;  // with several sessions: each unit in a new session
  int32_t limit = 1;          // frames the caller may push ahead of what it took
  // What the frames of a clip may reach, where known before they arrive
  // (keyframes): the largest smoothing value, and whether any parameter
  // changes from frame to frame.  Several sessions keep the frames behind
  // for them from the start; a clip that outgrows them starts again.
  double maxSmoothing = 0.0;
  bool varying = false;
  // Whether a frame, about to be rendered, should be skipped (its output
  // would come too late); called on a worker thread.  Null: never.
  std::function<bool(const void* tag)> skip;
};

// One input frame and what travels with it.
struct LiveFrame {
  hostkit::SharedFramePtr input;  // the pixels, in the order check-outs serve
  std::vector<double> values;     // value of each parameter at this frame, by module index
  std::shared_ptr<void> tag;      // the caller's own, handed back with the output
};

enum class LiveStatus {
  kRendered,  // `pixels` holds the corrected frame
  kSkipped,   // the skip callback said so: no render
  kFailed     // the module failed on the frame: `failure` says how
};

struct LiveOutput {
  LiveStatus status = LiveStatus::kRendered;
  hostkit::HostFrame pixels{0, 0, 8, hostkit::PixelOrder::kArgb};  // the result, host order
  hostkit::SharedFramePtr input;                                   // the frame rendered
  std::shared_ptr<void> tag;                                       // as pushed
  std::string failure;                                             // kFailed: one line
};

// Frames a render waits for after its own: the half of the window
// (engine.h's SmoothingHalf) for a centred window, none for a causal one.
int32_t FramesAhead(WindowShape window, const hostkit::TimeBase& time, double seconds);

class LiveRenderer {
 public:
  // Starts options.sessions worker threads.
  explicit LiveRenderer(const LiveOptions& options);
  // Stops the workers after the render each is in.
  ~LiveRenderer();
  LiveRenderer(const LiveRenderer&) = delete;
  LiveRenderer& operator=(const LiveRenderer&) = delete;

  // Adds the next frame of the current run (or starts a run).
  void Push(LiveFrame frame);
  // The current run ends after the last frame pushed.
  void EndRun();
  // Drops every frame pushed and every output not taken (a flush); wakes a
  // caller waiting in Take.  Renders in progress finish and are discarded.
  void Clear();

  // The next output in push order: waiting for it when `wait` is set, else
  // only if it is ready.  Empty when nothing is pending, when the next frame
  // cannot render without frames that were not pushed yet (never waited
  // for), or after Clear.
  std::optional<LiveOutput> Take(bool wait);
  // Whether the next output can be made from the frames pushed so far.
  bool NextRenderable() const;
  // Frames pushed and not taken.
  int64_t Pending() const;
  // Frames the caller may push ahead of what it took.
  int32_t Limit() const { return options_.limit; }
  // The most input frames held at once, and their bytes.
  size_t PeakHeldFrames() const;
  uint64_t PeakHeldBytes() const;

 private:
  struct Run;
  struct Slot;
  struct Unit;

  void Work(int slot);
  // The next unit to render, waiting for one; empty when stopping.
  std::optional<Unit> Claim(int slot);
  // Renders `unit` in `*session`, starting one where there is none.
  void RenderUnit(int slot, const Unit& unit, std::unique_ptr<hostkit::EffectSession>* session);
  // Everything one render needs, taken from the run under the lock.
  struct Job;
  // Waits until frame `f` of the unit can render; empty when the unit ends.
  std::optional<Job> NextJob(int slot, const Unit& unit, int32_t f);
  LiveOutput RenderJob(hostkit::EffectSession* session, const Job& job,
                       const std::string& setupFailure);
  void Finish(int slot, const Job& job, LiveOutput output);
  void ApplyValues(hostkit::EffectSession& session, const Job& job) const;
  // The input at `frame` of `run` for a check-out of the session of `slot`.
  hostkit::SharedFramePtr Serve(int slot, const Run& run, int32_t frame);
  // Frames of `run` that no render can ask for any more leave it.
  void DropUnneededLocked(Run& run);
  // The oldest frame of `run` a render may still ask for, were its largest
  // half `maxHalf` and its renders revisiting frames behind (`revisit`).
  int32_t LowestNeededLocked(const Run& run, int32_t maxHalf, bool revisit) const;
  std::shared_ptr<Run> CurrentRunLocked();
  void EndRunLocked();
  bool RenderableLocked(int64_t sequence) const;

  const LiveOptions options_;
  const int32_t maxFrames_;       // frames the host's clock holds
  const int32_t smoothingIndex_;  // the module's index of the smoothing parameter, or -1

  mutable std::mutex mutex_;               // guards everything below
  std::condition_variable workReady_;      // frames arrived, a run ended, stopping
  std::condition_variable outputReady_;    // an output is done, or Clear
  std::deque<std::shared_ptr<Run>> runs_;  // runs with frames not yet rendered, oldest first
  std::map<int64_t, LiveOutput> done_;     // outputs not yet taken, by sequence number
  std::vector<Slot> slots_;                // one per worker
  int64_t pushed_ = 0;                     // frames pushed
  int64_t taken_ = 0;                      // frames taken (or cleared)
  bool stopping_ = false;                  // the destructor runs
  size_t heldFrames_ = 0;                  // input frames held now
  size_t peakFrames_ = 0;                  // the most held at once
  uint64_t frameBytes_ = 0;                // bytes of the largest frame pushed

  std::vector<std::thread> workers_;  // started last, joined first
};

}  // namespace autocolor::engine
