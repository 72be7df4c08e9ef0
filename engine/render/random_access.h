// Frames rendered at any position, on any thread, several at once: what an
// editor's filter stands on (MLT's render threads ask for frames wherever
// the user plays, seeks or scrubs, and the filter fetches the neighbours a
// render needs from its producer).
//
// A frame's result depends on nothing but its clip and the parameters when
// it is rendered by a session from an empty cache, or by a session that
// rendered the frame before it, and so on back to such a start: that is a
// contiguous run of one session, which gives the frames one session gives
// rendering the whole clip in order (render_plan.h).  So each render takes
// an idle session whose last frame is the one just before it, and else
// starts a session afresh; without smoothing every frame stands alone and
// any idle session renders it.  Several threads render at once, each with a
// session of its own; a few idle sessions are kept for the runs that go on.
// The inputs at other frames come from the host's source, on the rendering
// thread, during the render.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "engine/render/push_renderer.h"
#include "hostkit/frames.h"
#include "hostkit/module.h"
#include "hostkit/session.h"

namespace autocolor::engine {

class RandomAccessRenderer {
 public:
  // Renders frames of a clip of `frameCount` frames with `settings`;
  // `source` serves the input at any frame of it (null where there is
  // none), from any thread.  Keeps at most `idleSessions` idle sessions.
  RandomAccessRenderer(const hostkit::Module& module, const ParamTable& table,
                       const ClipSettings& settings, int32_t frameCount,
                       hostkit::SharedFrameSource source, size_t idleSessions = 4);
  ~RandomAccessRenderer();
  RandomAccessRenderer(const RandomAccessRenderer&) = delete;
  RandomAccessRenderer& operator=(const RandomAccessRenderer&) = delete;

  // Renders frame `frame` from `input` into `output` (in the host's order,
  // its buffer reused when it has the frame's size already).  Any thread.
  // Throws RunError when the module fails; the session is then dropped.
  void Render(int32_t frame, const hostkit::SharedFramePtr& input, hostkit::HostFrame* output);

  // Sessions started so far (for tests and statistics).
  size_t sessionsStarted() const;

 private:
  // An idle session and the frame it rendered last.
  struct Idle {
    int32_t last = 0;
    std::unique_ptr<hostkit::EffectSession> session;
  };
  // A session that may render `frame` next: an idle one that can, else a
  // new one.
  std::unique_ptr<hostkit::EffectSession> Take(int32_t frame);
  // Keeps `session`, which rendered `frame` last, for a later render.
  void Keep(int32_t frame, std::unique_ptr<hostkit::EffectSession> session);

  const hostkit::Module& module_;            // the module the sessions run
  const ClipSettings settings_;              // host, clock and parameters
  const int32_t frameCount_;                 // frames in the clip
  const hostkit::SharedFrameSource source_;  // the host's frames
  const bool smoothed_;                      // renders depend on the frames before
  const size_t idleLimit_;                   // most idle sessions kept

  mutable std::mutex mutex_;  // guards what follows
  std::vector<Idle> idle_;    // oldest first
  size_t started_ = 0;        // sessions started
};

}  // namespace autocolor::engine
