#include "demo/demo_report.h"

#include <algorithm>
#include <cmath>
#include <iomanip>
#include <sstream>

#include "cli_errors.h"
#include "commands.h"

namespace autocolor::cli {
namespace {

const char* const kChannelColour[3] = {"#d62728", "#2ca02c", "#1f77b4"};
const char* const kChannelName[3] = {"red", "green", "blue"};

// How a series is drawn: the charts and their legend share it.
struct SeriesStyle {
  const char* legend;  // what the legend says it is
  double width;        // stroke width
  const char* dashes;  // stroke-dasharray; empty for a solid line
  double opacity;      // stroke opacity
};

const SeriesStyle kOwnStyle{"each frame's own analysis: the correction without smoothing", 1.0, "",
                            0.45};
const SeriesStyle kNoSceneDetectStyle{"applied with smoothing, without scene detection", 2.4,
                                      "1.5,2.5", 1.0};
const SeriesStyle kSceneDetectStyle{
    "applied with smoothing and scene detection: the demo's correction", 2.0, "", 1.0};

// The series in drawing order, so that where the two smoothed corrections
// agree the solid line covers the dotted one.
std::array<std::pair<const std::vector<FramePoints>*, const SeriesStyle*>, 3> Drawn(
    const PointSeries& s) {
  return {{{&s.own, &kOwnStyle},
           {&s.noSceneDetect, &kNoSceneDetectStyle},
           {&s.sceneDetect, &kSceneDetectStyle}}};
}

std::string StrokeAttributes(const SeriesStyle& style, const char* colour) {
  std::ostringstream s;
  s << "fill='none' stroke='" << colour << "' stroke-width='" << style.width << "'";
  if (*style.dashes) s << " stroke-dasharray='" << style.dashes << "'";
  if (style.opacity < 1) s << " stroke-opacity='" << style.opacity << "'";
  return s.str();
}

// Chart geometry, in SVG units: sized so that scaled to a phone's width
// (about 400 pixels) the text stays readable.
constexpr double kChartWidth = 520, kChartHeight = 240;
constexpr double kPlotLeft = 44, kPlotRight = 12, kPlotTop = 14, kPlotBottom = 38;
constexpr int32_t kCloseUp = 20;  // frames either side of the cut in its close-up

std::string Escape(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '&')
      out += "&amp;";
    else if (c == '<')
      out += "&lt;";
    else if (c == '>')
      out += "&gt;";
    else if (c == '"')
      out += "&quot;";
    else if (c == '\'')
      out += "&#39;";
    else
      out += c;
  }
  return out;
}

double PointOf(const LinePoints& p, bool white) {
  return white ? p.white : p.black;
}

// The mean change of the white points from one frame to the next, over
// every channel, within each shot: the step across the cut is left out.
double MeanWhiteStep(const std::vector<FramePoints>& points, int32_t cutFrame) {
  double sum = 0;
  int n = 0;
  for (size_t f = 1; f < points.size(); ++f) {
    if (int32_t(f) == cutFrame) continue;
    for (size_t c = 0; c < 3; ++c) {
      if (!points[f][c] || !points[f - 1][c]) continue;
      sum += std::abs(points[f][c]->white - points[f - 1][c]->white);
      ++n;
    }
  }
  return n ? sum / n : 0;
}

// Where two series of points differ most.
struct LargestDifference {
  double levels = 0;   // by how much
  size_t frame = 0;    // at which frame
  size_t channel = 0;  // in which channel
  bool white = true;   // in the white point, else the black point
};

LargestDifference Compare(const std::vector<FramePoints>& a, const std::vector<FramePoints>& b) {
  LargestDifference most;
  for (size_t f = 0; f < std::min(a.size(), b.size()); ++f)
    for (size_t c = 0; c < 3; ++c) {
      if (!a[f][c] || !b[f][c]) continue;
      for (bool white : {false, true}) {
        const double d = std::abs(PointOf(*a[f][c], white) - PointOf(*b[f][c], white));
        if (d > most.levels) most = {d, f, c, white};
      }
    }
  return most;
}

std::string Levels(double v) {
  std::ostringstream s;
  s << std::fixed << std::setprecision(1) << v;
  return s.str();
}

// The page's head.  Everything scales down to a phone's width: text wraps
// (the command line too), pictures and charts shrink to the column.
constexpr const char* kHead =
    "<!DOCTYPE html>\n<html lang='en'>\n<head>\n<meta charset='utf-8'>\n"
    "<meta name='viewport' content='width=device-width, initial-scale=1'>\n"
    "<title>Auto Color demo</title>\n<style>\n"
    "body { font-family: sans-serif; max-width: 820px; margin: 1.5em auto; padding: 0 12px;"
    " color: #222; line-height: 1.4; }\n"
    "code, pre { background: #f3f3f3; padding: 2px 4px; }\n"
    "pre { padding: 8px; white-space: pre-wrap; overflow-wrap: anywhere; }\n"
    "figure { margin: 1.2em 0; } figcaption { color: #555; font-size: 90%; }\n"
    "img, video { max-width: 100%; height: auto; }\n"
    "figure svg { display: block; width: 100%; max-width: 640px; height: auto; }\n"
    "ul.legend { list-style: none; padding: 0; }\n"
    "ul.legend svg { width: 32px; height: 10px; margin-right: 6px; }\n"
    "</style>\n</head>\n<body>\n";

void WriteStills(std::ostream& s, const ReportContent& r) {
  s << "<figure><img src='" << Escape(r.stillsFile) << "' alt='frames before and after'>"
    << "<figcaption>Before (left) and after (right): frames";
  for (size_t i = 0; i < r.stillFrames.size(); ++i)
    s << (i ? (i + 1 == r.stillFrames.size() ? " and " : ", ") : " ") << r.stillFrames[i];
  s << ", top to bottom.</figcaption></figure>\n";
}

// What the charts show, the key to their lines and how each line is had.
void WriteLegend(std::ostream& s, const PointSeries& series) {
  s << "<p>For each channel the correction is a straight line from input to output levels. "
       "Its white point is the input level it maps to 255, its black point the one it maps "
       "to 0. The charts follow both over the frames for three corrections:</p>\n"
       "<ul class='legend'>\n";
  auto item = [&](const SeriesStyle& style, const char* colour, const char* what) {
    s << "<li><svg viewBox='0 0 32 10' aria-hidden='true'><line x1='0' y1='5' x2='32' y2='5' "
      << StrokeAttributes(style, colour) << "/></svg>" << what << "</li>\n";
  };
  for (size_t c = 0; c < 3; ++c) item(kSceneDetectStyle, kChannelColour[c], kChannelName[c]);
  for (const auto& [points, style] : Drawn(series)) item(*style, "#333", style->legend);
  s << "</ul>\n"
       "<p>How the curves are obtained. The pale one is each frame's own analysis, the "
       "correction the frame gets without smoothing. The two curves after smoothing, with and "
       "without scene detection, are read back from the corrected frames themselves: every "
       "pixel pairs an input level with the output level the applied line gave it, and a "
       "least-squares fit through the levels not clipped at 0 or 255 recovers that line, "
       "whatever averaging over the neighbouring frames led to it.</p>\n";
}

void WriteCharts(std::ostream& s, const ReportContent& r) {
  ChartView whole;
  whole.last = int32_t(r.series.own.size()) - 1;
  whole.cutFrame = r.cutFrame;
  s << "<figure>\n"
    << PointsChartSvg(r.series, whole)
    << "<figcaption>White points. The grey line marks the scene cut at frame " << r.cutFrame
    << ".</figcaption></figure>\n";
  whole.white = false;
  s << "<figure>\n"
    << PointsChartSvg(r.series, whole) << "<figcaption>Black points.</figcaption></figure>\n";
}

// What each feature did to this clip, in numbers, and a close-up of the
// cut where scene detection made its largest difference.
void WriteFindings(std::ostream& s, const ReportContent& r) {
  const PointSeries& series = r.series;
  s << "<h3>What smoothing does</h3>\n<p>The per-frame correction follows every flicker: "
       "within a shot its white points move by "
    << Levels(MeanWhiteStep(series.own, r.cutFrame))
    << " levels on average from one frame to the next. Smoothed, they move by "
    << Levels(MeanWhiteStep(series.sceneDetect, r.cutFrame)) << ".</p>\n";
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
  ChartView closeUp;
  closeUp.white = most.white;
  closeUp.channels = {most.channel == 0, most.channel == 1, most.channel == 2};
  closeUp.first = std::max(r.cutFrame - kCloseUp, 0);
  closeUp.last = std::min(r.cutFrame + kCloseUp, int32_t(series.own.size()) - 1);
  closeUp.cutFrame = r.cutFrame;
  s << "<figure>\n"
    << PointsChartSvg(series, closeUp) << "<figcaption>The " << where << "s of frames "
    << closeUp.first << " to " << closeUp.last << ", around the cut.</figcaption></figure>\n";
}

}  // namespace

std::optional<LinePoints> PointsOfLevels(const ChannelLevels& l) {
  if (l.outputWhite == l.outputBlack) return std::nullopt;
  const double slope = double(l.inputWhite - l.inputBlack) / double(l.outputWhite - l.outputBlack);
  return LinePoints{l.inputBlack + (0.0 - l.outputBlack) * slope,
                    l.inputBlack + (255.0 - l.outputBlack) * slope};
}

std::optional<LinePoints> ReadBackPoints(const hostkit::RgbaImage& input,
                                         const hostkit::RgbaImage& output, int c) {
  // Each input level maps to one output level; take every level once, so
  // that large flat areas do not outweigh the rest of the line.
  std::array<int, 256> out;
  out.fill(-1);
  for (int32_t y = 0; y < input.height; ++y)
    for (int32_t x = 0; x < input.width; ++x) out[input.Get(x, y, c) & 0xff] = output.Get(x, y, c);
  double n = 0, sx = 0, sy = 0, sxx = 0, sxy = 0;
  for (int v = 0; v < 256; ++v) {
    if (out[size_t(v)] <= 0 || out[size_t(v)] >= 255) continue;
    n += 1;
    sx += v;
    sy += out[size_t(v)];
    sxx += double(v) * v;
    sxy += double(v) * out[size_t(v)];
  }
  const double d = n * sxx - sx * sx;
  if (n < 2 || d == 0) return std::nullopt;
  const double slope = (n * sxy - sx * sy) / d;
  if (slope <= 0) return std::nullopt;
  const double offset = (sy - slope * sx) / n;
  return LinePoints{(0.0 - offset) / slope, (255.0 - offset) / slope};
}

CorrectionTrace TraceCorrection(const Options& apply, const std::vector<int32_t>& stillFrames) {
  CorrectionTrace trace;
  const AnalysisParams params;  // the defaults: the demo leaves the clip values as they are
  RunApply(apply, [&](int32_t f, const hostkit::RgbaImage& in, const hostkit::RgbaImage& out) {
    const size_t at = size_t(f);
    if (trace.own.size() <= at) {
      trace.own.resize(at + 1);
      trace.applied.resize(at + 1);
    }
    const FrameLevels levels = AnalyzeImage(in, params);
    for (int c = 0; c < 3; ++c) {
      trace.own[at][size_t(c)] = PointsOfLevels(levels[size_t(c)]);
      trace.applied[at][size_t(c)] = ReadBackPoints(in, out, c);
    }
    if (std::find(stillFrames.begin(), stillFrames.end(), f) != stillFrames.end())
      trace.stills[f] = {in, out};
  });
  return trace;
}

std::vector<double> RoundTicks(double lo, double hi, int most) {
  if (!(hi > lo)) hi = lo + 1;  // a flat series still gets an axis
  // Three ticks at least: a range around 0 needs -step, 0 and step.
  most = std::max(most, 3);
  for (double power = std::pow(10.0, std::floor(std::log10((hi - lo) / (most - 1))));;
       power *= 10) {
    for (double multiple : {1.0, 2.0, 5.0}) {
      const double step = power * multiple;
      const double first = std::floor(lo / step), last = std::ceil(hi / step);
      if (last - first + 1 > most) continue;
      std::vector<double> ticks;
      // Multiples of the step computed one by one, so that they print round;
      // adding 0 turns -0 into 0.
      for (double k = first; k <= last; ++k) ticks.push_back(k * step + 0.0);
      return ticks;
    }
  }
}

std::string PointsChartSvg(const PointSeries& series, const ChartView& view) {
  const bool white = view.white;
  const int32_t first = std::max(view.first, 0), last = std::max(view.last, first + 1);
  auto shown = [&](size_t f, size_t c) {
    return view.channels[c] && int32_t(f) >= first && int32_t(f) <= last;
  };
  double lo = 1e9, hi = -1e9;
  for (const auto& [points, style] : Drawn(series))
    for (size_t f = 0; f < points->size(); ++f)
      for (size_t c = 0; c < 3; ++c)
        if (const auto& p = (*points)[f][c]; p && shown(f, c)) {
          lo = std::min(lo, PointOf(*p, white));
          hi = std::max(hi, PointOf(*p, white));
        }
  if (lo > hi) lo = 0, hi = 255;
  const std::vector<double> yTicks = RoundTicks(lo, hi, 6);
  const std::vector<double> xTicks = RoundTicks(first, last, 6);
  const double left = kPlotLeft, right = kChartWidth - kPlotRight;
  const double top = kPlotTop, bottom = kChartHeight - kPlotBottom;
  auto X = [&](double f) {
    return left + (right - left) * (f - xTicks.front()) / (xTicks.back() - xTicks.front());
  };
  auto Y = [&](double v) {
    return bottom - (bottom - top) * (v - yTicks.front()) / (yTicks.back() - yTicks.front());
  };

  std::ostringstream s;
  s << "<svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 " << kChartWidth << " " << kChartHeight
    << "' role='img' aria-label='" << (white ? "White" : "Black")
    << " points of red, green and blue over the frames' font-family='sans-serif' "
       "font-size='13'>\n";
  for (double v : yTicks)
    s << "<line x1='" << left << "' y1='" << Y(v) << "' x2='" << right << "' y2='" << Y(v)
      << "' stroke='#e4e4e4'/><text x='" << left - 6 << "' y='" << Y(v) + 4
      << "' text-anchor='end'>" << v << "</text>\n";
  for (double f : xTicks)
    s << "<line x1='" << X(f) << "' y1='" << bottom << "' x2='" << X(f) << "' y2='" << bottom + 4
      << "' stroke='#999'/><text x='" << X(f) << "' y='" << bottom + 18 << "' text-anchor='middle'>"
      << f << "</text>\n";
  s << "<text x='" << (left + right) / 2 << "' y='" << kChartHeight - 3
    << "' text-anchor='middle'>frame</text>\n";
  s << "<rect x='" << left << "' y='" << top << "' width='" << right - left << "' height='"
    << bottom - top << "' fill='none' stroke='#999'/>\n";
  if (const int32_t cut = view.cutFrame; cut > first && cut <= last)
    s << "<line x1='" << X(cut) << "' y1='" << top << "' x2='" << X(cut) << "' y2='" << bottom
      << "' stroke='#888'/><text x='" << X(cut) + 4 << "' y='" << top + 14
      << "' font-size='12'>cut</text>\n";
  for (size_t c = 0; c < 3; ++c)
    for (const auto& [points, style] : Drawn(series)) {
      std::ostringstream path;
      bool pen = false;
      for (size_t f = 0; f < points->size(); ++f) {
        const auto& p = (*points)[f][c];
        if (!p || !shown(f, c)) {
          pen = false;
          continue;
        }
        path << (pen ? " L" : " M") << X(double(f)) << "," << Y(PointOf(*p, white));
        pen = true;
      }
      s << "<path d='" << path.str() << "' " << StrokeAttributes(*style, kChannelColour[c])
        << "/>\n";
    }
  s << "</svg>\n";
  return s.str();
}

hostkit::RgbaImage SideBySide(const std::vector<hostkit::RgbaImage>& before,
                              const std::vector<hostkit::RgbaImage>& after) {
  const int32_t w = before.front().width, h = before.front().height;
  constexpr int32_t kGapPixels = 4;
  const int32_t rows = int32_t(before.size());
  hostkit::RgbaImage sheet =
      hostkit::RgbaImage::Make(2 * w + kGapPixels, rows * h + (rows - 1) * kGapPixels, 8);
  for (int32_t y = 0; y < sheet.height; ++y)
    for (int32_t x = 0; x < sheet.width; ++x)
      for (int c = 0; c < 4; ++c) sheet.Set(x, y, c, 255);
  for (int32_t r = 0; r < rows; ++r)
    for (int32_t y = 0; y < h; ++y)
      for (int32_t x = 0; x < w; ++x)
        for (int c = 0; c < 4; ++c) {
          const int32_t sy = r * (h + kGapPixels) + y;
          sheet.Set(x, sy, c, before[size_t(r)].Get(x, y, c));
          sheet.Set(w + kGapPixels + x, sy, c, after[size_t(r)].Get(x, y, c));
        }
  return sheet;
}

std::string ReportHtml(const ReportContent& r) {
  std::ostringstream s;
  s << kHead << "<h1>Auto Color demo</h1>\n";
  s << "<p>A clip of " << r.series.own.size() << " frames (" << r.seconds
    << " s) drawn by the demo. " << Escape(r.clipDescription)
    << " It was corrected with temporal smoothing over one second and scene detection:</p>\n"
    << "<pre>" << Escape(r.command) << "</pre>\n";
  WriteStills(s, r);
  s << "<h2>Black and white points over time</h2>\n";
  WriteLegend(s, r.series);
  WriteCharts(s, r);
  WriteFindings(s, r);
  s << "<h2>Clips</h2>\n<p><a href='" << Escape(r.originalClip) << "'>" << Escape(r.originalClip)
    << "</a> (the drawn clip), <a href='" << Escape(r.correctedClip) << "'>"
    << Escape(r.correctedClip) << "</a> (corrected, as above) and <a href='"
    << Escape(r.noSceneDetectClip) << "'>" << Escape(r.noSceneDetectClip)
    << "</a> (corrected without scene detection).</p>\n<video controls src='"
    << Escape(r.correctedClip) << "'></video>\n</body>\n</html>\n";
  return s.str();
}

}  // namespace autocolor::cli
