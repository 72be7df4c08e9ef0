// Decoding and conversion, the first stages of a run, on oneTBB's
// parallel_pipeline: the decoder gives frames in order (a video with its
// codec's own threads), their conversions into host samples run several at
// once, and the converted frames are published in order into the run's
// FrameWindow, from which the effect sessions take them (parallel_render.h).
// The whole pipeline runs on a thread of its own; the window's limits hold
// it back, so memory follows the plan whatever the clip's length.
//
// Each frame is converted once, into the order check-outs serve (alpha,
// red, green, blue), and lent to the module as it is from then on.  What a
// decoder hands over beside the pixels (a video's audio, a still's
// metadata) is its own business: the supply only runs it.
#pragma once

#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/pipeline/stages.h"
#include "engine/render/frame_window.h"
#include "engine/stage_clock.h"
#include "hostkit/frames.h"

namespace autocolor::engine {

// Where the frames of a clip come from, in order.
class FrameDecoder {
 public:
  virtual ~FrameDecoder() = default;
  // Names the clip in messages.
  virtual const std::string& name() const = 0;
  // What every frame converts into.
  virtual FrameShape shape() const = 0;
  // Moves to frame `index` (forward only) without converting the frames
  // passed over.  Throws RunError.
  virtual void SkipTo(int32_t index) = 0;
  // The next frame, which is frame `index` of the clip, with its conversion
  // left for the caller; false after the last.  Called in order, on one
  // thread at a time.  Throws RunError.
  virtual bool Next(int32_t index, std::unique_ptr<PendingFrame>* frame) = 0;

  // For a run that decodes frames again rather than hold them
  // (render_plan.h, frames_on_demand.h):
  // Another decoder of the same clip, which gives its frames only (nothing
  // beside the pixels), from frame 0, and moves back as well as forward
  // (MoveTo); null where the clip cannot be read twice.  Throws RunError.
  virtual std::unique_ptr<FrameDecoder> Reopen() { return nullptr; }
  // The nearest frame at or before `index` that decoding may start at.
  virtual int32_t StartBefore(int32_t index) const { return index > 0 ? 0 : index; }
  // Moves to frame `start`, one StartBefore gave, forward or back, so that
  // Next gives it.  Throws RunError.
  virtual void MoveTo(int32_t start);
};

class FrameSupply {
 public:
  // Decodes `decoder` from window.FirstDecoded(), converting up to
  // `lastNeeded`, and past it only when `toEnd` (for what the decoder meets
  // after the last frame), with `tokens` frames in flight; the time each
  // step takes goes to `clock` where there is one.
  FrameSupply(FrameDecoder& decoder, FrameWindow& window, int32_t lastNeeded, bool toEnd,
              size_t tokens, StageClock* clock = nullptr);
  // Cancels the window (a run that ends early) and waits for the thread.
  ~FrameSupply();
  FrameSupply(const FrameSupply&) = delete;
  FrameSupply& operator=(const FrameSupply&) = delete;

  // Waits for decoding to end.  Rethrows the decoder's failure.
  void Finish();

 private:
  void Run(FrameDecoder& decoder, int32_t lastNeeded, bool toEnd, size_t tokens, StageClock* clock);

  FrameWindow& window_;         // where frames go
  std::exception_ptr failure_;  // the decoder's failure, read after joining
  std::thread thread_;          // runs the pipeline
};

// The memory of converted frames no one holds any longer, for the frames
// after them: a frame's pages are faulted in and zeroed once, not for every
// frame.  A buffer is in a frame or here, and one is made only when none is
// here, so together they never pass the most frames held at once.
class FrameMemory {
 public:
  // A buffer given back, or none.
  std::vector<uint8_t> Take();
  // Keeps `bytes` for a later Take.  Never throws.
  void Give(std::vector<uint8_t> bytes) noexcept;

 private:
  std::mutex mutex_;                        // guards free_
  std::vector<std::vector<uint8_t>> free_;  // buffers given back
};

// A frame converted once into the order check-outs serve, in memory from
// `memory`, to which it goes back once the last holder lets go (with no
// memory, in memory of its own).
hostkit::SharedFramePtr ConvertShared(PendingFrame& pending, const FrameShape& shape,
                                      const std::shared_ptr<FrameMemory>& memory);

}  // namespace autocolor::engine
