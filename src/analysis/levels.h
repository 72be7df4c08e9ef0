// Levels from the dark and light colours.
//
// For each of red, green and blue this finds the straight levels line that
// carries the frame's dark colour D onto the shadow target and its light
// colour L onto the highlight target.  Mapping the channels separately is
// what neutralises a tinted dark or light colour.
//
// Three refinements shape the line.  First the targets are moved apart or
// together (StretchTargets) so that the clip points, rather than D and L,
// land on the targets' range: clip points outside D..L pull the outputs of D
// and L inward, clip points inside push them outward.  Then each line is
// described by the two points where it leaves the square of levels 0..255
// (FitLevelsToBox), and those are rounded.  Last, a line whose input span is
// shorter than a minimum is widened about its middle (EnforceMinimumSpan), so
// that no channel is stretched by more than the span allows.
//
// A channel whose line cannot be drawn (its dark and light colours are the
// same level, or all clip points coincide so the stretch has no scale) is
// treated as a flat channel: it keeps the full input range mapped onto the
// targets, which with the fixed targets is the identity.
#pragma once

#include <array>
#include <cstdint>

#include "analysis/analysis_records.h"
#include "analysis/clip_points.h"
#include "analysis/color_bins.h"
#include "analysis/extreme_colors.h"

namespace autocolor {

// The minimum input span of a channel's levels, which is also the smallest
// spread of clip points the analysis accepts.
constexpr int16_t kMinimumLevelSpan = 4;

// The levels of red, green and blue that carry the dark colour onto
// shadowTarget and the light colour onto highlightTarget.  Where a colour
// was not found, the smallest black point (dark) or the largest white point
// (light) stands in for it, in every channel, which leaves the colour
// balance alone.  Writes all four pairs of *shadows and *highlights; the
// master pairs become (0, 0) and (255, 255) and every level lies in 0..255.
void SolveLevels(const ExtremeColors& colors, const ClipPoints& clips, const Rgb& shadowTarget,
                 const Rgb& highlightTarget, int16_t minimumSpan, LevelPairSet* shadows,
                 LevelPairSet* highlights);

// The output levels for D and L (*shadowOut, *highlightOut, per channel) of
// the straight line that takes the lowest clip position onto shadowTarget
// and the highest onto highlightTarget, positions measured on a scale where
// D is 0 and L is 255.  Returns, per channel, whether that channel's outputs
// were computed; a channel whose scale is undefined (L equal to D) is left
// out of the positions, and when the positions that remain do not span a
// range no channel is computed.  Channels not computed keep the values of
// *shadowOut and *highlightOut.
std::array<bool, 3> StretchTargets(const Rgb& dark, const Rgb& light, const ClipPoints& clips,
                                   const Rgb& shadowTarget, const Rgb& highlightTarget,
                                   Rgb* shadowOut, Rgb* highlightOut);

// Redescribes the line through (*inLo, *outLo) and (*inHi, *outHi) by the
// points where it leaves the square 0..255 on both axes, in place.  A line
// steeper than a million to one becomes the full output range at its inputs,
// a flatter one the full input range at its outputs.  Two coinciding points
// describe no line and stay as they are.
void FitLevelsToBox(double* inLo, double* outLo, double* inHi, double* outHi);

// Widens the inputs of lo and hi to span levels about their middle (the odd
// level going below), moved back inside 0..255 if needed, keeping both
// outputs, and then redescribes the line by its exits from the square
// 0..255 as FitLevelsToBox does, rounded.  The line must have an input span
// after widening, which any span of 1 or more guarantees.
void EnforceMinimumSpan(LevelPair* lo, LevelPair* hi, int16_t span);

}  // namespace autocolor
