// autocolor apply: one effect instance over one clip, as a video application
// runs it.
//
// The clip's clock is its frame rate as a fraction (25/1, 30000/1001): one
// frame lasts `den` units of 1/`num` second, which is what the module sees
// as time step and time scale.  The six parameters go to the host as values
// or keys; the host works out their values at every frame and tells the
// module when a keyed analysis parameter changes (hostkit's EffectSession).
// Frames are rendered by several sessions at once (render_plan.h,
// parallel_render.h), fed by the decoder's pipeline (pipeline.h); the input
// of other frames, which temporal smoothing asks for, comes from the shared
// window of decoded frames, sized from the largest smoothing value of the
// run:
//
//   N = trunc(rate * seconds + 0.5) frames, half = (N + 1) / 2
//
// frames ahead of the current one, and behind it one frame (the nearest
// cached frame that the module checks for changed footage) or half + 1
// when the module may revisit them (RevisitsFramesBehind: cached analyses
// go stale, or the window reaches further back than it did).  The
// first render of a session finds nothing cached and analyses its whole
// window, so its frames start half + 1 frames before its first frame.
// Rendered frames are prepared for the output by the sessions too (pixel
// formats, or whole image files) and written in order on this thread.
#include <algorithm>
#include <climits>
#include <cmath>
#include <exception>

#include <thread>

#include "cli_errors.h"
#include "commands.h"
#include "hostkit/session.h"
#include "in_order_queue.h"
#include "notes.h"
#include "parallel_render.h"
#include "pipeline.h"
#include "pixel_convert.h"
#include "progress.h"
#include "render_plan.h"
#include "segment.h"

namespace autocolor::cli {
namespace {

// Frames of smoothing on each side for the largest smoothing value (none
// for a module without smoothing).
int32_t SmoothingHalf(const Options& options, FrameRate rate) {
  const double seconds = MaximumSmoothing(options.paramTable, options.params);
  const double frames = double(rate.num) * seconds / double(rate.den) + 0.5;
  return int32_t((int64_t(frames) + 1) / 2);
}

// The host's clock is 32-bit: the clip and every key must fit on it.
void CheckClock(const Options& options, const ClipInfo& clip) {
  const int64_t step = clip.rate.den;
  int64_t last = clip.frameCount;
  for (const auto& [index, t] : options.params) last = std::max<int64_t>(last, t.keys.back().frame);
  if (last * step > INT32_MAX)
    throw UsageError(clip.path + ": " + std::to_string(last) +
                     " frames do not fit the host's clock at this frame rate");
}

// "6144 MB"; a budget below a megabyte in its own unit, so that
// --memory 1 is not called 1 MB.
std::string SizeText(uint64_t bytes) {
  if (bytes >= (1u << 20)) return std::to_string((bytes + (1u << 20) - 1) >> 20) + " MB";
  if (bytes >= 1024) return std::to_string((bytes + 1023) >> 10) + " KB";
  return std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes");
}

// What the run's sessions need, from the options and the clip.
RenderNeeds NeedsOf(const Options& options, const ClipInfo& clip, FrameRange range) {
  RenderNeeds needs;
  needs.frames = range.last - range.first + 1;
  if (MaximumSmoothing(options.paramTable, options.params) > 0.0) {
    const int32_t half = SmoothingHalf(options, clip.rate);
    needs.ahead = half;
    needs.margin = LeadFrames(options, clip.rate);
    needs.behind = RevisitsFramesBehind(options.paramTable, options.params) ? half + 1 : 1;
  }
  needs.frameBytes = size_t(clip.width) * size_t(clip.height) * 4 * size_t(clip.hostBits / 8);
  needs.sessionsWanted = options.sessions > 0
                             ? options.sessions
                             : int(std::max(1u, std::thread::hardware_concurrency()));
  const uint64_t physical = PhysicalMemoryBytes();
  needs.budgetBytes = options.memoryBytes > 0 ? options.memoryBytes
                      : physical > 0          ? physical / 4
                                              : uint64_t(2) << 30;
  return needs;
}

void NotePlan(const RenderNeeds& needs, const RenderPlan& plan) {
  if (plan.overBudget)
    Note("one session holds about " + SizeText(plan.heldBytes) +
         " of frames for this smoothing, more than the memory budget of " +
         SizeText(needs.budgetBytes) + " (--memory)");
  else if (plan.fewerForMemory)
    Note("rendering with " + std::to_string(plan.sessions) + " sessions rather than " +
         std::to_string(std::min(needs.sessionsWanted, needs.frames)) +
         ", so that the frames held (about " + SizeText(plan.heldBytes) +
         ") fit the memory budget of " + SizeText(needs.budgetBytes) + " (--memory)");
}

// A rendered frame on its way to the writer.
struct Rendered {
  std::unique_ptr<PreparedFrame> prepared;                         // ready for the output
  hostkit::SharedFramePtr input;                                   // for the observer only
  hostkit::HostFrame output{0, 0, 8, hostkit::PixelOrder::kArgb};  // for the observer only
};

}  // namespace

int32_t LeadFrames(const Options& options, FrameRate rate) {
  if (MaximumSmoothing(options.paramTable, options.params) <= 0.0) return 0;
  return SmoothingHalf(options, rate) + 1;
}

ApplyReport RunApply(const Options& options, const FrameObserver& observer) {
  std::unique_ptr<hostkit::Module> module = LoadModule(ModulePath(options));
  std::unique_ptr<FrameReader> reader = OpenInput(options);
  const ClipInfo& clip = reader->info();
  const FrameRange range = ResolveRange(options, clip);
  CheckClock(options, clip);
  std::unique_ptr<FrameWriter> writer =
      CreateWriter(options.output, *reader, WriteOptionsFor(options, clip, range));

  const RenderNeeds needs = NeedsOf(options, clip, range);
  const RenderPlan plan = PlanRender(needs);
  NotePlan(needs, plan);

  SessionSetup setup;
  setup.module = module.get();
  setup.options.kind = options.host;
  setup.options.time = {clip.rate.num, int32_t(clip.rate.den)};
  setup.options.frameCount = clip.frameCount;
  setup.configure = [&](hostkit::EffectSession& s) { SetTimelines(s, options.params); };
  setup.clipName = clip.path;

  FrameWindow window(plan, range.first, range.last, clip.frameCount, StopRequested());
  InOrderQueue<Rendered> rendered(range.first, plan.waitingFrames);
  // The reader goes on to the end for the audio after the last frame; a
  // piece holds none.
  const bool toEnd = range.last == clip.frameCount - 1 && !options.segment;
  FrameSupply supply(*reader, window, std::min(clip.frameCount - 1, range.last + needs.ahead),
                     toEnd, plan.conversionTokens);
  auto sink = [&](int32_t f, hostkit::HostFrame output, const hostkit::SharedFramePtr& input) {
    Rendered r;
    r.prepared =
        writer->Prepare(f - range.first, HostPixels::Of(output), supply.TakeExtras(f).get());
    if (observer) {
      r.input = input;
      r.output = std::move(output);
    }
    if (!rendered.Put(f, std::move(r))) throw RunError("the writer stopped");
  };
  ParallelRenderer renderer(setup, plan, window, sink, StopRequested(), [&] { rendered.Close(); });

  Progress progress(range.last - range.first + 1, "autocolor", options.quiet);
  int32_t next = range.first;  // the next frame to write
  try {
    for (; next <= range.last; ++next) {
      std::optional<Rendered> r = rendered.Take(StopRequested());
      if (!r) break;  // Ctrl-C, or a session failed: Join says why
      if (observer) observer(next, r->input->full().ToRgba(), r->output.ToRgba());
      writer->WritePrepared(std::move(r->prepared), supply.TakeAudioThrough(next));
      progress.Update(next - range.first + 1);
    }
  } catch (...) {
    // The writer's failure comes first; the sessions stop because of it.
    window.Cancel();
    rendered.Close();
    throw;
  }
  if (next <= range.last) {
    // Wake every session and the decoder, wherever they wait.
    window.Cancel();
    rendered.Close();
  }
  renderer.Join();
  if (StopRequested().load()) throw Interrupted();
  // Nothing may pass for a complete output that is not one.
  if (next <= range.last)
    throw RunError("internal: rendering stopped before frame " + std::to_string(next));
  progress.Finish();
  writer->Finish(supply.Finish());
  return {reader->decodedFrames(), window.peakFrames(), plan.sessions, plan.windowFrames};
}

}  // namespace autocolor::cli
