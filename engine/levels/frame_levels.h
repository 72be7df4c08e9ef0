// The per-frame analysis of the module's analysis core, run on a host image
// without a host: what `analyze` prints and the demo charts, and what the
// module's smoothing reads of each frame (clip_levels.h).
//
// The image goes through the module's own steps (AnalyzeHostFrame): a frame
// store in the compositing host's order de-interleaves it into planes, and
// AnalyzeFrame turns the planes into a levels block.  The clip values are
// taken to hundredths of a percent by the module's own conversion (value *
// 100, truncated; NaN and values beyond the integer range as the render
// command takes them), so that a frame's levels here are the levels a render
// without smoothing applies.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "hostkit/frames.h"
#include "shared/records.h"

namespace autocolor::engine {

// Red, green and blue levels of one frame.
using FrameLevels = std::array<ChannelLevels, 3>;

// The analysis parameters of one frame, as the user gives them.
struct AnalysisParams {
  double blackClip = 0.1;    // "Black Clip", percent
  double whiteClip = 0.1;    // "White Clip", percent
  bool snapNeutral = false;  // "Snap Neutral Midtones"
};

// Records red, green and blue of a levels block.
FrameLevels RgbLevels(const LevelsBlock& block);

// What the module keeps of an analysed frame for smoothing: its per-level
// counts and its levels block.
struct FrameAnalysis {
  std::unique_ptr<HistogramSet> histograms;  // never null once analysed
  std::unique_ptr<LevelsBlock> levels;       // never null once analysed
  int32_t width = 0, height = 0;             // the frame's size
  FrameLevels Levels() const;                // red, green and blue of `levels`
};

// Analyses `frame`, a host frame in the order check-outs serve (alpha, red,
// green, blue), as the module analyses a frame it checks out.  Throws
// RunError when the frame store refuses the frame and std::bad_alloc when
// memory runs out.
FrameAnalysis AnalyzeArgbFrame(const World& frame, const AnalysisParams& params);

// The levels of `image` (host samples, 8 or 16 bits), as AnalyzeArgbFrame.
FrameLevels AnalyzeImage(const hostkit::RgbaImage& image, const AnalysisParams& params);

// "red": [inputBlack, inputWhite, outputBlack, outputWhite, gammaX100],
// "green": [...], "blue": [...]: the members of a JSON object.
std::string ChannelsJson(const FrameLevels& levels);

// {"frame": N, ChannelsJson} without a line break; with `number` (a
// sequence's frame), "number": M follows the frame index.
std::string LevelsJson(int32_t frame, const FrameLevels& levels,
                       std::optional<int64_t> number = std::nullopt);

}  // namespace autocolor::engine
