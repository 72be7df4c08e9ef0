#include "report/correction_report.h"

#include <algorithm>
#include <cmath>
#include <iomanip>
#include <sstream>

namespace autocolor::cli {
namespace {

const char* const kChannelColour[3] = {"#d62728", "#2ca02c", "#1f77b4"};
const char* const kChannelName[3] = {"red", "green", "blue"};

std::string StrokeAttributes(const LineStyle& style, const char* colour) {
  std::ostringstream s;
  s << "fill='none' stroke='" << colour << "' stroke-width='" << style.width << "'";
  if (!style.dashes.empty()) s << " stroke-dasharray='" << style.dashes << "'";
  if (style.opacity < 1) s << " stroke-opacity='" << style.opacity << "'";
  return s.str();
}

// Chart geometry, in SVG units: sized so that scaled to a phone's width
// (about 400 pixels) the text stays readable.
constexpr double kChartWidth = 520, kChartHeight = 240;
constexpr double kPlotLeft = 44, kPlotRight = 12, kPlotTop = 14, kPlotBottom = 38;
// Frames a line draws one by one; over more, every few frames give their
// lowest and highest point (the plot is about 460 units wide).
constexpr int32_t kChartFrames = 1000;

double PointOf(const LinePoints& p, bool white) {
  return white ? p.white : p.black;
}

// The points of a line drawn for channel `c`: (frame, value), a NaN value
// where the pen lifts.
std::vector<std::pair<double, double>> DrawnPoints(const std::vector<FramePoints>& points, size_t c,
                                                   const ChartView& view) {
  const int32_t first = std::max(view.first, 0);
  const int32_t last = std::min(view.last, int32_t(points.size()) - 1);
  const int32_t frames = last - first + 1, half = kChartFrames / 2;
  const int32_t bucket = frames <= kChartFrames ? 1 : (frames + half - 1) / half;
  std::vector<std::pair<double, double>> drawn;
  for (int32_t start = first; start <= last; start += bucket) {
    const int32_t end = std::min(start + bucket - 1, last);
    std::optional<std::pair<int32_t, double>> lo, hi;
    for (int32_t f = start; f <= end; ++f) {
      const auto& p = points[size_t(f)][c];
      if (!p) {
        if (bucket == 1) drawn.push_back({f, NAN});
        continue;
      }
      const double v = PointOf(*p, view.white);
      if (!lo || v < lo->second) lo = {{f, v}};
      if (!hi || v > hi->second) hi = {{f, v}};
    }
    if (!lo) continue;
    if (bucket == 1 || lo->first == hi->first) {
      drawn.push_back({lo->first, lo->second});
    } else {
      const auto& [a, b] = lo->first < hi->first ? std::pair{*lo, *hi} : std::pair{*hi, *lo};
      drawn.push_back({a.first, a.second});
      drawn.push_back({b.first, b.second});
    }
  }
  return drawn;
}

void WriteStills(std::ostream& s, const ReportPage& r) {
  if (r.stillFrames.empty()) return;
  s << "<figure><img src='" << Escape(r.stillsSource) << "' alt='frames before and after'>"
    << "<figcaption>Before (left) and after (right): frame"
    << (r.stillFrames.size() > 1 ? "s" : "");
  for (size_t i = 0; i < r.stillFrames.size(); ++i)
    s << (i ? (i + 1 == r.stillFrames.size() ? " and " : ", ") : " ") << r.stillFrames[i];
  s << (r.stillFrames.size() > 1 ? ", top to bottom." : ".") << "</figcaption></figure>\n";
}

// What the charts show and the key to their lines.
void WriteLegend(std::ostream& s, const ReportPage& r) {
  s << "<p>For each channel the correction maps input levels onto output levels. Its white "
       "point is the input level it maps to 255, its black point the one it maps to 0. The "
       "charts follow both over the frames:</p>\n<ul class='legend'>\n";
  auto item = [&](const LineStyle& style, const char* colour, const std::string& what) {
    s << "<li><svg viewBox='0 0 32 10' aria-hidden='true'><line x1='0' y1='5' x2='32' y2='5' "
      << StrokeAttributes(style, colour) << "/></svg>" << Escape(what) << "</li>\n";
  };
  const LineStyle& key = r.lines.back().style;
  for (size_t c = 0; c < 3; ++c) item(key, kChannelColour[c], kChannelName[c]);
  for (const PointsLine& line : r.lines) item(line.style, "#333", line.style.legend);
  s << "</ul>\n" << r.methodHtml;
}

std::string CutsCaption(const std::vector<int32_t>& cuts) {
  if (cuts.empty()) return "";
  std::ostringstream s;
  s << " The grey line"
    << (cuts.size() > 1 ? "s mark the scene cuts at frames " : " marks the scene cut at frame ");
  for (size_t i = 0; i < cuts.size(); ++i)
    s << (i ? (i + 1 == cuts.size() ? " and " : ", ") : "") << cuts[i];
  s << ".";
  return s.str();
}

void WriteCharts(std::ostream& s, const ReportPage& r) {
  ChartView whole;
  whole.first = r.first;
  whole.last = r.last;
  whole.cuts = r.cuts;
  s << "<figure>\n"
    << PointsChartSvg(r.lines, whole) << "<figcaption>White points." << CutsCaption(r.cuts)
    << "</figcaption></figure>\n";
  whole.white = false;
  s << "<figure>\n"
    << PointsChartSvg(r.lines, whole) << "<figcaption>Black points.</figcaption></figure>\n";
}

// The page's head.  Everything scales down to a phone's width: text wraps
// (the command line too), pictures and charts shrink to the column.
void WriteHead(std::ostream& s, const std::string& title) {
  s << "<!DOCTYPE html>\n<html lang='en'>\n<head>\n<meta charset='utf-8'>\n"
       "<meta name='viewport' content='width=device-width, initial-scale=1'>\n"
       "<title>"
    << Escape(title)
    << "</title>\n<style>\n"
       "body { font-family: sans-serif; max-width: 820px; margin: 1.5em auto; padding: 0 12px;"
       " color: #222; line-height: 1.4; }\n"
       "code, pre { background: #f3f3f3; padding: 2px 4px; }\n"
       "pre { padding: 8px; white-space: pre-wrap; overflow-wrap: anywhere; }\n"
       "p, li { overflow-wrap: anywhere; }\n"
       "figure { margin: 1.2em 0; } figcaption { color: #555; font-size: 90%; }\n"
       "img, video { max-width: 100%; height: auto; }\n"
       "figure svg { display: block; width: 100%; max-width: 640px; height: auto; }\n"
       "ul.legend { list-style: none; padding: 0; }\n"
       "ul.legend svg { width: 32px; height: 10px; margin-right: 6px; }\n"
       "</style>\n</head>\n<body>\n";
}

}  // namespace

std::optional<LinePoints> PointsOfLevels(const ChannelLevels& l) {
  if (l.outputWhite == l.outputBlack) return std::nullopt;
  const double slope = double(l.inputWhite - l.inputBlack) / double(l.outputWhite - l.outputBlack);
  return LinePoints{l.inputBlack + (0.0 - l.outputBlack) * slope,
                    l.inputBlack + (255.0 - l.outputBlack) * slope};
}

FramePoints PointsOfFrame(const FrameLevels& levels) {
  return {PointsOfLevels(levels[0]), PointsOfLevels(levels[1]), PointsOfLevels(levels[2])};
}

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

std::string Levels(double v) {
  std::ostringstream s;
  s << std::fixed << std::setprecision(1) << v;
  return s.str();
}

double MeanWhiteStep(const std::vector<FramePoints>& points, const std::vector<int32_t>& cuts) {
  double sum = 0;
  int n = 0;
  for (size_t f = 1; f < points.size(); ++f) {
    if (std::find(cuts.begin(), cuts.end(), int32_t(f)) != cuts.end()) continue;
    for (size_t c = 0; c < 3; ++c) {
      if (!points[f][c] || !points[f - 1][c]) continue;
      sum += std::abs(points[f][c]->white - points[f - 1][c]->white);
      ++n;
    }
  }
  return n ? sum / n : 0;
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

std::string PointsChartSvg(const ChartLines& lines, const ChartView& view) {
  const bool white = view.white;
  const int32_t first = std::max(view.first, 0), last = std::max(view.last, first + 1);
  ChartView shown = view;
  shown.first = first;
  // Every line's drawn points, per channel, and the range of their values.
  std::vector<std::array<std::vector<std::pair<double, double>>, 3>> drawn(lines.size());
  double lo = 1e9, hi = -1e9;
  for (size_t i = 0; i < lines.size(); ++i)
    for (size_t c = 0; c < 3; ++c) {
      if (!view.channels[c]) continue;
      drawn[i][c] = DrawnPoints(*lines[i].points, c, shown);
      for (const auto& [f, v] : drawn[i][c])
        if (!std::isnan(v)) lo = std::min(lo, v), hi = std::max(hi, v);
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
  for (const int32_t cut : view.cuts)
    if (cut > first && cut <= last)
      s << "<line x1='" << X(cut) << "' y1='" << top << "' x2='" << X(cut) << "' y2='" << bottom
        << "' stroke='#888'/>\n";
  if (view.cuts.size() == 1 && view.cuts[0] > first && view.cuts[0] <= last)
    s << "<text x='" << X(view.cuts[0]) + 4 << "' y='" << top + 14
      << "' font-size='12'>cut</text>\n";
  for (size_t c = 0; c < 3; ++c)
    for (size_t i = 0; i < lines.size(); ++i) {
      if (!view.channels[c]) continue;
      std::ostringstream path;
      bool pen = false;
      for (const auto& [f, v] : drawn[i][c]) {
        if (std::isnan(v)) {
          pen = false;
          continue;
        }
        path << (pen ? " L" : " M") << X(f) << "," << Y(v);
        pen = true;
      }
      s << "<path d='" << path.str() << "' " << StrokeAttributes(lines[i].style, kChannelColour[c])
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
  // A 16-bit sample s shows as the 8-bit level nearest s / 32768.
  auto shown = [](const hostkit::RgbaImage& image, int32_t x, int32_t y, int c) {
    const uint32_t s = image.Get(x, y, c);
    return uint16_t(image.bits == 16 ? (s * 255u + 16384u) / 32768u : s);
  };
  for (int32_t r = 0; r < rows; ++r)
    for (int32_t y = 0; y < h; ++y)
      for (int32_t x = 0; x < w; ++x)
        for (int c = 0; c < 4; ++c) {
          const int32_t sy = r * (h + kGapPixels) + y;
          sheet.Set(x, sy, c, shown(before[size_t(r)], x, y, c));
          sheet.Set(w + kGapPixels + x, sy, c, shown(after[size_t(r)], x, y, c));
        }
  return sheet;
}

std::string ReportHtml(const ReportPage& r) {
  std::ostringstream s;
  WriteHead(s, r.title);
  s << "<h1>" << Escape(r.title) << "</h1>\n" << r.introHtml;
  WriteStills(s, r);
  if (!r.lines.empty()) {
    s << "<h2>Black and white points over time</h2>\n";
    WriteLegend(s, r);
    WriteCharts(s, r);
  }
  s << r.findingsHtml << r.closingHtml << "</body>\n</html>\n";
  return s.str();
}

}  // namespace autocolor::cli
