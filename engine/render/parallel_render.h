// Several effect sessions rendering one clip at once, each on a thread of
// its own (render_plan.h tells why the result is the same as one session's).
//
// Every session takes units from the shared FrameWindow, renders their
// frames in order and hands each result to the sink on its own thread, in
// no particular order; the module borrows every input, at the current time
// and at others, straight from the window without a copy.  A session for
// smoothing lives for one unit, so that each unit starts from an empty
// cache; without smoothing a session renders unit after unit.  The first
// failure (a module command, the decoder, the sink, Ctrl-C) stops every
// session and is what Join reports.
#pragma once

#include <atomic>
#include <condition_variable>
#include <exception>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/engine.h"
#include "engine/first_failure.h"
#include "engine/render/frame_window.h"
#include "engine/stage_clock.h"
#include "hostkit/session.h"

namespace autocolor::engine {

// How each session is made.
struct SessionSetup {
  const hostkit::Module* module = nullptr;                 // the loaded module
  hostkit::SessionOptions options;                         // host, clock, clip length
  std::function<void(hostkit::EffectSession&)> configure;  // sets the parameters
  std::string clipName;                                    // names the clip in messages
  size_t outputSpareBytes = 0;  // after each rendered frame's last row, for its converter
  StageClock* clock = nullptr;  // where the renders' time goes (--profile); may be null
};

// Takes one rendered frame: its index, the result in the host's order and
// the input it was rendered from.  The result is the session's, which it
// renders its next frame into (its memory written once, not made anew for
// every frame): the sink may overwrite its samples, or move it away to keep
// it.  Called on the rendering session's thread; may block (to keep the
// frames waiting for the encoder few) and may throw RunError.
using RenderedFrameSink = std::function<void(int32_t frame, hostkit::HostFrame& output,
                                             const hostkit::SharedFramePtr& input)>;

class ParallelRenderer {
 public:
  // Starts plan.sessions sessions on `window`'s units, of which the first
  // `allowed` (0: all) may claim units; the others wait for Allow.
  // `onFailure` wakes whoever waits for rendered frames, and whatever the
  // sink waits for: it runs on the failing session's thread when the first
  // failure stops the run, and again when the renderer is destroyed.
  ParallelRenderer(const SessionSetup& setup, const RenderPlan& plan, FrameWindow& window,
                   RenderedFrameSink sink, const std::atomic<bool>& stop,
                   std::function<void()> onFailure = {}, int allowed = 0);
  // Cancels the window, calls onFailure and waits for the sessions.
  ~ParallelRenderer();
  ParallelRenderer(const ParallelRenderer&) = delete;
  ParallelRenderer& operator=(const ParallelRenderer&) = delete;

  // Lets the first `n` sessions (at most plan.sessions) claim units.  A
  // session that has not rendered holds no frames, so a run whose encoder
  // is the slower side holds only the frames that keep it busy.
  void Allow(int n);
  // The sessions allowed so far.
  int allowed() const;

  // Waits for every session to finish (those never allowed end without
  // rendering); rethrows the first failure.
  void Join();

 private:
  // What the module's check-outs met while one render ran.
  struct SourceTrouble {
    int32_t missed = -1;         // a frame asked for outside the window
    std::exception_ptr failure;  // the decoder's failure met there
  };
  void RunSlot(int slot);
  // Waits until session `slot` is allowed; false when the run ends first.
  bool WaitForTurn(int slot);
  // Ends every wait for a turn.
  void CloseGate();
  std::unique_ptr<hostkit::EffectSession> OpenSession(int slot, SourceTrouble* trouble);
  void RenderFrames(hostkit::EffectSession& session, const RenderUnit& unit, int slot,
                    SourceTrouble* trouble, hostkit::HostFrame* output);
  void CloseSession(hostkit::EffectSession& session);
  void JoinThreads();

  const SessionSetup setup_;               // how sessions are made
  const RenderPlan plan_;                  // sessions and units
  FrameWindow& window_;                    // the frames and the units
  const RenderedFrameSink sink_;           // where results go
  const std::atomic<bool>& stop_;          // Ctrl-C
  const std::function<void()> onFailure_;  // told of the first failure
  FirstFailure failure_;                   // the first failure of any session
  mutable std::mutex gateMutex_;           // guards allowed_ and gateClosed_
  std::condition_variable gate_;           // allowed_ rose or the gate closed
  int allowed_;                            // sessions that may claim units
  bool gateClosed_ = false;                // no more turns: the run ends
  std::vector<std::thread> threads_;       // one per session
};

}  // namespace autocolor::engine
