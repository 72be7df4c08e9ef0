// The report of a correction, as one HTML page: frames before and after,
// and charts of each channel's black and white points over time, per frame
// and as applied, the scene cuts marked.  The demo writes it for its own
// clip; `apply --report` for any clip it corrects.
//
// A channel's correction maps input levels onto output levels, a straight
// line between its levels' input and output points (bent by a gamma when
// midtones are snapped, which leaves its ends where they are).  Its black
// point is the input level the line takes to 0 and its white point the one
// it takes to 255.  A frame's own analysis gives one pair of points, the
// correction without smoothing; the levels the module applies (with
// smoothing, blended over the frame's neighbours) give another; both come
// from the module's own arithmetic (engine/levels/clip_levels.h).  Charted
// over the frames, the flicker of the per-frame correction and the calm of
// the smoothed one show side by side.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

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

// The points of a channel's levels record; empty for a flat one.
std::optional<LinePoints> PointsOfLevels(const ChannelLevels& levels);
// The same for the three channels of a frame.
FramePoints PointsOfFrame(const FrameLevels& levels);

// How a line of the charts is drawn.
struct LineStyle {
  std::string legend;  // what the legend says it is
  double width = 1;    // stroke width
  std::string dashes;  // stroke-dasharray; empty for a solid line
  double opacity = 1;  // stroke opacity
};

// The points of one correction over the frames (indexed by frame; frames
// without points left empty), and how they are drawn.
struct PointsLine {
  const std::vector<FramePoints>* points = nullptr;
  LineStyle style;
};

// The lines of a chart in drawing order: a later line covers an earlier
// one where they agree.
using ChartLines = std::vector<PointsLine>;

// Round tick values for an axis from `lo` to `hi`: the multiples of one
// step of 1, 2 or 5 times a power of ten, from the last at or below `lo` to
// the first at or above `hi`, the smallest such step that needs at most
// `most` ticks (at least 2).
std::vector<double> RoundTicks(double lo, double hi, int most);

// What a chart shows.
struct ChartView {
  bool white = true;                               // the white points, else the black points
  std::array<bool, 3> channels{true, true, true};  // red, green, blue shown
  int32_t first = 0;                               // the frames shown
  int32_t last = 0;
  std::vector<int32_t> cuts;  // where cuts are marked: the first frame after each
};

// An SVG chart of `view` of `lines`; it scales to the width of its
// container.  Over more frames than the chart has room for, each line
// keeps the lowest and highest point of every few frames.
std::string PointsChartSvg(const ChartLines& lines, const ChartView& view);

// Images side by side, rows top to bottom: row i is before[i] | after[i].
// All of one size; 16-bit images are shown at 8 bits.
hostkit::RgbaImage SideBySide(const std::vector<hostkit::RgbaImage>& before,
                              const std::vector<hostkit::RgbaImage>& after);

// `text` with the characters HTML gives a meaning escaped.
std::string Escape(const std::string& text);
// A number of levels to one decimal.
std::string Levels(double v);

// The mean change of the white points from one frame to the next, over
// every channel, within each shot: the steps across `cuts` are left out.
double MeanWhiteStep(const std::vector<FramePoints>& points, const std::vector<int32_t>& cuts);

// What a report shows, top to bottom.
struct ReportPage {
  std::string title;                 // of the page and its heading
  std::string introHtml;             // what was corrected and how
  std::string stillsSource;          // the side-by-side picture: a file or a data: URL
  std::vector<int32_t> stillFrames;  // the frames it shows, top to bottom
  ChartLines lines;                  // the corrections charted
  int32_t first = 0, last = 0;       // the frames charted
  std::vector<int32_t> cuts;         // the cuts marked
  std::string methodHtml;            // how the lines were had
  std::string findingsHtml;          // what the charts show on this clip
  std::string closingHtml;           // what follows (the clips, ...)
};

// The HTML of a report.
std::string ReportHtml(const ReportPage& page);

}  // namespace autocolor::cli
