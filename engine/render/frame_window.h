// The decoded frames every effect session of a run shares, and the units of
// work the sessions take in turn (render_plan.h).
//
// The decoder publishes frames in order, each converted once into the order
// check-outs serve (hostkit's SharedFrame); sessions get them by index as
// the module asks, from any thread.  Sessions claim units in order and say,
// as they render, which frames they may still ask for: the window drops a
// frame once no session needs it, and the decoder runs only a few frames
// past the farthest frame needed, never more than the plan's window ahead
// of the oldest frame still needed.  So memory follows the plan whatever
// the clip's length, and the session with the oldest need always finds
// room for its frames: the run always moves on.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <mutex>
#include <optional>
#include <vector>

#include "engine/render/render_plan.h"
#include "hostkit/frames.h"

namespace autocolor::engine {

// Where a window that holds no decoded frames of its own gets them: a run
// that decodes frames again as they are asked for, rather than hold its
// window (render_plan.h, pipeline/frames_on_demand.h).
class FrameSource {
 public:
  virtual ~FrameSource() = default;
  // Frame `index` of the clip (0 <= index < its frames), from any thread.
  // Throws RunError.
  virtual hostkit::SharedFramePtr Get(int32_t index) = 0;
  // The most frames held at once, in any samples.
  virtual size_t peakFrames() const = 0;
};

// A run of frames one session renders in order.
struct RenderUnit {
  int32_t first = 0;  // first frame
  int32_t last = 0;   // last frame, included
};

class FrameWindow {
 public:
  // Units of `plan.unitFrames` frames from `first` to `last`, for
  // `plan.sessions` sessions; publishing starts at FirstDecoded().  With a
  // `source`, nothing is published: Get asks the source for every frame,
  // and each session's current frame and the one before it (which the next
  // render compares with its cached analysis) are kept converted.
  FrameWindow(const RenderPlan& plan, int32_t first, int32_t last, int32_t clipFrames,
              const std::atomic<bool>& stop, FrameSource* source = nullptr);

  // The first frame the decoder must publish.
  int32_t FirstDecoded() const { return base_; }

  // --- The decoder's side ---
  // Waits until frame `index` would be taken, before it is decoded: frames
  // are decoded and converted only once the window wants them, so none
  // waits converted outside it.  False once the run is cancelled.
  bool AwaitRoom(int32_t index);
  // Adds the next frame; waits while it is not needed yet.  False once the
  // run is cancelled.
  bool Publish(hostkit::SharedFramePtr frame);
  // No frames follow the last published.
  void End();
  // The decoder failed with `error`: sessions that wait for a frame get it.
  void Fail(std::exception_ptr error);

  // --- The sessions' side (`slot` is the session's number) ---
  // The next unit for session `slot`, which now needs its frames from
  // `first - margin`; none when every unit is taken or the run cancelled.
  std::optional<RenderUnit> Claim(int slot);
  // Session `slot` renders `frame`, not its unit's first, next: the frames
  // before `frame - behind` may go.
  void Advance(int slot, int32_t frame);
  // Session `slot` has finished its unit.
  void Release(int slot);
  // The frame at `index`, waiting for the decoder; null when the clip has no
  // such frame or it was dropped.  Rethrows the decoder's failure; returns
  // null once the run is cancelled.
  // A session that needs the oldest frame and asks beyond the window (a
  // plan that does not cover the module's needs) gets null at once rather
  // than waiting for ever.
  hostkit::SharedFramePtr Get(int slot, int32_t index);

  // Wakes every waiting thread and makes every wait fail.
  void Cancel();
  // The most frames held at once.
  size_t peakFrames() const;
  // Whether the decoder waits for room now: the sessions are behind it.
  bool DecoderWaits() const;

 private:
  // The oldest frame any session may still ask for.
  int32_t LowestNeededLocked() const;
  // The farthest frame any session may ask for next, and a few after it.
  int64_t WantedEndLocked() const;
  // Waits (holding `lock`) until frame `index` is wanted; false once stopped.
  bool AwaitRoomLocked(std::unique_lock<std::mutex>& lock, int64_t index);
  // Drops frames no session needs; wakes the decoder.
  void DropUnneededLocked();
  bool StoppedLocked() const { return cancelled_ || stop_.load(); }

  // Frame `index` from the source, kept while it is session `slot`'s
  // current frame or the one before.
  hostkit::SharedFramePtr GetFromSource(int slot, int32_t index);

  // A frame kept for a session (with a source).
  struct Pin {
    int32_t index = -1;             // the frame, -1 for none
    hostkit::SharedFramePtr frame;  // converted
  };
  // Where a session stands.
  struct Slot {
    bool active = false;  // rendering a unit
    int32_t need = 0;     // oldest frame it may ask for
    int32_t current = 0;  // frame it renders now
    Pin pins[2];          // with a source: its frames current - 1 and current
  };

  const RenderPlan plan_;                       // sessions, units, needs
  const int32_t last_;                          // last frame to render
  const int32_t clipFrames_;                    // frames in the clip
  const std::atomic<bool>& stop_;               // Ctrl-C
  FrameSource* const source_;                   // where frames come from, else published
  int32_t base_;                                // index of frames_.front()
  mutable std::mutex mutex_;                    // guards everything below
  std::condition_variable changed_;             // any change anyone may wait for
  std::deque<hostkit::SharedFramePtr> frames_;  // frames base_, base_ + 1, ...
  std::vector<Slot> slots_;                     // one per session
  int32_t nextUnit_;                            // first frame of the next unit to claim
  int64_t demand_ = -1;                         // farthest frame asked for
  bool ended_ = false;                          // the decoder has published everything
  bool decoderWaits_ = false;                   // Publish waits for room
  bool cancelled_ = false;                      // Cancel was called
  std::exception_ptr failure_;                  // the decoder's failure
  size_t peak_ = 0;                             // largest frames_.size()
};

}  // namespace autocolor::engine
