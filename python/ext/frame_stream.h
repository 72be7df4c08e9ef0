// A clip rendered as its frames arrive: the engine behind Clip.process.
//
// The caller pushes input frames in order and pops the corrected frames in
// the same order; rendering runs on worker threads of the stream's own, so
// that it overlaps the caller's work on the frames before and after (the
// conversions from and to arrays, decoding, encoding).  The workers never
// touch Python; the caller's thread does, between its calls.
//
// With temporal smoothing the frames are rendered in order by one session,
// which asks the host for the inputs around the current frame: `half`
// frames ahead of it (the module's window, worked out from the largest
// smoothing value by the module's own arithmetic) and, behind it, one frame
// (the nearest cached frame that the module re-reads to check that the
// footage did not change) or, when an analysis parameter has keys and
// cached analyses may go stale, half + 1.  The stream keeps exactly that
// window of inputs, so a frame is rendered once the frame `half` ahead of it
// has arrived (or the clip has ended), as `autocolor apply` does from its
// decoder's window.  The clip's length is not known until its end: until
// then the host announces the longest clip its clock holds, which changes no
// window, since the frame `half` ahead is there; once the end is known the
// host announces the real length before the next render, so that the last
// frames' windows end where the tool's do.
//
// Without smoothing every frame is corrected on its own: each worker has a
// session of its own and takes the next frame that arrived, and the outputs
// are handed back in order.  Sessions share nothing in the module but the
// curve stamp counter, which no result depends on (each has its own
// sequence data), so frames rendered this way are the frames one session
// renders.
//
// Memory is bounded by the caller: Full() says when it must pop before it
// pushes again, which keeps at most `limit` frames between push and pop.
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

#include "array_frames.h"
#include "sessions.h"

namespace autocolor::python {

class FrameStream {
 public:
  // Starts the sessions and their workers: `workers` of them without
  // smoothing, one with it.  Throws std::runtime_error when a session's setup
  // fails.
  FrameStream(const ClipSettings& settings, int workers);
  // Stops the workers (after the render each may be in) and sets the
  // sessions down.
  ~FrameStream();
  FrameStream(const FrameStream&) = delete;
  FrameStream& operator=(const FrameStream&) = delete;

  // Hands the next input frame over.  Throws std::length_error when the clip
  // outgrows the host's clock and std::logic_error after End or Close.
  void Push(HostFrameData frame);
  // No more frames: the last ones render without the frames after them.
  void End();
  // Whether the caller must pop before pushing again.
  bool Full() const;
  // The next output frame, with the alpha of its input: waiting for it when
  // `wait` is set, else only if it is ready.  Empty when nothing is ready
  // (no wait), or once every frame pushed before End has been popped.
  // Throws std::runtime_error when a render failed.
  std::optional<HostFrameData> Pop(bool wait);
  // After the last frame: waits for the workers and sets the sessions down.
  // Throws std::runtime_error when the module's setdown fails.
  void Finish();
  // Stops early: the workers finish the render they are in and leave.
  void Close();

 private:
  struct Worker {
    std::unique_ptr<hostkit::EffectSession> session;  // this worker's session
    std::thread thread;                               // runs Work
  };

  void Work(hostkit::EffectSession& session);
  // Whether a worker may take frame next_ now.
  bool Renderable() const;
  // Serves the input at `frame` to the module (smoothing only).
  bool ServeFrame(int32_t frame, hostkit::RgbaImage* image);
  void StopWorkers();

  const hostkit::TimeBase time_;  // the clip's clock
  const int32_t maxFrames_;       // frames the host's clock holds
  int32_t lookahead_ = 0;         // frames that must have arrived after the one rendered
  int32_t behind_ = 0;            // inputs kept before the one rendered
  int32_t limit_ = 0;             // most frames between push and pop

  mutable std::mutex mutex_;             // guards everything below
  std::condition_variable workReady_;    // an input arrived, or the clip ended or stops
  std::condition_variable outputReady_;  // a frame was rendered, or a render failed
  std::deque<std::shared_ptr<const hostkit::RgbaImage>> window_;  // inputs windowStart_...
  int32_t windowStart_ = 0;                                       // frame index of window_.front()
  std::deque<std::vector<uint8_t>> alpha_;          // kept alpha of frames popped_..pushed_ - 1
  std::map<int32_t, hostkit::RgbaImage> rendered_;  // outputs not yet popped
  int32_t pushed_ = 0;                              // frames pushed
  int32_t next_ = 0;                                // next frame to render
  int32_t popped_ = 0;                              // frames popped
  bool ended_ = false;                              // End was called
  bool stopping_ = false;                           // Close, Finish or destruction
  std::string error_;                               // the first failure, raised by Pop
  std::string sourceFailure_;                       // a frame the module asked for was not served

  std::vector<Worker> workers_;  // started last, joined first
};

}  // namespace autocolor::python
