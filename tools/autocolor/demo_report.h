// The demo's report: what the correction did to every frame, as numbers,
// a chart and pictures.
//
// A channel's correction is a straight line from input levels to output
// levels (the demo leaves "Snap Neutral Midtones" off, so there is no
// gamma).  Its black point is the input level the line takes to 0 and its
// white point the input level it takes to 255.  Before smoothing they come
// from each frame's own analysis; after smoothing, from the corrected frame
// itself: every pixel is an (input, output) pair on the applied line, and a
// least-squares fit over the levels strictly between 0 and 255 recovers the
// line, whatever averaging led to it.  The chart plots both per channel over
// time, with the scene cut marked, so that the flicker of the per-frame
// correction and the calm of the smoothed one show side by side.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "frame_levels.h"
#include "hostkit/frames.h"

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

// An SVG chart of black and white points over the frames: dashed before
// smoothing, solid after, a marker at `cutFrame`.
std::string PointsChartSvg(const std::vector<FramePoints>& before,
                           const std::vector<FramePoints>& after, int32_t cutFrame);

// Images side by side, rows top to bottom: row i is before[i] | after[i].
// All 8-bit and of one size.
hostkit::RgbaImage SideBySide(const std::vector<hostkit::RgbaImage>& before,
                              const std::vector<hostkit::RgbaImage>& after);

// What the report shows.
struct ReportContent {
  std::string command;               // the apply command line the demo ran
  std::vector<int32_t> stillFrames;  // frames shown in the stills
  std::string stillsFile;            // the side-by-side picture, relative to the report
  std::string originalClip;          // relative paths of the clips
  std::string correctedClip;
  std::string chartSvg;    // PointsChartSvg
  int32_t frameCount = 0;  // frames in the clip
  double seconds = 0;      // its length
};

// The HTML of report.html.
std::string ReportHtml(const ReportContent& content);

}  // namespace autocolor::cli
