// The demo's report: what the correction did to every frame, as numbers,
// charts and pictures.
//
// A channel's correction is a straight line from input levels to output
// levels (the demo leaves "Snap Neutral Midtones" off, so there is no
// gamma).  Its black point is the input level the line takes to 0 and its
// white point the input level it takes to 255.  Without smoothing they come
// from each frame's own analysis; with smoothing, from the corrected frame
// itself: every pixel is an (input, output) pair on the applied line, and a
// least-squares fit over the levels strictly between 0 and 255 recovers the
// line, whatever averaging led to it.  The charts plot, per channel over
// time, the per-frame points and those applied with smoothing, with and
// without scene detection, the cut marked: the flicker of the per-frame
// correction, the calm of the smoothed one and what scene detection changes
// at the cut show side by side.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "command_line/cli_options.h"
#include "engine/levels/frame_levels.h"
#include "hostkit/frames.h"
#include "tool_layers.h"

namespace autocolor::cli {

// Black and white point of one channel's line.
struct LinePoints {
  double black = 0;  // input level mapped to 0
  double white = 0;  // input level mapped to 255
};

// Per channel (red, green, blue) of one frame; empty when unknown.
using FramePoints = std::array<std::optional<LinePoints>, 3>;

// The points of a channel's levels record.
std::optional<LinePoints> PointsOfLevels(const ChannelLevels& levels);

// The points of the line that took channel `c` (0 red, 1 green, 2 blue) of
// `input` to `output` (8-bit images of one size); empty when fewer than
// two input levels land strictly between 0 and 255.
std::optional<LinePoints> ReadBackPoints(const hostkit::RgbaImage& input,
                                         const hostkit::RgbaImage& output, int c);

// What one correction of a clip did to every frame.
struct CorrectionTrace {
  std::vector<FramePoints> own;      // each frame's own analysis: the correction without smoothing
  std::vector<FramePoints> applied;  // the correction applied, read back from the output
  // Input and output of the frames asked for, by frame index.
  std::map<int32_t, std::pair<hostkit::RgbaImage, hostkit::RgbaImage>> stills;
};

// Runs `apply` (an apply command on an 8-bit clip) and traces every frame;
// keeps the frames `stillFrames`.  Throws what RunApply throws.
CorrectionTrace TraceCorrection(const Options& apply, const std::vector<int32_t>& stillFrames);

// The three corrections the charts compare, one entry per frame each.
struct PointSeries {
  std::vector<FramePoints> own;            // each frame's own analysis, no smoothing
  std::vector<FramePoints> sceneDetect;    // applied: smoothing with scene detection
  std::vector<FramePoints> noSceneDetect;  // applied: smoothing without scene detection
};

// Round tick values for an axis from `lo` to `hi`: the multiples of one
// step of 1, 2 or 5 times a power of ten, from the last at or below `lo` to
// the first at or above `hi`, the smallest such step that needs at most
// `most` ticks (at least 2).
std::vector<double> RoundTicks(double lo, double hi, int most);

// What a chart shows of a PointSeries.
struct ChartView {
  bool white = true;                               // the white points, else the black points
  std::array<bool, 3> channels{true, true, true};  // red, green, blue shown
  int32_t first = 0;                               // the frames shown
  int32_t last = 0;
  int32_t cutFrame = 0;  // where the cut is marked
};

// An SVG chart of `view` of `series`; it scales to the width of its
// container.
std::string PointsChartSvg(const PointSeries& series, const ChartView& view);

// Images side by side, rows top to bottom: row i is before[i] | after[i].
// All 8-bit and of one size.
hostkit::RgbaImage SideBySide(const std::vector<hostkit::RgbaImage>& before,
                              const std::vector<hostkit::RgbaImage>& after);

// What the report shows.
struct ReportContent {
  std::string command;               // the apply command line the demo ran
  std::string clipDescription;       // what the clip shows (DescribeDemoClip)
  std::vector<int32_t> stillFrames;  // frames shown in the stills
  std::string stillsFile;            // the side-by-side picture, relative to the report
  std::string originalClip;          // relative paths of the clips
  std::string correctedClip;         // with scene detection
  std::string noSceneDetectClip;     // without
  PointSeries series;                // the points charted
  int32_t cutFrame = 0;              // first frame of the second shot
  double seconds = 0;                // the clip's length
};

// The HTML of report.html.
std::string ReportHtml(const ReportContent& content);

}  // namespace autocolor::cli
