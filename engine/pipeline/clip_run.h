// A clip run through the module from its decoder to its encoder, as its
// stages on their threads:
//
//   decoding      one thread: the decoder's frames in order (FrameSupply)
//   conversion    oneTBB's workers: each frame into host samples, once
//   rendering     one thread a session: units of frames from the shared
//                 window (ParallelRenderer), each rendered frame prepared
//                 for the output right there (its pixel format, or a whole
//                 image file), several at once
//   writing       the caller's thread: prepared frames in order, through a
//                 queue that holds a few of them (InOrderQueue)
//
// The run's first failure, wherever it happens, stops every stage and is
// what RunClip throws; the stop flag (Ctrl-C) stops them as well.  Memory
// follows the plan (render_plan.h): the window, the frames waiting for the
// writer and those in conversion are each bounded.  A run may start with a
// few of the plan's sessions and add the others only while they are what
// the writer waits for (growSessions): where the encoder is the slower
// side, as x264 and ProRes are, the frames held are those that keep it
// busy, well below what the plan allows.  A plan that decodes frames again
// has no decoding stage: the sessions get every frame from decoders of
// their own (frames_on_demand.h), and the decoder given here only reopens
// the clip for them.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

#include "engine/engine.h"
#include "engine/pipeline/frame_supply.h"
#include "engine/pipeline/stages.h"
#include "engine/render/parallel_render.h"
#include "engine/render/render_plan.h"
#include "engine/stage_clock.h"

namespace autocolor::engine {

// Where the rendered frames of a clip go.
class FrameEncoder {
 public:
  virtual ~FrameEncoder() = default;
  // The work on rendered frame `frame` that needs no other frame.  Runs on
  // the rendering session's thread, several frames at once.  `output` (in
  // the session's host order) is the session's, as RenderedFrameSink says:
  // the encoder may overwrite it or move it away; `input` is the frame it
  // was rendered from.  Throws RunError.
  virtual std::unique_ptr<PreparedFrame> Prepare(int32_t frame, hostkit::HostFrame& output,
                                                 const hostkit::SharedFramePtr& input) = 0;
  // Stores frame `frame`, prepared; frames come in order, on the thread
  // that called RunClip.  Throws RunError.
  virtual void Write(int32_t frame, std::unique_ptr<PreparedFrame> prepared) = 0;
};

// What a run renders, and how.
struct ClipRun {
  SessionSetup setup;                             // how sessions are made
  RenderPlan plan;                                // sessions, units and the frames held
  FrameRange range;                               // the frames rendered and written
  bool decodeToEnd = false;                       // decode past the last frame needed, to the end
  const std::atomic<bool>* stop = nullptr;        // raised to stop (Ctrl-C); may be null
  std::function<void(int32_t written)> progress;  // after each frame written, with the count
  StageClock* clock = nullptr;                    // where the time goes (--profile); may be null
  // Sessions start few and are added, up to plan.sessions, while the writer
  // waits for frames the sessions are behind with; else all start at once.
  bool growSessions = false;
};

// What a run cost in frames.
struct ClipRunReport {
  size_t peakFrames = 0;  // most decoded frames held at once
  int sessions = 0;       // sessions that were let render
};

// Renders `run.range` of the clip that `decoder` gives into `encoder`.
// Throws the first failure (RunError from the decoder, a session or the
// encoder), or Interrupted once the stop flag is raised.
ClipRunReport RunClip(const ClipRun& run, FrameDecoder& decoder, FrameEncoder& encoder);

}  // namespace autocolor::engine
