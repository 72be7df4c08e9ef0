// The demo's report: the report of a correction (report/correction_report.h)
// for the demo's clip, corrected twice with smoothing, with and without
// scene detection, so that it can show what each feature does: the
// flicker of the per-frame correction, the calm of the smoothed one, and
// what scene detection changes at the cut.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "report/correction_report.h"
#include "tool_layers.h"

namespace autocolor::cli {

// The three corrections the charts compare, one entry per frame each.
struct PointSeries {
  std::vector<FramePoints> own;            // each frame's own analysis, no smoothing
  std::vector<FramePoints> sceneDetect;    // applied: smoothing with scene detection
  std::vector<FramePoints> noSceneDetect;  // applied: smoothing without scene detection
};

// The charts' lines of `series`, in drawing order: where the two smoothed
// corrections agree the solid line covers the dotted one.
ChartLines LinesOf(const PointSeries& series);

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
