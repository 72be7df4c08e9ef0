// Scene detection: how much one frame differs from another.
//
// Temporal smoothing must know, for every step of its walk through the
// neighbouring frames, how far the picture moved: a small move lets the
// neighbour's correction dominate, a large one hands the weight to the frame
// after it, and a very large one is a scene cut that ends the walk, so that
// the correction of one shot never bleeds into the next.  The measure is the
// histogram distance: per colour channel, the summed absolute difference of
// the two frames' level counts divided by the pixel count, capped at 1.
// Because every pixel that changes level is counted once where it left and
// once where it arrived, a distance of 1 means that at least half of the
// pixels changed level in that channel, and 0.5 that at least a quarter did.
//
// Frames checked out of the host for smoothing always come as alpha, red,
// green, blue (the host converts them, whatever its own order), so the
// histograms here read samples 1, 2 and 3 of every pixel and never alpha.
// They fill the red, green and blue quarters of a HistogramSet and leave the
// composite quarter at 0: smoothing compares, and the analysis reads, only
// the colour quarters.
#pragma once

#include <cstdint>

#include "kx_records.h"
#include "shared/records.h"

namespace autocolor {

// The four distances between two histogram sets, each 0..1 (a NaN only when
// a count set is itself broken); smoothing uses red, green and blue.
struct HistogramDistances {
  double composite;  // quarter 0
  double red;        // quarter 1
  double green;      // quarter 2
  double blue;       // quarter 3
};

// Counts the red, green and blue samples of an interleaved alpha, red,
// green, blue frame (8-bit, or 16-bit when bit 0 of its flags is set) into
// quarters 1..3 of `hist`; every counter is cleared first, so quarter 0
// stays 0.  Rows follow each other at the frame's row bytes (negative for a
// bottom-up frame).  A null frame, one without pixels or without rows or
// columns leaves all counters at 0.  Cannot fail.
void BuildLayerHistograms(const World* frame, HistogramSet* hist);

// BuildLayerHistograms for the red quarter alone, every other counter
// cleared: all that a cache check compares (FrameMatchesEntry), at a third
// of the counting.
void BuildLayerRedHistogram(const World* frame, HistogramSet* hist);

// Checks the input (parameter 0) out at the current time of `inData` and
// back in.  A smoothed render starts with it: a host that cannot lend the
// current frame fails the render before anything is analysed.  The frame
// lent is the input itself, so its histograms are not counted from it but
// in the analysis's own pass over the input (AnalyzeFrame), which reads the
// pixels once for them and the dark and light colours.  Returns the
// check-out's failure, else the check-in's result; 512 when `inData` is
// missing.
KxErr CheckCurrentFrameOut(const InData* inData);

// The distances between `a` and `b` over `pixels` pixels, into *out.
// Returns 512, leaving *out untouched, when a, b or out is null; else 0.
// A pixel count of 0 or less (a frame without pixels) gives 0 for identical
// quarters and 1 for differing ones, as the capped quotient would for any
// positive count too small to matter.
KxErr HistogramDistance(const HistogramSet* a, const HistogramSet* b, int32_t pixels,
                        HistogramDistances* out);

// Whether a step with these red, green and blue distances crosses a scene
// cut: with "Scene Detect" on (sceneDetect nonzero) when any of the three is
// 0.5 or more; whatever sceneDetect is when all three are 1 or more.  A NaN
// never makes a cut.
bool IsSceneCut(double red, double green, double blue, int32_t sceneDetect);

// Pixels of a frame, width times height, 0 for a frame without rows or
// columns and saturated at the largest int32 for one too large to count.
int32_t PixelCount(const World& frame);

}  // namespace autocolor
