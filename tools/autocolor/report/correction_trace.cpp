#include "report/correction_trace.h"

#include <algorithm>
#include <memory>
#include <mutex>

#include "cli_errors.h"
#include "commands.h"
#include "engine/levels/clip_levels.h"

namespace autocolor::cli {
namespace {

// The frame `pixels` holds, which the sessions get in the order check-outs
// serve.
World ArgbWorld(const HostPixels& pixels) {
  for (int c = 0; c < 4; ++c)
    if (pixels.position[c] != hostkit::HostChannelIndex(hostkit::PixelOrder::kArgb, c))
      throw RunError("a converted frame is not in the order check-outs serve");
  World world = {};
  world.flags = pixels.bits == 16 ? kKxWorldFlagDeep : 0;
  world.data = pixels.data;
  world.rowBytes = int32_t(pixels.rowBytes);
  world.width = pixels.width;
  world.height = pixels.height;
  return world;
}

// The frames' analyses as the conversions finish them, several at once,
// handed to the levels in order on the writer's thread.
class LevelsTracer {
 public:
  LevelsTracer(const Options& apply, const ClipInfo& clip, FrameRange range, CorrectionTrace* trace)
      : levels_(apply.paramTable, apply.params, ClockOf(clip.rate), clip.frameCount, range),
        next_(levels_.Needed().first),
        trace_(*trace) {
    trace_.own.resize(size_t(range.last) + 1);
    trace_.applied.resize(size_t(range.last) + 1);
  }

  // Any thread.
  void Converted(int32_t frame, const HostPixels& pixels) {
    const FrameRange needed = levels_.Needed();
    if (frame < needed.first || frame > needed.last) return;
    FrameAnalysis analysis = AnalyzeArgbFrame(ArgbWorld(pixels), levels_.ParamsAt(frame));
    std::lock_guard<std::mutex> lock(mutex_);
    // A run that decodes frames again converts some more than once: the
    // levels took them already.
    if (frame >= next_) analysed_[frame] = std::move(analysis);
  }

  // The writer's thread: the analyses that follow on from those taken.
  void Take() {
    std::vector<std::pair<int32_t, FrameAnalysis>> taken;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      for (auto it = analysed_.begin(); it != analysed_.end() && it->first == next_;
           it = analysed_.erase(it), ++next_)
        taken.emplace_back(it->first, std::move(it->second));
    }
    for (auto& [frame, analysis] : taken) levels_.Add(frame, std::move(analysis));
    for (const AppliedLevels& l : levels_.TakeReady()) Record(l);
  }

  // After the run: every frame needed was converted.
  void Finish() {
    Take();
    if (next_ <= levels_.Needed().last)
      throw RunError("frame " + std::to_string(next_) + " was not decoded for the report");
  }

 private:
  void Record(const AppliedLevels& l) {
    trace_.own[size_t(l.frame)] = PointsOfFrame(l.own);
    trace_.applied[size_t(l.frame)] = PointsOfFrame(l.applied);
    trace_.smoothed = trace_.smoothed || l.smoothed;
    for (int32_t cut : l.window.cuts)
      if (std::find(trace_.cuts.begin(), trace_.cuts.end(), cut) == trace_.cuts.end())
        trace_.cuts.insert(std::upper_bound(trace_.cuts.begin(), trace_.cuts.end(), cut), cut);
  }

  ClipLevels levels_;                          // the module's arithmetic
  std::mutex mutex_;                           // guards analysed_ and next_
  std::map<int32_t, FrameAnalysis> analysed_;  // converted, not yet taken
  int32_t next_;                               // the next frame the levels take
  CorrectionTrace& trace_;                     // what is recorded
};

}  // namespace

CorrectionTrace TraceCorrection(const Options& apply, const StillChoice& chooseStills) {
  CorrectionTrace trace;
  std::unique_ptr<LevelsTracer> tracer;
  std::vector<int32_t> stills;
  ApplyWatch watch;
  watch.opened = [&](const ClipInfo& clip, FrameRange range) {
    trace.clip = clip;
    trace.range = range;
    tracer = std::make_unique<LevelsTracer>(apply, clip, range, &trace);
    if (chooseStills) stills = chooseStills(range);
  };
  watch.converted = [&](int32_t frame, const HostPixels& pixels) {
    tracer->Converted(frame, pixels);
  };
  watch.written = [&](int32_t) { tracer->Take(); };
  watch.keeps = [&](int32_t frame) {
    return std::find(stills.begin(), stills.end(), frame) != stills.end();
  };
  watch.rendered = [&](int32_t frame, const hostkit::RgbaImage& in, const hostkit::RgbaImage& out) {
    trace.stills[frame] = {in, out};
  };
  RunApply(apply, watch);
  tracer->Finish();
  return trace;
}

}  // namespace autocolor::cli
