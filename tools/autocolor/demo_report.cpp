#include "demo_report.h"

#include <algorithm>
#include <cmath>
#include <sstream>

#include "cli_errors.h"

namespace autocolor::cli {
namespace {

const char* const kChannelColour[3] = {"#d62728", "#2ca02c", "#1f77b4"};
const char* const kChannelName[3] = {"red", "green", "blue"};

// Chart geometry, in SVG units.
constexpr double kPanelWidth = 720, kPanelHeight = 220, kLeft = 48, kTop = 28, kGap = 56;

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
    else
      out += c;
  }
  return out;
}

// One panel: the black or the white points of three channels, two styles.
void Panel(std::ostringstream& s, const std::vector<FramePoints>& before,
           const std::vector<FramePoints>& after, bool white, double top, int32_t cutFrame) {
  double lo = 1e9, hi = -1e9;
  for (const auto* series : {&before, &after})
    for (const FramePoints& fp : *series)
      for (const auto& p : fp)
        if (p) {
          const double v = white ? p->white : p->black;
          lo = std::min(lo, v);
          hi = std::max(hi, v);
        }
  if (lo > hi) lo = 0, hi = 255;
  lo = std::floor(lo / 10.0) * 10.0 - 10.0;
  hi = std::ceil(hi / 10.0) * 10.0 + 10.0;
  const size_t frames = std::max(before.size(), size_t(2));
  auto X = [&](size_t f) { return kLeft + kPanelWidth * double(f) / double(frames - 1); };
  auto Y = [&](double v) { return top + kPanelHeight * (hi - v) / (hi - lo); };

  s << "<rect x='" << kLeft << "' y='" << top << "' width='" << kPanelWidth << "' height='"
    << kPanelHeight << "' fill='#fafafa' stroke='#999'/>\n";
  s << "<text x='" << kLeft << "' y='" << top - 8 << "' font-size='14'>"
    << (white ? "White point" : "Black point") << " (input level mapped to "
    << (white ? "255" : "0") << ")</text>\n";
  for (int k = 0; k <= 4; ++k) {
    const double v = lo + (hi - lo) * k / 4.0;
    s << "<text x='" << kLeft - 6 << "' y='" << Y(v) + 4 << "' font-size='11' text-anchor='end'>"
      << std::lround(v) << "</text>\n";
  }
  for (size_t f = 0; f < frames; f += 10)
    s << "<text x='" << X(f) << "' y='" << top + kPanelHeight + 14
      << "' font-size='11' text-anchor='middle'>" << f << "</text>\n";
  if (cutFrame > 0 && size_t(cutFrame) < frames)
    s << "<line x1='" << X(size_t(cutFrame)) << "' y1='" << top << "' x2='" << X(size_t(cutFrame))
      << "' y2='" << top + kPanelHeight << "' stroke='#555' stroke-dasharray='2,3'/><text x='"
      << X(size_t(cutFrame)) + 4 << "' y='" << top + 14 << "' font-size='11'>scene cut</text>\n";
  for (int c = 0; c < 3; ++c) {
    for (const auto* series : {&before, &after}) {
      std::ostringstream path;
      bool pen = false;
      for (size_t f = 0; f < series->size(); ++f) {
        const auto& p = (*series)[f][size_t(c)];
        if (!p) {
          pen = false;
          continue;
        }
        path << (pen ? " L" : " M") << X(f) << "," << Y(white ? p->white : p->black);
        pen = true;
      }
      s << "<path d='" << path.str() << "' fill='none' stroke='" << kChannelColour[c]
        << "' stroke-width='" << (series == &after ? 2 : 1.2) << "'"
        << (series == &before ? " stroke-dasharray='4,3' opacity='0.7'" : "") << "/>\n";
    }
  }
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

std::string PointsChartSvg(const std::vector<FramePoints>& before,
                           const std::vector<FramePoints>& after, int32_t cutFrame) {
  std::ostringstream s;
  const double height = kTop + 2 * kPanelHeight + kGap + 40;
  s << "<svg xmlns='http://www.w3.org/2000/svg' width='" << kLeft + kPanelWidth + 16 << "' height='"
    << height << "' font-family='sans-serif'>\n";
  Panel(s, before, after, false, kTop, cutFrame);
  Panel(s, before, after, true, kTop + kPanelHeight + kGap, cutFrame);
  double x = kLeft;
  const double y = height - 10;
  for (int c = 0; c < 3; ++c) {
    s << "<line x1='" << x << "' y1='" << y - 4 << "' x2='" << x + 24 << "' y2='" << y - 4
      << "' stroke='" << kChannelColour[c] << "' stroke-width='2'/><text x='" << x + 28 << "' y='"
      << y << "' font-size='12'>" << kChannelName[c] << "</text>\n";
    x += 80;
  }
  s << "<line x1='" << x << "' y1='" << y - 4 << "' x2='" << x + 24 << "' y2='" << y - 4
    << "' stroke='#333' stroke-dasharray='4,3'/><text x='" << x + 28 << "' y='" << y
    << "' font-size='12'>per frame, before smoothing</text>\n";
  x += 220;
  s << "<line x1='" << x << "' y1='" << y - 4 << "' x2='" << x + 24 << "' y2='" << y - 4
    << "' stroke='#333' stroke-width='2'/><text x='" << x + 28 << "' y='" << y
    << "' font-size='12'>applied, after smoothing</text>\n";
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
  s << "<!DOCTYPE html>\n<html lang='en'>\n<head>\n<meta charset='utf-8'>\n"
       "<title>Auto Color demo</title>\n<style>\n"
       "body { font-family: sans-serif; max-width: 820px; margin: 2em auto; color: #222; }\n"
       "code, pre { background: #f3f3f3; padding: 2px 4px; }\n"
       "pre { padding: 8px; overflow-x: auto; }\n"
       "figure { margin: 1.5em 0; } figcaption { color: #555; font-size: 90%; }\n"
       "img, video { max-width: 100%; }\n</style>\n</head>\n<body>\n"
       "<h1>Auto Color demo</h1>\n";
  s << "<p>A clip of " << r.frameCount << " frames (" << r.seconds
    << " s) drawn by the demo: moving picture content whose colour cast drifts from warm to "
       "cool while its brightness flickers, a hard scene cut, then a still image under a green "
       "cast. It was corrected with temporal smoothing over one second and scene detection:</p>\n"
    << "<pre>" << Escape(r.command) << "</pre>\n";
  s << "<figure><img src='" << Escape(r.stillsFile) << "' alt='frames before and after'>"
    << "<figcaption>Before (left) and after (right): frames";
  for (size_t i = 0; i < r.stillFrames.size(); ++i)
    s << (i ? (i + 1 == r.stillFrames.size() ? " and " : ", ") : " ") << r.stillFrames[i];
  s << ", top to bottom.</figcaption></figure>\n";
  s << "<h2>Black and white points over time</h2>\n"
       "<p>For each channel, the input level the correction maps to black and the one it maps "
       "to white. Dashed: each frame's own analysis, which follows every flicker. Solid: the "
       "correction actually applied, read back from the corrected frames, smoothed over the "
       "neighbouring frames and kept apart at the scene cut.</p>\n<figure>\n"
    << r.chartSvg << "</figure>\n";
  s << "<h2>Clips</h2>\n<p><a href='" << Escape(r.originalClip) << "'>" << Escape(r.originalClip)
    << "</a> (the drawn clip) and <a href='" << Escape(r.correctedClip) << "'>"
    << Escape(r.correctedClip) << "</a> (corrected).</p>\n<video controls src='"
    << Escape(r.correctedClip) << "'></video>\n</body>\n</html>\n";
  return s.str();
}

}  // namespace autocolor::cli
