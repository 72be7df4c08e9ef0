#include "engine/pipeline/clip_run.h"

#include <algorithm>
#include <optional>
#include <string>

#include "engine/errors.h"
#include "engine/pipeline/frames_on_demand.h"
#include "engine/pipeline/in_order_queue.h"
#include "engine/render/frame_window.h"

namespace autocolor::engine {
namespace {

// Sessions a run that grows them starts with.
constexpr int kFirstSessions = 2;

using PreparedQueue = InOrderQueue<std::unique_ptr<PreparedFrame>>;

// Room for what `sessions` sessions have ready for the writer.
void FitQueue(const RenderPlan& plan, int sessions, FrameRange range, PreparedQueue& queue) {
  queue.SetCapacity(WaitingFramesFor(plan, sessions, range.last - range.first + 1));
}

// One more session, when the writer has just waited for a frame with few
// of the others ready while the decoder waits for room: the sessions are
// the slower side.  (Frames ready out of order, or a decoder behind, are
// no reason for one.)  One at most a frame written.
void Grow(const RenderPlan& plan, const FrameWindow& window, ParallelRenderer& renderer,
          PreparedQueue& queue, FrameRange range) {
  const int allowed = renderer.allowed();
  if (allowed >= plan.sessions || queue.size() > size_t(allowed) / 2 || !window.DecoderWaits())
    return;
  renderer.Allow(allowed + 1);
  FitQueue(plan, allowed + 1, range, queue);
}

}  // namespace

ClipRunReport RunClip(const ClipRun& run, FrameDecoder& decoder, FrameEncoder& encoder) {
  static const std::atomic<bool> kNeverStopped{false};
  const std::atomic<bool>& stop = run.stop ? *run.stop : kNeverStopped;
  const FrameRange range = run.range;
  const int32_t clipFrames = run.setup.options.frameCount;

  // A plan that decodes frames again has no window to fill: the renders
  // ask the decoders of their own for every frame.
  std::unique_ptr<FramesOnDemand> again;
  if (run.plan.decodesAgain)
    again = std::make_unique<FramesOnDemand>(decoder, run.plan.againDecoders, run.plan.keptFrames,
                                             clipFrames);
  FrameWindow window(run.plan, range.first, range.last, clipFrames, stop, again.get());
  PreparedQueue prepared(range.first, run.plan.waitingFrames);
  StageClock* clock = run.clock;
  if (clock) clock->Start();
  std::optional<FrameSupply> supply;
  if (!again)
    supply.emplace(decoder, window, std::min(clipFrames - 1, range.last + run.plan.ahead),
                   run.decodeToEnd, run.plan.conversionTokens, clock);
  auto sink = [&](int32_t f, hostkit::HostFrame& output, const hostkit::SharedFramePtr& input) {
    std::unique_ptr<PreparedFrame> frame =
        Timed(clock, Stage::kConvertOut, [&] { return encoder.Prepare(f, output, input); });
    if (!Waited(clock, Wait::kSessionForRoom, [&] { return prepared.Put(f, std::move(frame)); }))
      throw RunError("the writer stopped");
  };
  SessionSetup setup = run.setup;
  setup.clock = clock;
  // Sessions that decode their own frames all render from the start: no
  // decoder waiting for room says when more would help.
  const bool grows = run.growSessions && !again;
  ParallelRenderer renderer(
      setup, run.plan, window, sink, stop, [&] { prepared.Close(); }, grows ? kFirstSessions : 0);
  FitQueue(run.plan, renderer.allowed(), range, prepared);

  int32_t next = range.first;  // the next frame to write
  try {
    for (; next <= range.last; ++next) {
      bool waited = false;
      std::optional<std::unique_ptr<PreparedFrame>> frame =
          Waited(clock, Wait::kWriterForFrame, [&] { return prepared.Take(stop, &waited); });
      if (!frame) break;  // stopped, or a session failed: Join says why
      if (grows && waited) Grow(run.plan, window, renderer, prepared, range);
      Timed(clock, Stage::kWrite, [&] { encoder.Write(next, std::move(*frame)); });
      if (run.progress) run.progress(next - range.first + 1);
    }
  } catch (...) {
    // The encoder's failure comes first; the sessions stop because of it.
    window.Cancel();
    prepared.Close();
    throw;
  }
  if (next <= range.last) {
    // Wake every session and the decoder, wherever they wait.
    window.Cancel();
    prepared.Close();
  }
  renderer.Join();
  if (stop.load()) throw Interrupted();
  // Nothing may pass for a complete output that is not one.
  if (next <= range.last)
    throw RunError("internal: rendering stopped before frame " + std::to_string(next));
  if (supply) supply->Finish();
  if (clock) clock->Stop();
  return {window.peakFrames(), renderer.allowed()};
}

}  // namespace autocolor::engine
