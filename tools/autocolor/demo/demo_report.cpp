/*
 * Builds the demo's report from the black and white points of three corrections of one clip: each
 * frame's own, and the smoothed ones with and without scene detection. ReportHtml fills a
 * ReportPage with the text, the chart lines and the links. Findings adds the measured part: it
 * compares the two smoothed series, names the point where they differ most and charts that point
 * around the cut. The same LinesOf serves the page's charts and the close-up, so a curve has one
 * style and label in both.
 */
#include "demo/demo_report.h"

#include <algorithm>
#include <cmath>
#include <sstream>

namespace autocolor::cli {
namespace {

// Indexed by the channel number of a frame's points, so the order must stay that of FramePoints.
const char* const kChannelName[3] = {"red", "green", "blue"};
constexpr int32_t kCloseUp = 20;  // frames either side of the cut in its close-up

double PointOf(const LinePoints& p, bool white) {
  return white ? p.white : p.black;
}

// Where two series of points differ most.
struct LargestDifference {
  double levels = 0;   // by how much
  size_t frame = 0;    // at which frame
  size_t channel = 0;  // in which channel
  bool white = true;   // in the white point, else the black point
};

// Searches the frames both series have, channel by channel, black point before white. Only a
// strictly larger difference replaces the one held, so the earliest of equal ones wins. When
// nothing differs, the defaults stand and the result reads as 0 levels in the red white point of
// frame 0.
LargestDifference Compare(const std::vector<FramePoints>& a, const std::vector<FramePoints>& b) {
  LargestDifference most;
  for (size_t f = 0; f < std::min(a.size(), b.size()); ++f)
    for (size_t c = 0; c < 3; ++c) {
      // A channel may have no points in a frame; it is compared only where both series have them,
      // since the dereferences below need both.
      if (!a[f][c] || !b[f][c]) continue;
      for (bool white : {false, true}) {
        const double d = std::abs(PointOf(*a[f][c], white) - PointOf(*b[f][c], white));
        if (d > most.levels) most = {d, f, c, white};
      }
    }
  return most;
}

constexpr const char* kMethod =
    "<p>How the curves are obtained. The pale one is each frame's own analysis, the "
    "correction the frame gets without smoothing. The two curves after smoothing, with and "
    "without scene detection, are the levels the module applied to each frame: its own "
    "smoothing, run on the analyses of the clip's frames, gives the very levels the corrected "
    "frames were made with.</p>\n";

// What each feature did to this clip, in numbers, and a close-up of the
// cut where scene detection made its largest difference.
std::string Findings(const ReportContent& r) {
  const PointSeries& series = r.series;
  std::ostringstream s;
  s << "<h3>What smoothing does</h3>\n<p>The per-frame correction follows every flicker: "
       "within a shot its white points move by "
    << Levels(MeanWhiteStep(series.own, {r.cutFrame}))
    << " levels on average from one frame to the next. Smoothed, they move by "
    << Levels(MeanWhiteStep(series.sceneDetect, {r.cutFrame})) << ".</p>\n";
  const LargestDifference most = Compare(series.sceneDetect, series.noSceneDetect);
  const std::string where =
      std::string(kChannelName[most.channel]) + (most.white ? " white" : " black") + " point";
  s << "<h3>What scene detection does</h3>\n<p>Scene detection ends the smoothing window at "
       "the cut, so that each shot is corrected from its own frames; only the first frame "
       "across the cut still counts, and the more the picture changed there, the less it "
       "counts. Without scene detection the window runs on through the cut, and the frames "
       "next to it take part of their correction from up to half the smoothing length into "
       "the other shot. On this clip the largest difference is "
    << Levels(most.levels) << " levels, in the " << where << " of frame " << most.frame
    << ".</p>\n";
  // The close-up shows just the channel and the point, black or white, that the sentence above
  // names.
  ChartView closeUp;
  closeUp.white = most.white;
  closeUp.channels = {most.channel == 0, most.channel == 1, most.channel == 2};
  // Both ends are held inside the clip: a cut at frame 60 of 100 gives frames 40 to 80, while a
  // cut at frame 10 would start at 0 rather than -10.
  closeUp.first = std::max(r.cutFrame - kCloseUp, 0);
  closeUp.last = std::min(r.cutFrame + kCloseUp, int32_t(series.own.size()) - 1);
  closeUp.cuts = {r.cutFrame};
  s << "<figure>\n"
    << PointsChartSvg(LinesOf(series), closeUp) << "<figcaption>The " << where << "s of frames "
    << closeUp.first << " to " << closeUp.last << ", around the cut.</figcaption></figure>\n";
  return s.str();
}

}  // namespace

// The result points into `s` instead of holding the series, so `s` must outlive every use of the
// lines.
ChartLines LinesOf(const PointSeries& s) {
  return {
      {&s.own, {"each frame's own analysis: the correction without smoothing", 1.0, "", 0.45}},
      {&s.noSceneDetect, {"applied with smoothing, without scene detection", 2.4, "1.5,2.5", 1.0}},
      {&s.sceneDetect,
       {"applied with smoothing and scene detection: the demo's correction", 2.0, "", 1.0}}};
}

// Fills the page and hands it to the overload that takes a ReportPage. The page's lines point into
// r.series, which is why `r` has to stay alive until that call returns.
std::string ReportHtml(const ReportContent& r) {
  ReportPage page;
  page.title = "Auto Color demo";
  std::ostringstream intro;
  // The description and the command are plain text placed inside markup, so they are escaped here,
  // as the clip names are in the closing links.
  intro << "<p>A clip of " << r.series.own.size() << " frames (" << r.seconds
        << " s) drawn by the demo. " << Escape(r.clipDescription)
        << " It was corrected with temporal smoothing over one second and scene detection:</p>\n"
        << "<pre>" << Escape(r.command) << "</pre>\n";
  page.introHtml = intro.str();
  page.stillsSource = r.stillsFile;
  page.stillFrames = r.stillFrames;
  page.lines = LinesOf(r.series);
  // Index of the last frame, not a count: 99 for a clip of 100 frames.
  page.last = int32_t(r.series.own.size()) - 1;
  page.cuts = {r.cutFrame};
  page.methodHtml = kMethod;
  page.findingsHtml = Findings(r);
  page.closingHtml = "<h2>Clips</h2>\n<p><a href='" + Escape(r.originalClip) + "'>" +
                     Escape(r.originalClip) + "</a> (the drawn clip), <a href='" +
                     Escape(r.correctedClip) + "'>" + Escape(r.correctedClip) +
                     "</a> (corrected, as above) and <a href='" + Escape(r.noSceneDetectClip) +
                     "'>" + Escape(r.noSceneDetectClip) +
                     "</a> (corrected without scene detection).</p>\n<video controls src='" +
                     Escape(r.correctedClip) + "'></video>\n";
  return ReportHtml(page);
}

}  // namespace autocolor::cli
