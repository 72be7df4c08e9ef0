// Temporal smoothing: the frame arithmetic of the smoothing window and the
// base class of the smoother.
//
// Correcting every frame on its own makes a clip flicker: grain, a passing
// object or a small exposure change moves a frame's black and white points,
// and the correction jumps with them.  The smoother replaces a frame's own
// levels with levels blended over a window of neighbouring frames, about
// "Temporal Smoothing (seconds)" long and centred on the current frame.  It
// takes the neighbours' analyses from the per-sequence cache, or analyses
// them through the host when they are missing or stale.
//
// The window: N = timeScale * seconds / step + 0.5 frames, truncated (the
// smoothing length rounded to nearest), half = (N + 1) / 2 frames on each
// side, cut short by the start and the end of the layer.  A current frame
// that lies beyond the end keeps a backward side that ends at the last
// frame.  Scene cuts may narrow either side later, during the walk.
//
// Before each pass the smoother checks that the cache still belongs to the
// footage: it re-reads the nearest cached frame before the current one,
// within half the smoothing length, and clears the whole cache when that
// frame's red histogram is no longer the cached one (the footage was
// replaced or edited under the effect).
//
// The base class holds what one pass needs from the render call and does the
// steps that do not depend on what is smoothed; the one concrete smoother is
// CTemporalSmoothingAutoCCL (neighbour_walk.h).  The calling order is
// Initialize, ValidateCache, SetCurrentEntry (or AdoptCurrentEntry), Smooth,
// destruction: one pass per smoother, within one render call.
#pragma once

#include <cstdint>
#include <memory>

#include "cache/sequence_cache.h"
#include "kx_records.h"

namespace autocolor {

// The frames of one smoothing pass, as frame indices of the layer.
struct SmoothingWindow {
  int32_t current;       // the frame being rendered
  int32_t total;         // frames in the layer: duration / step
  int32_t backStart;     // farthest window frame before the current one
  int32_t forwardEnd;    // farthest window frame after the current one
  int32_t backCount;     // window frames before the current one; 0 or less: none
  int32_t forwardCount;  // window frames after the current one; 0 or less: none
};

// N, the smoothing length in frames: timeScale * seconds / step + 0.5,
// truncated toward zero (step 0 counts as 1).  A value that would not fit 32
// bits (an infinite or absurd duration) is first computed again from the
// duration clamped to the slider's valid range, and saturated if still too
// large.
int32_t SmoothingLength(const InData& in, double seconds);

// The window of a pass at InData's current time over a layer of InData's
// duration (see the essay above).
SmoothingWindow ComputeSmoothingWindow(const InData& in, double seconds);

// How many frames before the current one the cache check looks back:
// (timeScale * seconds / step, truncated, + 1) / 2, unsigned.  It truncates
// where the window rounds: 2.6 frames give a look-back of 1, a half of 2.
uint32_t LookBackFrames(const InData& in, double seconds);

// The base of the temporal smoothers.
class CTemporalSmoothingBase {
 public:
  CTemporalSmoothingBase() = default;
  // Destroys a current entry adopted and never handed to the cache.
  virtual ~CTemporalSmoothingBase();
  CTemporalSmoothingBase(const CTemporalSmoothingBase&) = delete;
  CTemporalSmoothingBase& operator=(const CTemporalSmoothingBase&) = delete;

  // Stores the render call's context: the host record, the parameter array
  // (element 0 the input frame), "Temporal Smoothing (seconds)" (above 0),
  // "Scene Detect" and the sequence's cache.  None of them is owned.
  virtual void Initialize(const InData* inData, ParamDef** params, double seconds,
                          int32_t sceneDetect, SequenceCache* cache);

  // The current frame's entry, already in the cache, holding the frame's own
  // histograms and unsmoothed levels.  Not owned.
  virtual void SetCurrentEntry(FrameEntry* entry);

  // The same for an entry created for this render and not yet in the cache:
  // the smoother owns it until Smooth hands it to the cache, and destroys it
  // (with its histograms and levels) if the pass ends before that.
  void AdoptCurrentEntry(std::unique_ptr<FrameEntry> entry);

  // The whole smoothing pass; on 0 records 0..3 of resultEntry's levels
  // block hold the smoothed levels.
  virtual KxErr Smooth(FrameEntry* resultEntry) = 0;

  // Clears the cache when the nearest cached frame before the current one
  // no longer shows what was analysed, or cannot be checked out (see
  // CheckNearestCachedFrame).  Returns 0: a failure of the check is never
  // reported, it only decides whether the cache stays.
  virtual KxErr ValidateCache();

  // Re-reads the nearest frame before the current one, within the
  // look-back, that has a cache entry and compares it with that entry
  // (FrameMatchesEntry).  *stillValid is 1 when no frame is examined or the
  // frame still matches, 0 when it does not or its check-out fails.
  // Returns the check-out's failure, the comparison's, else the check-in's
  // result.
  virtual KxErr CheckNearestCachedFrame(int32_t* stillValid);

  // The window as it stands: set by Smooth, narrowed by scene cuts.
  const SmoothingWindow& Window() const { return window; }

 protected:
  // Walks both sides of the window, collecting the neighbours' analyses.
  virtual KxErr CollectNeighbours() = 0;
  // Hand what the walks collected to the cache; the base has nothing to store.
  virtual KxErr StoreBackward() { return kKxErrNone; }
  virtual KxErr StoreForward() { return kKxErrNone; }
  // Frees what the walks collected and the cache did not take.
  virtual void ReleaseCollected() {}
  // Whether `frame` still gives the red histogram of `entry`: *matches 1 or
  // 0; left alone on a failure, which is returned.
  virtual KxErr FrameMatchesEntry(const World* frame, FrameEntry* entry, int32_t* matches) = 0;

  // Hands an adopted current entry to the cache under the current frame
  // index, unless an entry is stored there already.
  KxErr InsertAdoptedEntry();

  const InData* inData = nullptr;      // the render call's host record, not owned
  ParamDef** params = nullptr;         // the render call's parameters, not owned
  double seconds = 0.0;                // "Temporal Smoothing (seconds)"
  int32_t sceneDetect = 0;             // "Scene Detect"; nonzero is on
  FrameEntry* currentEntry = nullptr;  // the current frame's own analysis, not owned
  SequenceCache* cache = nullptr;      // the sequence's analyses, not owned
  SmoothingWindow window = {};         // the pass's frames; set by Smooth

 private:
  std::unique_ptr<FrameEntry> adoptedEntry;  // currentEntry while new and not in the cache
};

}  // namespace autocolor
