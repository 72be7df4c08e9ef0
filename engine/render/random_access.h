// Frames rendered at any position, on any thread, several at once: what an
// editor's filter stands on (MLT's render threads ask for frames wherever
// the user plays, seeks or scrubs, and the filter fetches the neighbours a
// render needs from its producer).
//
// A frame's result depends only on the frames and parameter values of its
// smoothing window.  The module analyses each frame with the parameters at
// that frame's own time, and every analysis it keeps in a session's cache
// is one it would make afresh: the current frame's own analysis is the
// one a neighbour's render makes of it, a stale analysis is redone with
// the frame's own values, the footage check compares frames that do not
// change.  So a render gives the same bytes in any session, in any order,
// after any other renders (a session asked for frames backwards, or
// jumping about, analyses what it lacks), as long as the clip's clock, its
// length, its timelines and the frames served stay the same; the tests
// render clips in every order on several threads against one session in
// order.
//
// Analyses live in a session's cache, so sharing them between threads
// means sharing the session: every smoothed frame is rendered by one
// session, one render at a time, and each neighbour is analysed once
// however many threads ask (a session per thread would analyse every frame
// once per thread, and a fresh session per seek its whole window).  Frames
// without smoothing use no cache: they render on sessions of their own
// with smoothing off, as many at once as threads ask, and a few idle ones
// are kept.  The inputs at other frames come from the host's source, on
// the rendering thread, during the render.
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
  // none), from any thread.  Keeps at most `idleSessions` idle sessions
  // for frames without smoothing.
  RandomAccessRenderer(const hostkit::Module& module, const ParamTable& table,
                       const ClipSettings& settings, int32_t frameCount,
                       hostkit::SharedFrameSource source, size_t idleSessions = 4);
  ~RandomAccessRenderer();
  RandomAccessRenderer(const RandomAccessRenderer&) = delete;
  RandomAccessRenderer& operator=(const RandomAccessRenderer&) = delete;

  // Frames on each side of `frame` a render of it may ask the source for
  // (0 where it has no smoothing): half its window and one more.
  int32_t Reach(int32_t frame) const;
  // The most Reach gives at any frame.
  int32_t MaximumReach() const { return maximumReach_; }

  // Renders frame `frame` from `input` into `output` (in the host's order,
  // its buffer reused when it has the frame's size already), smoothed
  // where the timeline says so unless `smooth` is false.  Any thread.
  // Throws RunError when the module fails; the session is then dropped.
  void Render(int32_t frame, const hostkit::SharedFramePtr& input, hostkit::HostFrame* output,
              bool smooth = true);

  // Sessions started so far (for tests and statistics).
  size_t sessionsStarted() const;

 private:
  using Session = std::unique_ptr<hostkit::EffectSession>;
  // A started session of the clip, with smoothing off unless `smoothing`.
  Session Start(bool smoothing);
  // An idle session without smoothing, or a new one.
  Session TakeUnsmoothed();
  void KeepUnsmoothed(Session session);

  const hostkit::Module& module_;            // the module the sessions run
  const ClipSettings settings_;              // host, clock and parameters
  const int32_t frameCount_;                 // frames in the clip
  const hostkit::SharedFrameSource source_;  // the host's frames
  const int32_t smoothingIndex_;             // the smoothing parameter's index, or -1
  const ParamTimeline smoothing_;            // seconds of smoothing over the clip
  const int32_t maximumReach_;               // Reach at its largest
  const size_t idleLimit_;                   // most idle sessions kept

  std::mutex smoothedMutex_;  // one smoothed render at a time
  Session smoothed_;          // the session of every smoothed frame

  mutable std::mutex mutex_;   // guards what follows
  std::vector<Session> idle_;  // idle sessions without smoothing
  size_t started_ = 0;         // sessions started
};

}  // namespace autocolor::engine
