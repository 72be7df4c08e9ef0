// The three blends of temporal smoothing.
//
// Smoothing folds levels blocks together with per-record weights taken from
// histogram distances (scene_detection.h): one step of a side's walk
// (BlendStep), one side toward the current frame (BlendTowardCurrent), and
// both sides with the current frame (BlendBothSides).  Each blend works on
// records 0..3 (master, red, green, blue), record k with weight w[k], and
// within a record on its first four values (input black and white, output
// black and white).  Every value is computed in double precision in exactly
// the order the formula is written, then 0.5 is added and the sum truncated
// toward zero into the signed 16-bit field: levels are never negative, so
// that rounds to nearest with halves up.  The fifth value, gammaX100, is
// never written: a gamma is carried, not averaged.  Records 4..7 are left
// alone.
//
// Every blend is a convex combination (its coefficients add up to 1 for
// weights in 0..1), so the result always lies between the inputs and fits
// the field.
#pragma once

#include <array>

#include "shared/records.h"

namespace autocolor {

// Weight of each of records 0..3 (master, red, green, blue), 0..1.
using LevelWeights = std::array<double, 4>;

// One step toward the current frame:
//   Y = Y * (1 - w) + X * w + 0.5
// for frame levels X into the accumulator Y.
void BlendStep(const LevelsBlock& x, LevelsBlock* y, const LevelWeights& w);

// One side with the current frame's levels L into the side accumulator S:
//   S = S * (1 - w) * 0.5 + L * (1 + w) * 0.5 + 0.5
void BlendTowardCurrent(const LevelsBlock& l, LevelsBlock* s, const LevelWeights& w);

// Both sides with the current frame's levels L, into the backward
// accumulator A, B being the forward accumulator:
//   A = A * (1 - wb) * 0.5 + (1 - wf) * B * 0.5 + (wf + wb) * L * 0.5 + 0.5
void BlendBothSides(const LevelsBlock& l, LevelsBlock* a, const LevelsBlock& b,
                    const LevelWeights& wb, const LevelWeights& wf);

}  // namespace autocolor
