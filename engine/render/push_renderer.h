// A clip rendered as its frames arrive: frames pushed one at a time, the
// corrected frames popped in the same order.  What the Python package's
// Clip.process and a streaming element (GStreamer) stand on.
//
// The caller pushes input frames in order and pops the corrected frames in
// the same order; rendering runs on worker threads of the renderer's own, so
// that it overlaps the caller's work on the frames before and after (the
// conversions from and to its own buffers, decoding, encoding).  The
// workers never call the caller back.  Each input is converted once, on
// Push, into the order check-outs serve, and lent to the module as it is.
//
// With temporal smoothing the frames are rendered in order by one session,
// which asks the host for the inputs around the current frame: `ahead`
// frames after it (half the module's window, engine.h) and, behind it, one
// frame (the nearest cached frame that the module re-reads to check that
// the footage did not change) or, when an analysis parameter has keys and
// cached analyses may go stale, half + 1 (ReachOf).  The renderer keeps
// exactly that window of inputs, so a frame is rendered once the frame
// `ahead` after it has arrived (or the clip has ended), as `autocolor
// apply` does from its decoder's window.  The clip's length is not known
// until its end: until then the host announces the longest clip its clock
// holds, which changes no window, since the frame `ahead` is there; once
// the end is known the host announces the real length before the next
// render, so that the last frames' windows end where the tool's do.
//
// Causal: a host that cannot wait for frames ahead (a live stream) renders
// each frame as soon as it arrives, in a clip that ends at that frame, as
// the frei0r filter does: smoothing then looks back only.
//
// Without smoothing every frame is corrected on its own: each worker has a
// session of its own and takes the next frame that arrived, and the outputs
// are handed back in order.  Sessions share nothing in the module but the
// curve stamp counter, which no result depends on (each has its own
// sequence data), so frames rendered this way are the frames one session
// renders.
//
// Memory is bounded by the caller: Full() says when it must pop before it
// pushes again, which keeps at most limit() frames between push and pop.
// Flush() forgets every frame in flight and starts a new clip (a seek).
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "engine/engine.h"
#include "hostkit/frames.h"
#include "hostkit/module.h"

namespace autocolor::engine {

// What every session of one clip shares.
struct ClipSettings {
  hostkit::HostKind host = hostkit::HostKind::kCompositing;  // which host to play
  hostkit::TimeBase time = {25, 1};                          // the clip's clock
  ParamTimelines params;  // by the module's index; the others keep its defaults
};

// The most frames a clip may have on the host's 32-bit clock.
int32_t MaxClipFrames(const hostkit::TimeBase& time);

class PushRenderer {
 public:
  // Starts the sessions of `module` (whose parameters `table` lists) and
  // their workers: `workers` of them without smoothing, one with it;
  // `causal` renders every frame without the frames after it.  Throws
  // RunError when a session's setup fails.
  PushRenderer(const hostkit::Module& module, const ParamTable& table, const ClipSettings& settings,
               int workers, bool causal = false);
  // Stops the workers (after the render each may be in) and sets the
  // sessions down.
  ~PushRenderer();
  PushRenderer(const PushRenderer&) = delete;
  PushRenderer& operator=(const PushRenderer&) = delete;

  // Hands the next input frame over.  Throws std::length_error when the clip
  // outgrows the host's clock and std::logic_error after End or Close.
  void Push(const hostkit::RgbaImage& frame);
  // No more frames: the last ones render without the frames after them.
  void End();
  // Whether the caller must pop before pushing again.
  bool Full() const;
  // The most frames between push and pop.
  int32_t limit() const { return limit_; }
  // The next output frame: waiting for it when `wait` is set, else only if
  // it is ready.  Empty when nothing is ready (no wait), or once every frame
  // pushed before End has been popped.  Throws std::runtime_error when a
  // render failed.
  std::optional<hostkit::RgbaImage> Pop(bool wait);
  // After the last frame: waits for the workers and sets the sessions down.
  // Throws std::runtime_error when the module's setdown fails.
  void Finish();
  // Stops early: the workers finish the render they are in and leave.
  void Close();
  // Forgets every frame pushed and not popped, sets the sessions down and
  // starts afresh: the next frame pushed is the first of a new clip.  Throws
  // RunError when the module's setdown or setup fails, after which Push and
  // Pop throw it too.
  void Flush();

 private:
  struct Worker {
    std::unique_ptr<hostkit::EffectSession> session;  // this worker's session
    std::thread thread;                               // runs Work
  };

  // Starts the sessions and the workers for a clip from its first frame.
  void StartWorkers();
  void Work(hostkit::EffectSession& session);
  // Whether a worker may take frame next_ now.
  bool Renderable() const;
  // Serves the input at `frame` to the module (smoothing only).
  hostkit::SharedFramePtr ServeFrame(int32_t frame);
  void StopWorkers();
  // Sets every session down; the first failure.
  std::string FinishSessions();

  const hostkit::Module& module_;  // the module the sessions run
  const ClipSettings settings_;    // the clip's host, clock and parameters
  const int32_t maxFrames_;        // frames the host's clock holds
  const bool causal_;              // each frame rendered in a clip that ends there
  int workerCount_ = 1;            // workers (and sessions)
  bool smoothed_ = false;          // renders reach other frames
  int32_t lookahead_ = 0;          // frames that must have arrived after the one rendered
  int32_t behind_ = 0;             // inputs kept before the one rendered
  int32_t limit_ = 0;              // most frames between push and pop

  mutable std::mutex mutex_;                        // guards everything below
  std::condition_variable workReady_;               // an input arrived, or the clip ended or stops
  std::condition_variable outputReady_;             // a frame was rendered, or a render failed
  std::deque<hostkit::SharedFramePtr> window_;      // inputs windowStart_...
  int32_t windowStart_ = 0;                         // frame index of window_.front()
  std::map<int32_t, hostkit::RgbaImage> rendered_;  // outputs not yet popped
  int32_t pushed_ = 0;                              // frames pushed
  int32_t next_ = 0;                                // next frame to render
  int32_t popped_ = 0;                              // frames popped
  bool ended_ = false;                              // End was called
  bool stopping_ = false;                           // Close, Finish, Flush or destruction
  std::string error_;                               // the first failure, raised by Pop
  std::string sourceFailure_;                       // a frame the module asked for was not served

  std::vector<Worker> workers_;  // started last, joined first
};

}  // namespace autocolor::engine
