// The analysis entry: from one frame to its levels block.
//
// A frame's correction is found in four steps, each in its own file: the
// black and white points of every channel from the histograms
// (clip_points.h), the dark and light colours from the pixels
// (extreme_colors.h), the levels that carry those colours onto black and
// white (levels.h) and, when "Snap Neutral Midtones" is on, the gammas that
// carry the most neutral midtone onto middle grey (neutral_midtones.h).
// This file runs them in order and writes the result as the red, green and
// blue records of a levels block; the master record and the four spare
// records stay the identity.
//
// A frame on which some channel spans fewer than four levels between its
// clip points (a flat channel, an empty frame, a depth other than 8 or 16
// bits) has no spread to correct and gets the identity block; that is not a
// failure.  The only failure is running out of memory, which leaves as
// std::bad_alloc.
#pragma once

#include <cstdint>
#include <memory>

#include "analysis/analysis_records.h"
#include "framestore/frame_store.h"
#include "kx_records.h"

namespace autocolor {

// The analysis mode every caller passes; there is no other.
constexpr int32_t kAutoColorAnalysisMode = 3;

// The levels lines and gammas of one analysis.
struct AutoLevels {
  LevelPairSet shadows;     // black end of each channel's line: master, red, green, blue
  LevelPairSet highlights;  // white end of each channel's line
  GammaSet gammas;          // gamma x 100 of each channel
};

// Analyses one frame.  mode is kAutoColorAnalysisMode.
//
// When *histograms is null a new HistogramSet is counted from the frame and
// handed over in *histograms; otherwise the caller's counts are used as they
// are (only the red, green and blue quarters are read).  When *levels is not
// null nothing more happens and the caller's block is left untouched;
// otherwise a new levels block is created, handed over in *levels and filled
// with the frame's levels.  Throws std::bad_alloc when memory runs out;
// whatever was handed over by then belongs to the caller.
void AnalyzeFrame(int32_t mode, const AnalysisSettings& settings,
                  std::unique_ptr<LevelsBlock>* levels, std::unique_ptr<HistogramSet>* histograms);

// AnalyzeFrame on a host frame: the frame goes into a frame store of its
// depth and `layout`, working in place, is loaded, and is described in the
// frame fields of *settings (its clips and snap flag are the caller's), as a
// render does before its analysis; then AnalyzeFrame runs with mode, *levels
// and *histograms.  Returns the frame store's failure (creation, Attach or
// Load), analysing nothing, else 0.  Throws std::bad_alloc when memory runs
// out.
KxErr AnalyzeHostFrame(int32_t mode, const World& frame, PixelLayout layout,
                       AnalysisSettings* settings, std::unique_ptr<LevelsBlock>* levels,
                       std::unique_ptr<HistogramSet>* histograms);

// The analysis proper, on the red, green and blue histograms of the frame
// (256 counts each) and its pixels: the levels lines and, with snapping on,
// the gammas.  The identity (lines (0, 0) to (255, 255), gammas 100) when
// the clip points of some channel lie fewer than four levels apart.
AutoLevels ComputeAutoLevels(const int32_t* red, const int32_t* green, const int32_t* blue,
                             const AnalysisSettings& settings);

}  // namespace autocolor
