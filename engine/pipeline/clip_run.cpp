#include "engine/pipeline/clip_run.h"

#include <algorithm>
#include <optional>
#include <string>

#include "engine/errors.h"
#include "engine/pipeline/frames_on_demand.h"
#include "engine/pipeline/in_order_queue.h"
#include "engine/render/frame_window.h"

namespace autocolor::engine {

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
  InOrderQueue<std::unique_ptr<PreparedFrame>> prepared(range.first, run.plan.waitingFrames);
  std::optional<FrameSupply> supply;
  if (!again)
    supply.emplace(decoder, window, std::min(clipFrames - 1, range.last + run.plan.ahead),
                   run.decodeToEnd, run.plan.conversionTokens);
  auto sink = [&](int32_t f, hostkit::HostFrame output, const hostkit::SharedFramePtr& input) {
    if (!prepared.Put(f, encoder.Prepare(f, std::move(output), input)))
      throw RunError("the writer stopped");
  };
  ParallelRenderer renderer(run.setup, run.plan, window, sink, stop, [&] { prepared.Close(); });

  int32_t next = range.first;  // the next frame to write
  try {
    for (; next <= range.last; ++next) {
      std::optional<std::unique_ptr<PreparedFrame>> frame = prepared.Take(stop);
      if (!frame) break;  // stopped, or a session failed: Join says why
      encoder.Write(next, std::move(*frame));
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
  return {window.peakFrames()};
}

}  // namespace autocolor::engine
