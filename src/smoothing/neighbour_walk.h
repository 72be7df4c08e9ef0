// The neighbour walk of Auto Color smoothing: the current frame's levels
// blended over the frames around it.
//
// For the frame being rendered the smoother walks outward one frame at a
// time on both sides, up to half the smoothing length each way (the window
// of temporal_smoothing.h).  Every frame it visits gives its histograms and
// levels: from the cache when the frame has a current entry, or from a new
// analysis of the frame checked out of the host, with the analysis
// parameters as they are at that frame's own time (a stale entry keeps its
// histograms and only has its levels computed again).  Each step measures
// the histogram distances to the frame visited before it (the current frame
// for the first step); a side ends at its first scene cut, the frame beyond
// the cut staying in as the side's farthest frame.
//
// Everything collected then goes into the cache, and each side is folded
// from its far end toward the current frame: each step blends the next
// nearer frame in with the distances of that step as weights, so a frame
// that barely differs from the one before it adds little and a frame after
// a large change takes over.  Last, both sides are merged with the current
// frame's own levels, weighted by how much the current frame differs from
// its immediate neighbours (level_blends.h).  Record 0 always has weight 1,
// so the master record comes out as the current frame's own; gammas are
// carried from the farthest frame of the backward side (or of the forward
// side when there is no backward side), never averaged.
//
// Ownership: a walk holds every histogram set and levels block that it
// analysed itself in an owner until a cache entry takes it; what is lent by
// a cache entry is only pointed at.  On any failure before the store, and on
// an exception anywhere, whatever no entry took is freed, and the cache is
// as it was before the walk.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "shared/records.h"
#include "smoothing/level_blends.h"
#include "smoothing/temporal_smoothing.h"

namespace autocolor {

// A histogram set or levels block that a walk collected for one frame.
template <typename T>
struct Collected {
  T* block = nullptr;        // what the walk uses for the frame
  std::unique_ptr<T> owned;  // the block itself while no cache entry holds it; null when lent
};

// Walk sides.
enum SmoothingSide : int32_t { kBackwardSide = 0, kForwardSide = 1 };

class CTemporalSmoothingAutoCCL : public CTemporalSmoothingBase {
 public:
  CTemporalSmoothingAutoCCL() = default;
  ~CTemporalSmoothingAutoCCL() override;

  // The whole pass: window, walks, store (the current entry, when adopted,
  // enters the cache after the window frames), folding and merging.
  // resultEntry must have a levels block; on 0 its records 0..3 hold the
  // smoothed levels and its records 4..7 are untouched.  Returns 512 for a
  // missing result entry, context or current entry, the host's answer when
  // the user cancels or a check-out or check-in fails, a frame store's
  // failure for a visited frame, and 512 when a histogram is missing for a
  // distance or a window frame has no entry when its side is folded.
  KxErr Smooth(FrameEntry* resultEntry) override;

  // Counts the red samples of `frame` and compares them with the red quarter of `entry`'s
  // histograms: *matches is 1 when the distance is exactly 0, else 0.
  // Returns 512, leaving *matches alone, when the entry or its histograms
  // are missing.
  KxErr FrameMatchesEntry(const World* frame, FrameEntry* entry, int32_t* matches) override;

 protected:
  // CollectSide for the backward side, then, if that succeeded, for the
  // forward side.
  KxErr CollectNeighbours() override;
  // Put the collected analyses of a side into the cache, the farthest frame
  // first: a new entry for a frame without one, fresh levels (and no longer
  // stale) for a stale entry, nothing for a current entry.
  KxErr StoreBackward() override;
  KxErr StoreForward() override;
  // Frees every collected block that no cache entry took.
  void ReleaseCollected() override;

  // Folds side `side` from its farthest frame toward the current frame into
  // records 0..3 of *acc (gammas from the farthest frame).  512 when a
  // window frame has no entry with levels.
  virtual KxErr AccumulateSide(LevelsBlock* acc, int32_t side);

  // The walk of one side, nearest frame first: per visited frame its
  // histograms and levels, and the red, green and blue distances to the
  // frame visited before it.  histograms starts with the current frame's.
  // Stops at the first scene cut, narrowing the window.  Returns 0, the
  // host's answer to the cancel poll, the analysis' failure, or 512 for a
  // missing histogram.
  virtual KxErr CollectSide(int32_t side, std::vector<Collected<HistogramSet>>& histograms,
                            std::vector<Collected<LevelsBlock>>& levels, std::vector<double>& dRed,
                            std::vector<double>& dGreen, std::vector<double>& dBlue);

  // Analyses the input at `time` with "Black Clip", "White Clip" and "Snap
  // Neutral Midtones" checked out at that time.  *hist: counts to reuse, or
  // null to have new ones counted; *lev must be null and receives the
  // levels.  On a failure nothing made here is kept.
  KxErr AnalyseFrameAt(int32_t time, std::unique_ptr<HistogramSet>* hist,
                       std::unique_ptr<LevelsBlock>* lev);

 private:
  // Weights of step i of a side's walk: 1 for record 0, then the red, green
  // and blue distances between visited frames i and i - 1 (i = 0: the
  // current frame and its neighbour).
  LevelWeights SideWeights(int32_t side, size_t i) const;
  // Frame index of the m-th frame visited by a side's walk.
  int64_t VisitedFrame(int32_t side, size_t m) const;
  // StoreBackward and StoreForward.
  KxErr StoreSide(int32_t side);

  std::vector<Collected<LevelsBlock>> backLevels;          // [m]: visited frame m's levels
  std::vector<double> backDistanceRed;                     // [m]: red distance, frame m to m - 1
  std::vector<double> backDistanceGreen;                   // [m]: the same for green
  std::vector<double> backDistanceBlue;                    // [m]: the same for blue
  std::vector<Collected<HistogramSet>> backHistograms;     // [0] current frame's, [m + 1] frame m's
  std::vector<Collected<LevelsBlock>> forwardLevels;       // the same for the forward walk
  std::vector<double> forwardDistanceRed;                  //   "
  std::vector<double> forwardDistanceGreen;                //   "
  std::vector<double> forwardDistanceBlue;                 //   "
  std::vector<Collected<HistogramSet>> forwardHistograms;  //   "
};

// Checks the input out at `time`, wraps it in an ARGB frame store of its
// depth, fills the frame fields of *settings (its clips and snap flag are
// the caller's) and runs AnalyzeFrame with `mode`, *hist and *lev, then
// checks the input back in.  Returns 512 for a missing argument, the
// check-out's failure, the frame store's (creation, Attach, Load), else the
// check-in's result.  On any failure a histogram set or levels block created
// here is released and the pointers are as they came in.  Throws
// std::bad_alloc when memory runs out, the input checked in.
KxErr AnalyseLayerAt(const InData* inData, int32_t time, AnalysisSettings* settings, int32_t mode,
                     std::unique_ptr<HistogramSet>* hist, std::unique_ptr<LevelsBlock>* lev);

}  // namespace autocolor
