// The demo: on its clip smoothing calms the flicker and scene detection
// changes the frames next to the cut (both measured on the module's own
// corrections), the report's charts carry round ticks and scale to their
// container, and the report, opened in a real headless browser, fits a
// phone-wide window without console errors.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <regex>
#include <sstream>

#include "commands.h"
#include "demo/demo_clip.h"
#include "demo/demo_report.h"
#include "engine/params/param_timeline.h"
#include "report/correction_trace.h"
#include "tool_runner.h"

namespace autocolor::cli {
namespace {

using testing::ReadFile;
using testing::ReadImageFile;
using testing::RunResult;
using testing::RunTool;
using testing::Shell;
using testing::TempDir;
using testing::WriteFile;

// --- The clip: what each feature does to it --------------------------------

// The demo's corrections of its clip, with and without scene detection,
// made once for the tests that read them.
struct DemoCorrections {
  DemoClipShape shape;
  CorrectionTrace sceneDetect;    // the demo's own: smoothing 1 s, scene detection
  CorrectionTrace noSceneDetect;  // smoothing 1 s alone
};

Options SmoothingApply(const std::string& input, const std::string& output, bool sceneDetect) {
  Options apply;
  apply.command = Command::kApply;
  apply.input = input;
  apply.output = output;
  apply.plugin = AUTOCOLOR_MODULE_PATH;
  apply.quiet = true;
  apply.paramTable = ReadParamTable(AUTOCOLOR_MODULE_PATH);
  const ParamOption& smoothing = apply.paramTable.Require(kSmoothingName);
  const ParamOption& sceneDetection = apply.paramTable.Require(kSceneDetectName);
  apply.params[smoothing.index] = ParseParamTimeline(smoothing, "1");
  apply.params[sceneDetection.index] = ParseParamTimeline(sceneDetection, sceneDetect ? "1" : "0");
  return apply;
}

const DemoCorrections& Corrections() {
  static const DemoCorrections corrections = [] {
    TempDir dir;
    DemoCorrections c;
    WriteDemoClip(dir / "clip.mkv", c.shape, false);
    c.sceneDetect = TraceCorrection(SmoothingApply(dir / "clip.mkv", dir / "a.mkv", true), {});
    c.noSceneDetect = TraceCorrection(SmoothingApply(dir / "clip.mkv", dir / "b.mkv", false), {});
    return c;
  }();
  return corrections;
}

double White(const std::vector<FramePoints>& points, int32_t f, int c) {
  const auto& p = points.at(size_t(f))[size_t(c)];
  EXPECT_TRUE(p) << "frame " << f << " channel " << c;
  return p ? p->white : 0;
}

// How much the white points jump about within frames [first, last): the
// mean size of their second differences, which a steady drift leaves at
// almost nothing and a flicker makes large.
double Jitter(const std::vector<FramePoints>& points, int32_t first, int32_t last) {
  double sum = 0;
  int n = 0;
  for (int32_t f = first + 2; f < last; ++f)
    for (int c = 0; c < 3; ++c, ++n)
      sum += std::abs(White(points, f, c) - 2 * White(points, f - 1, c) + White(points, f - 2, c));
  return sum / n;
}

TEST(DemoClip, SmoothingCalmsTheFlickerInBothShots) {
  const DemoCorrections& c = Corrections();
  const int32_t cut = c.shape.cutFrame, end = c.shape.frameCount;
  ASSERT_EQ(c.sceneDetect.applied.size(), size_t(end));
  for (const auto& [first, last] : {std::pair{0, cut}, std::pair{cut, end}}) {
    const double own = Jitter(c.sceneDetect.own, first, last);
    const double smoothed = Jitter(c.sceneDetect.applied, first, last);
    // The per-frame correction follows the flicker by several levels; the
    // smoothed one keeps well under half of that.
    EXPECT_GT(own, 3.0) << "frames " << first << ".." << last - 1;
    EXPECT_LT(smoothed, 0.5 * own) << "frames " << first << ".." << last - 1;
  }
}

TEST(DemoClip, SceneDetectionChangesTheFramesNextToTheCutOnly) {
  const DemoCorrections& c = Corrections();
  const int32_t cut = c.shape.cutFrame;
  const auto& on = c.sceneDetect.applied;
  const auto& off = c.noSceneDetect.applied;
  ASSERT_EQ(on.size(), off.size());
  auto difference = [&](int32_t f) {
    double most = 0;
    for (int ch = 0; ch < 3; ++ch) {
      most = std::max(most, std::abs(White(on, f, ch) - White(off, f, ch)));
      most = std::max(
          most, std::abs(on[size_t(f)][size_t(ch)]->black - off[size_t(f)][size_t(ch)]->black));
    }
    return most;
  };
  // Next to the cut the two corrections differ visibly ...
  double nearCut = 0;
  for (int32_t f = cut - 3; f < cut + 3; ++f) nearCut = std::max(nearCut, difference(f));
  EXPECT_GT(nearCut, 6.0);
  // ... and beyond the smoothing window's reach (half a second, 13 frames)
  // not at all: inside a shot nothing looks like a cut to scene detection.
  for (int32_t f = 0; f < int32_t(on.size()); ++f) {
    if (std::abs(f - cut) > 14) {
      EXPECT_EQ(difference(f), 0.0) << "frame " << f;
    }
  }

  // Without scene detection the last frames of shot one are pulled toward
  // shot two's later look; with it they keep closer to their own analysis.
  double keptApart = 0, bled = 0;
  for (int32_t f = cut - 8; f < cut; ++f)
    for (int ch = 0; ch < 3; ++ch) {
      const double own = White(c.sceneDetect.own, f, ch);
      keptApart += std::abs(White(on, f, ch) - own);
      bled += std::abs(White(off, f, ch) - own);
    }
  EXPECT_LT(keptApart, 0.8 * bled);
}

// --- The charts ------------------------------------------------------------

struct TicksCase {
  const char* name;
  double lo, hi;
  int most;
  std::vector<double> ticks;
};

void PrintTo(const TicksCase& t, std::ostream* os) {
  *os << t.name;
}

class RoundTicksTest : public ::testing::TestWithParam<TicksCase> {};

TEST_P(RoundTicksTest, CoverTheRangeInRoundSteps) {
  const TicksCase& t = GetParam();
  const std::vector<double> ticks = RoundTicks(t.lo, t.hi, t.most);
  ASSERT_EQ(ticks.size(), t.ticks.size());
  for (size_t i = 0; i < ticks.size(); ++i) EXPECT_DOUBLE_EQ(ticks[i], t.ticks[i]) << i;
}

INSTANTIATE_TEST_SUITE_P(Ranges, RoundTicksTest,
                         ::testing::Values(
                             // The demo's black points once had ticks at -20, -5, 10, 25 and 40.
                             TicksCase{"AroundZero", -12.3, 36.8, 6, {-20, 0, 20, 40}},
                             TicksCase{"Frames", 0, 99, 6, {0, 20, 40, 60, 80, 100}},
                             TicksCase{"Fifties", 81.5, 262.4, 6, {50, 100, 150, 200, 250, 300}},
                             TicksCase{"OnTicks", 40, 80, 6, {40, 50, 60, 70, 80}},
                             TicksCase{"Tenths", 0.12, 0.47, 6, {0.1, 0.2, 0.3, 0.4, 0.5}},
                             // A flat series still gets an axis, one level high.
                             TicksCase{"Flat", 5, 5, 6, {5, 5.2, 5.4, 5.6, 5.8, 6}},
                             // A range around 0 needs three ticks however few are asked for.
                             TicksCase{"TooFewAsked", -5, 5, 2, {-5, 0, 5}}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(PointsChart, LabelsRoundTicksAndScalesToItsContainer) {
  // White points from -12.3 to 36.8 over three frames.
  PointSeries series;
  for (double white : {-12.3, 10.0, 36.8}) {
    FramePoints p;
    for (auto& channel : p) channel = LinePoints{-20.0, white};
    series.own.push_back(p);
  }
  series.sceneDetect = series.noSceneDetect = series.own;
  ChartView view;
  view.last = 2;
  const std::string svg = PointsChartSvg(LinesOf(series), view);

  std::vector<std::string> labels;
  const std::regex label("text-anchor='end'>([^<]*)<");
  for (std::sregex_iterator i(svg.begin(), svg.end(), label), e; i != e; ++i)
    labels.push_back((*i)[1]);
  EXPECT_THAT(labels, ::testing::ElementsAre("-20", "0", "20", "40"));

  // A viewBox and no fixed size: the page sets the width, the height follows.
  const std::string open = svg.substr(0, svg.find('>'));
  EXPECT_THAT(open, ::testing::HasSubstr("viewBox='0 0 "));
  EXPECT_THAT(open, ::testing::Not(::testing::HasSubstr("width=")));
  EXPECT_THAT(open, ::testing::Not(::testing::HasSubstr("height=")));
}

// --- The report in a browser -------------------------------------------------

// Debian's Chromium, or empty where none is installed.
std::string FindChromium() {
  const char* path = std::getenv("PATH");
  std::istringstream dirs(path ? path : "");
  std::string dir;
  while (std::getline(dirs, dir, ':'))
    for (const char* name : {"chromium", "chromium-browser"}) {
      const std::string candidate = dir + "/" + name;
      if (!dir.empty() && access(candidate.c_str(), X_OK) == 0) return candidate;
    }
  return "";
}

// A headless run that stays off the network and keeps nothing between runs:
// a fresh profile each time.
std::string Chromium(const std::string& browser, const std::string& profile) {
  std::string command = "timeout 120 '" + browser +
                        "' --headless --disable-gpu --disable-quic --no-first-run"
                        " --disable-background-networking --disable-component-update"
                        " --disable-sync --user-data-dir='" +
                        profile + "'";
  // Chromium's sandbox refuses to start as root.
  if (geteuid() == 0) command += " --no-sandbox";
  return command;
}

// Holds the report in a frame 420 pixels wide, a phone's width (a headless
// window is never narrower than 500), and writes into #result how wide its
// page is laid out against the width it has, and how many of its images
// did not load.
constexpr const char* kPhoneFrame = R"(<!DOCTYPE html>
<html><head><meta charset='utf-8'><title>report at 420 pixels</title></head>
<body style='margin: 0'>
<iframe id='report' src='report.html' style='width: 420px; height: 800px; border: 0'></iframe>
<pre id='result'>not loaded</pre>
<script>
window.addEventListener('load', function () {
  var page = document.getElementById('report').contentDocument;
  var broken = Array.prototype.filter.call(page.images, function (image) {
    return !image.complete || image.naturalWidth === 0;
  }).length;
  document.getElementById('result').textContent =
      'laid out ' + page.documentElement.scrollWidth + ' of ' +
      page.documentElement.clientWidth + ', broken images ' + broken;
});
</script>
</body></html>
)";

TEST(DemoReportInBrowser, FitsAPhoneWidthWithoutConsoleErrors) {
  const std::string browser = FindChromium();
  if (browser.empty())
    GTEST_SKIP() << "no chromium on PATH: install Debian's chromium package to check the "
                    "demo report in a real browser";
  TempDir dir;
  const std::string demo = dir / "demo";
  const RunResult run = RunTool({"demo", "--plugin", AUTOCOLOR_MODULE_PATH, "-q", demo});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_FALSE(ReadFile(demo + "/corrected-no-scene-detect.mp4").empty());
  WriteFile(demo + "/phone.html", kPhoneFrame);

  // The layout at a phone's width: no sideways scrolling, every image there.
  // The frame page reads the report, which needs file access across pages.
  const std::string dom =
      Shell("{ " + Chromium(browser, dir / "profile-layout") +
            " --allow-file-access-from-files --enable-logging=stderr --v=0 --dump-dom 'file://" +
            demo + "/phone.html' 2>'" + dir / "console.txt" + "'; }");
  std::smatch m;
  ASSERT_TRUE(
      std::regex_search(dom, m, std::regex("laid out (\\d+) of (\\d+), broken images (\\d+)")))
      << dom;
  const int laidOut = std::stoi(m[1]), width = std::stoi(m[2]);
  EXPECT_GT(width, 380) << "the frame is narrower than asked";
  EXPECT_LE(laidOut, width) << "the report scrolls sideways at 420 pixels";
  EXPECT_EQ(m[3], "0") << "images that did not load";

  // Chromium logs every console message, errors in the SVG included, as
  // CONSOLE; the report has no script, so there must be none.
  std::istringstream log(ReadFile(dir / "console.txt"));
  for (std::string line; std::getline(log, line);)
    EXPECT_EQ(line.find(":CONSOLE"), std::string::npos) << line;

  // A screenshot at that width shows the charts drawn: the blue channel's
  // line colour, found nowhere in the stills, is there.
  const std::string shot = dir / "report-420.png";
  Shell("{ " + Chromium(browser, dir / "profile-shot") +
        " --hide-scrollbars --window-size=420,3200 --screenshot='" + shot + "' 'file://" + demo +
        "/report.html' 2>/dev/null; }");
  const hostkit::RgbaImage image = ReadImageFile(shot);
  EXPECT_EQ(image.width, 420);
  int blueLine = 0;
  for (int32_t y = 0; y < image.height; ++y)
    for (int32_t x = 0; x < image.width; ++x)
      blueLine += std::abs(image.Get(x, y, 0) - 31) + std::abs(image.Get(x, y, 1) - 119) +
                      std::abs(image.Get(x, y, 2) - 180) <
                  30;
  EXPECT_GT(blueLine, 100);
}

}  // namespace
}  // namespace autocolor::cli
