// The levels the module applies to every frame of a clip, worked out
// without a host: each frame's own analysis and, where "Temporal Smoothing"
// is above 0, the levels smoothed over its neighbours, with the frames the
// smoothing window took in and the scene cuts that ended it.
//
// The numbers come from the module's own code, not from a copy of its
// rule: every frame is analysed as the module analyses a frame it checks
// out (frame_levels.h), with the analysis parameters at that frame's own
// time, and the analyses go into the module's per-sequence cache, which is
// exactly what a render finds there however the clip was rendered (an
// entry always holds the frame's analysis at its own time).  The module's
// smoother then runs on that cache for each frame, with the render's clock
// and the parameters at the frame's time; every frame of its window is
// cached, so it never asks a host for a frame, and it returns the levels a
// render applies and the window as the walk left it.  A frame corrected
// with those levels (correction_table.h) is the module's render of it.
//
// Frames are handed over in order and their levels come out in order as
// soon as the frames after them that their window reaches are in; only the
// analyses of one window are held (4 KB of counts a frame).
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/engine.h"
#include "engine/levels/frame_levels.h"
#include "engine/params/param_timeline.h"

namespace autocolor {
class SequenceCache;
}

namespace autocolor::engine {

// The frames temporal smoothing took in for one frame.
struct SmoothingWindow {
  int32_t first = 0;          // the earliest frame of the window
  int32_t last = 0;           // the latest; both the frame itself without smoothing
  std::vector<int32_t> cuts;  // where a side stopped at a scene cut: the first frame
                              // after the cut (the side's farthest frame lies just
                              // across it and still counts, as the module has it)
};

// The levels of one frame of a clip.
struct AppliedLevels {
  int32_t frame = 0;       // its index in the clip
  FrameLevels own;         // its own analysis: the correction without smoothing
  FrameLevels applied;     // what the module applies: smoothed, or `own`
  bool smoothed = false;   // smoothing was above 0 at this frame
  SmoothingWindow window;  // the frames smoothing took in
};

class ClipLevels {
 public:
  // The levels of frames `range` of a clip of `frameCount` frames on
  // `clock`, with the parameters `params` (`table` names them).
  ClipLevels(const ParamTable& table, const ParamTimelines& params, hostkit::TimeBase clock,
             int32_t frameCount, FrameRange range);
  ~ClipLevels();
  ClipLevels(const ClipLevels&) = delete;
  ClipLevels& operator=(const ClipLevels&) = delete;

  // The frames whose analyses the levels of the range need: the range and,
  // with smoothing, the window around it within the clip.
  FrameRange Needed() const { return needed_; }
  // The analysis parameters at `frame`, the host's values there.
  AnalysisParams ParamsAt(int32_t frame) const;

  // Frame `frame`'s analysis (AnalyzeArgbFrame with ParamsAt(frame)), the
  // frames of Needed() one after another.  Throws RunError for a frame out
  // of turn.
  void Add(int32_t frame, FrameAnalysis analysis);
  // The frames of the range whose levels became known since the last call,
  // in order; after the last frame of Needed(), all the rest.  Throws
  // RunError when the module's smoothing fails.
  std::vector<AppliedLevels> TakeReady();

 private:
  AppliedLevels LevelsOf(int32_t frame);
  // Lets the analyses of frames before `frame` go.
  void DropBefore(int32_t frame);

  hostkit::TimeBase clock_;                // the clip's clock
  int32_t frameCount_;                     // frames in the clip
  FrameRange range_;                       // the frames whose levels are wanted
  FrameRange needed_;                      // the frames analysed for them
  int32_t ahead_ = 0;                      // the most frames a window reaches on a side
  ParamTimeline black_, white_, snap_;     // the analysis parameters
  ParamTimeline smoothing_, sceneDetect_;  // the smoothing parameters
  bool smoothable_ = false;                // the module has a smoothing parameter
  std::unique_ptr<SequenceCache> cache_;   // the module's cache of the analyses held
  int32_t width_ = 0, height_ = 0;         // the frames' size
  int32_t added_ = 0;                      // frames handed over so far
  int32_t nextReady_ = 0;                  // the next frame of the range to give
};

}  // namespace autocolor::engine
