/*
 * Turns per-frame analyses, handed over in frame order, into the levels a render would apply. The
 * constructor widens the wanted range by the smoothing reach, Add moves each analysis into the
 * cache, and TakeReady works out the frames whose window is complete, then lets old analyses go.
 * Callers feed the frames of Needed() one by one and may call TakeReady after each. Two cursors
 * tie this together: added_, the index of the next frame expected, and nextReady_, the next frame
 * to give out.
 */
#include "engine/levels/clip_levels.h"

#include <algorithm>

#include "cache/sequence_cache.h"
#include "engine/errors.h"
#include "smoothing/neighbour_walk.h"
#include "smoothing/temporal_smoothing.h"

namespace autocolor::engine {
namespace {

ParamTimeline TimelineNamed(const ParamTable& table, const ParamTimelines& params,
                            const char* name) {
  return TimelineOf(table.Require(name), params);
}

// The render's record of the host's clock at `frame`, as a session at full
// resolution fills it.
InData ClockAt(hostkit::TimeBase clock, int32_t frameCount, int32_t frame) {
  // The zeroed record leaves every field not set below at 0. With a step of 1001, a clip of 100
  // frames has a total time of 100100.
  InData in = {};
  in.timeScale = clock.scale;
  in.timeStep = in.localTimeStep = clock.step;
  in.currentTime = hostkit::TimeOfFrame(frame, clock);
  in.totalTime = frameCount * clock.step;
  in.downsampleX = in.downsampleY = {1, 1};
  return in;
}

// The window a walk starts with and where it stopped: a side shorter than
// it started stopped at a cut, its farthest frame across it.
SmoothingWindow WindowOf(const autocolor::SmoothingWindow& start,
                         const autocolor::SmoothingWindow& walked) {
  SmoothingWindow w;
  w.first = walked.backCount > 0 ? walked.backStart : walked.current;
  w.last = walked.forwardCount > 0 ? walked.forwardEnd : walked.current;
  // A cut is named by the first frame after it, hence the + 1 on the back side alone. For frame 10
  // with three frames a side at the start, a walk stopping at 8 gives cut 9, and one stopping at
  // 12 gives cut 12.
  if (walked.backCount < start.backCount) w.cuts.push_back(walked.backStart + 1);
  if (walked.forwardCount < start.forwardCount) w.cuts.push_back(walked.forwardEnd);
  return w;
}

}  // namespace

ClipLevels::ClipLevels(const ParamTable& table, const ParamTimelines& params,
                       hostkit::TimeBase clock, int32_t frameCount, FrameRange range)
    : clock_(clock),
      frameCount_(frameCount),
      range_(range),
      black_(TimelineNamed(table, params, kBlackClipName)),
      white_(TimelineNamed(table, params, kWhiteClipName)),
      snap_(TimelineNamed(table, params, kSnapNeutralName)),
      smoothable_(table.Find(kSmoothingName) && table.Find(kSceneDetectName)),
      cache_(std::make_unique<SequenceCache>()) {
  if (smoothable_) {
    smoothing_ = TimelineNamed(table, params, kSmoothingName);
    sceneDetect_ = TimelineNamed(table, params, kSceneDetectName);
    // Without smoothing ahead_ stays 0, so needed_ equals the range and each frame is ready once
    // added.
    ahead_ = ReachOf(table, params, clock, false).ahead;
  }
  // Clamped to the clip: range 10 to 20 with a reach of 3 in 22 frames needs 7 to 21.
  needed_ = {std::max(range.first - ahead_, 0), std::min(range.last + ahead_, frameCount - 1)};
  added_ = needed_.first;
  nextReady_ = range.first;
}

// Defined here because the header only declares SequenceCache, and unique_ptr needs the complete
// type to delete it.
ClipLevels::~ClipLevels() = default;

AnalysisParams ClipLevels::ParamsAt(int32_t frame) const {
  return {black_.ValueAt(frame, clock_), white_.ValueAt(frame, clock_),
          snap_.ValueAt(frame, clock_) != 0.0};
}

void ClipLevels::Add(int32_t frame, FrameAnalysis analysis) {
  // TakeReady infers from added_ alone which frames are cached, so a gap or a repeat must be
  // refused here.
  if (frame != added_ || frame > needed_.last)
    throw RunError("frame " + std::to_string(frame) + " came out of turn for the levels");
  if (!analysis.histograms || !analysis.levels)
    throw RunError("frame " + std::to_string(frame) + " came without its analysis");
  width_ = analysis.width;
  height_ = analysis.height;
  auto entry = std::make_unique<FrameEntry>();
  entry->channelHistograms = std::move(analysis.histograms);
  entry->levels = std::move(analysis.levels);
  cache_->Insert(frame, std::move(entry));
  ++added_;
}

std::vector<AppliedLevels> ClipLevels::TakeReady() {
  std::vector<AppliedLevels> ready;
  // Near the clip's end a window reaches past the last frame, so the test on ahead_ would hold
  // those frames back for good. In a clip of 22 frames with a reach of 3, frame 19 would wait for
  // frame 22.
  const bool all = added_ > needed_.last;
  while (nextReady_ <= range_.last && (all || nextReady_ + ahead_ < added_)) {
    ready.push_back(LevelsOf(nextReady_));
    ++nextReady_;
    // Runs after LevelsOf, which still reads the older frames; nextReady_ - ahead_ is the earliest
    // frame the next window can reach.
    DropBefore(nextReady_ - ahead_);
  }
  return ready;
}

void ClipLevels::DropBefore(int32_t frame) {
  // The module's cache drops nothing on request: once it holds two windows,
  // what is still reached moves into a fresh one.
  if (cache_->size() <= 2 * (2 * size_t(ahead_) + 2)) return;
  auto kept = std::make_unique<SequenceCache>();
  for (const auto& [f, entry] : cache_->Entries()) {
    if (f < frame) continue;
    auto moved = std::make_unique<FrameEntry>();
    // Moves the blocks out of the old entries, which the swap below destroys. Entry pointers from
    // before this call are then invalid.
    moved->channelHistograms = std::move(entry->channelHistograms);
    moved->levels = std::move(entry->levels);
    kept->Insert(f, std::move(moved));
  }
  cache_ = std::move(kept);
}

// `frame` and its whole window must still be cached, as TakeReady ensures by its order of calls.
AppliedLevels ClipLevels::LevelsOf(int32_t frame) {
  FrameEntry* entry = cache_->Find(frame);
  AppliedLevels levels;
  levels.frame = frame;
  levels.own = RgbLevels(*entry->levels);
  levels.applied = levels.own;
  levels.window = {frame, frame, {}};
  const double seconds = smoothable_ ? smoothing_.ValueAt(frame, clock_) : 0.0;
  // Written as a negated comparison so that NaN also counts as no smoothing.
  if (!(seconds > 0.0)) return levels;

  // The module's smoother, as a render at full resolution runs it, on the
  // cache of the analyses: the input frame is there for its size alone.
  const InData in = ClockAt(clock_, frameCount_, frame);
  ParamDef input = {};
  input.u.layer.world.width = width_;
  input.u.layer.world.height = height_;
  ParamDef* params[] = {&input};
  CTemporalSmoothingAutoCCL smoother;
  smoother.Initialize(&in, params, seconds, sceneDetect_.ValueAt(frame, clock_) != 0.0 ? 1 : 0,
                      cache_.get());
  smoother.SetCurrentEntry(entry);
  // The smoothed levels go into a separate entry, apart from the cached analysis that later
  // windows read.
  FrameEntry result;
  result.levels = std::make_unique<LevelsBlock>();
  if (KxErr err = smoother.Smooth(&result))
    throw RunError("the module's smoothing of frame " + std::to_string(frame) +
                   " failed with result " + std::to_string(err));
  levels.smoothed = true;
  levels.applied = RgbLevels(*result.levels);
  // The starting window is computed afresh because the smoother gives back the walked one;
  // comparing the two shows where a cut stopped a side.
  levels.window = WindowOf(ComputeSmoothingWindow(in, seconds), smoother.Window());
  return levels;
}

}  // namespace autocolor::engine
