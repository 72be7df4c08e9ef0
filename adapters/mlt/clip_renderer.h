// The effect at work on one clip, for a host that asks for frames in any
// order from any number of threads: the one place the MLT service meets
// the module.
//
// A frame's result depends only on the frames and parameter values of its
// smoothing window: the module analyses each frame with the parameters at
// that frame's own time, and every analysis it caches is one it would have
// made afresh.  So a render gives the same bytes in any session, in any
// order, after any other renders (a session that starts mid-clip, is
// asked for frames backwards or jumps about analyses what it lacks), as
// long as the clip's clock, its length, its parameter timelines and the
// frames served stay the same.  That is what makes MLT's render threads,
// seeking, scrubbing and sub-ranges exact here.
//
// Analyses live in a session's cache, so sharing them between threads
// means sharing the session: every frame smoothed by one renderer goes
// through one session, one render at a time, and each neighbour is
// analysed once however many threads render.  Frames without smoothing use
// no cache: they render on a pool of sessions with smoothing off, as many
// at once as threads ask.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "hostkit/session.h"
#include "param_timeline.h"

namespace autocolor::mlt {

// The clip as the module sees it: its clock and its length in frames.
struct ClipShape {
  hostkit::TimeBase time;  // one frame lasts time.step units of 1/time.scale second
  int32_t frames = 1;      // frames in the clip, 0 to frames - 1
};

class ClipRenderer {
 public:
  // A renderer for `clip` with the parameter values of `params` (those not
  // given keep the module's defaults); `frames` serves the input at any
  // frame of the clip the module asks for, from any thread.
  ClipRenderer(std::shared_ptr<const hostkit::Module> module, const cli::ParamTable& table,
               ClipShape clip, cli::ParamTimelines params, hostkit::SharedFrameSource frames);
  ~ClipRenderer();
  ClipRenderer(const ClipRenderer&) = delete;
  ClipRenderer& operator=(const ClipRenderer&) = delete;

  // Frames on each side of `frame` the module may ask for while rendering
  // it (0 without smoothing there): half its smoothing window, and one
  // more.
  int32_t Reach(int32_t frame) const;
  // The most Reach gives at any frame.
  int32_t MaximumReach() const { return maximumReach_; }

  // Renders frame `frame` from `input` into `output` (in the compositing
  // host's alpha-red-green-blue order), smoothed where the timeline says
  // so unless `smooth` is false.  Safe to call from several threads at
  // once.  False with the reason in `error` when the module fails.
  bool Render(int32_t frame, const hostkit::SharedFramePtr& input, hostkit::HostFrame* output,
              bool smooth, std::string* error);

 private:
  using Session = std::unique_ptr<hostkit::EffectSession>;
  // A started session with the renderer's clip and parameters, without
  // smoothing unless `smoothing`; null when the module fails.
  Session OpenSession(bool smoothing, std::string* error) const;
  // A session of the pool for a frame without smoothing, or null.
  Session TakePooled(std::string* error);
  void ReturnPooled(Session session);
  bool RenderIn(hostkit::EffectSession& session, int32_t frame,
                const hostkit::SharedFramePtr& input, hostkit::HostFrame* output,
                std::string* error) const;

  const std::shared_ptr<const hostkit::Module> module_;  // kept loaded while sessions live
  const ClipShape clip_;                                 // clock and length
  const cli::ParamTimelines params_;                     // the parameters' values over the clip
  const int32_t smoothingIndex_;                         // the smoothing parameter's, or -1
  const cli::ParamTimeline smoothing_;                   // seconds of smoothing over the clip
  const hostkit::SharedFrameSource frames_;              // the input at other frames
  const int32_t maximumReach_;                           // Reach at its largest

  std::mutex smoothingMutex_;  // one smoothed render at a time
  Session smoothingSession_;   // the session every smoothed frame uses
  std::mutex poolMutex_;       // guards pool_
  std::vector<Session> pool_;  // idle sessions for frames without smoothing
};

// Frames on each side of a frame that smoothing over `seconds` reaches at
// `time`'s rate, as the module counts its window: the length rounded to
// whole frames, and half of it, rounding up.
int32_t SmoothingHalf(double seconds, hostkit::TimeBase time);

}  // namespace autocolor::mlt
