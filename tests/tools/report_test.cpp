// What the tool tells of a correction: analyze's levels over time, smoothed
// as the module smooths them (each frame corrected with them is the frame
// apply writes, keyed clip values at 29.97 fps included), and the report
// of apply --report; the report's charts.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <regex>
#include <sstream>

#include "command_line/param_values.h"
#include "commands.h"
#include "correction_tables.h"
#include "engine/levels/correction_table.h"
#include "engine/params/param_timeline.h"
#include "headless_browser.h"
#include "params/param_units.h"
#include "report/correction_report.h"
#include "tool_runner.h"

namespace autocolor::cli {
namespace {

using hostkit::RgbaImage;
using testing::Args;
using testing::ReadFile;
using testing::ReadImageFile;
using testing::RunResult;
using testing::RunTool;
using testing::TempDir;
using testing::WriteImageFile;

constexpr int32_t kFrames = 30, kCut = 15;
const hostkit::TimeBase kNtsc = {30000, 1001};
// Black Clip over 48 frames: at 29.97 fps the host's value at frames 7, 13,
// 17 and 29 truncates to a hundredth below the one key distances counted
// in frames give.
constexpr const char* kBlackKeys = "0:0.1,48:2.5";

// A frame of 100 x 100 pixels whose darkest hundred levels hold two pixels
// each: a black clip one hundredth of a percent deeper cuts one more level.
// The rest is a gradient that flickers from frame to frame, cast one way
// in the first shot and another from frame kCut.
RgbaImage HundredthsFrame(int32_t f) {
  RgbaImage image = RgbaImage::Make(100, 100, 8);
  const bool second = f >= kCut;
  const double gain[3] = {second ? 0.7 : 0.95, second ? 0.95 : 0.8, second ? 0.6 : 0.9};
  const double flicker = 1.0 + 0.03 * std::sin(1.7 * f);
  for (int32_t p = 0; p < 100 * 100; ++p)
    for (int c = 0; c < 3; ++c) {
      const double light = 100 + 155.0 * (p - 200) / (10000 - 200);
      const double v = p < 200 ? p / 2 : std::min(255.0, light * gain[c] * flicker);
      image.Set(p % 100, p / 100, c, uint16_t(std::lround(std::max(v, p < 200 ? 0.0 : 100.0))));
      image.Set(p % 100, p / 100, 3, 255);
    }
  return image;
}

std::vector<RgbaImage> WriteHundredthsClip(const TempDir& dir) {
  std::vector<RgbaImage> frames;
  for (int32_t f = 0; f < kFrames; ++f) {
    frames.push_back(HundredthsFrame(f));
    char name[32];
    std::snprintf(name, sizeof name, "in_%02d.png", f);
    WriteImageFile(dir / name, frames.back(), false);
  }
  return frames;
}

const ParamTable& TheTable() {
  static const ParamTable table = ReadParamTable(AUTOCOLOR_MODULE_PATH);
  return table;
}

// One line of analyze, read back.
struct LevelsLine {
  int32_t frame = 0;
  double time = 0;
  FrameLevels own, smoothed;
  int32_t first = 0, last = 0;  // the window
  std::vector<int32_t> cuts;
};

FrameLevels ChannelsOf(const std::string& text) {
  const std::regex channel(
      R"re("(?:red|green|blue)": \[(-?\d+), (-?\d+), (-?\d+), (-?\d+), (-?\d+)\])re");
  FrameLevels levels;
  size_t c = 0;
  for (auto it = std::sregex_iterator(text.begin(), text.end(), channel);
       it != std::sregex_iterator() && c < 3; ++it, ++c)
    levels[c] = {int16_t(std::stoi((*it)[1])), int16_t(std::stoi((*it)[2])),
                 int16_t(std::stoi((*it)[3])), int16_t(std::stoi((*it)[4])),
                 int16_t(std::stoi((*it)[5]))};
  EXPECT_EQ(c, 3u) << text;
  return levels;
}

std::vector<LevelsLine> ParseLines(const std::string& out) {
  const std::regex line(
      R"re(\{"frame": (\d+), "number": \d+, "time": ([0-9.]+), (.*), "smoothed": \{(.*), "window": \[(\d+), (\d+)\], "cuts": \[([0-9, ]*)\]\}\})re");
  std::vector<LevelsLine> lines;
  std::istringstream in(out);
  for (std::string text; std::getline(in, text);) {
    std::smatch m;
    if (!std::regex_match(text, m, line)) {
      ADD_FAILURE() << text;
      continue;
    }
    LevelsLine l;
    l.frame = std::stoi(m[1]);
    l.time = std::stod(m[2]);
    l.own = ChannelsOf(m[3]);
    l.smoothed = ChannelsOf(m[4]);
    l.first = std::stoi(m[5]);
    l.last = std::stoi(m[6]);
    std::istringstream cuts(m[7]);
    for (std::string cut; std::getline(cuts, cut, ',');) l.cuts.push_back(std::stoi(cut));
    lines.push_back(l);
  }
  return lines;
}

std::vector<std::string> SmoothedOptions() {
  return {"--fps",          "30000/1001",   "--smoothing", "0.3",
          "--scene-detect", "--black-clip", kBlackKeys};
}

// analyze with smoothing gives each frame the levels apply corrects it
// with, on a clip at 29.97 fps whose keyed black clip the host truncates
// to other hundredths than key distances in frames would; the window stops
// at the cut, and a part of the clip gets the lines it gets within it.
TEST(AnalyzeSmoothingTest, EachFrameCorrectedWithItsLevelsIsWhatApplyWrites) {
  TempDir dir;
  const std::vector<RgbaImage> frames = WriteHundredthsClip(dir);
  std::vector<std::string> args = {"analyze"};
  for (const std::string& o : SmoothedOptions()) args.push_back(o);
  args.push_back(dir / "in_%02d.png");
  const RunResult analyzed = RunTool(Args(args));
  ASSERT_EQ(analyzed.exitCode, 0) << analyzed.err;
  args[0] = "apply";
  args.push_back(dir / "out_%02d.png");
  const RunResult applied = RunTool(Args(args));
  ASSERT_EQ(applied.exitCode, 0) << applied.err;

  const std::vector<LevelsLine> lines = ParseLines(analyzed.out);
  ASSERT_EQ(lines.size(), size_t(kFrames));
  bool stoppedAtTheCut = false;
  for (const LevelsLine& l : lines) {
    char name[32];
    std::snprintf(name, sizeof name, "out_%02d.png", l.frame);
    const CorrectionTable table = CorrectionTableOf(l.smoothed, 8, 0.0);
    EXPECT_TRUE(autocolor_test::CorrectThrough(table, frames[size_t(l.frame)]) ==
                ReadImageFile(dir / name))
        << "frame " << l.frame;
    EXPECT_NEAR(l.time, l.frame * 1001.0 / 30000.0, 5e-7) << "frame " << l.frame;
    // The window takes in the frame across the cut at most.
    EXPECT_TRUE(l.frame < kCut ? l.last <= kCut : l.first >= kCut - 1) << "frame " << l.frame;
    stoppedAtTheCut = stoppedAtTheCut || l.cuts == std::vector<int32_t>{kCut};
  }
  EXPECT_TRUE(stoppedAtTheCut);

  // The clip shows the clock: some frame's own levels differ between the
  // host's value and the value key distances in frames give.
  const ParamTimeline black = ParseParamTimeline(TheTable().Require(kBlackClipName), kBlackKeys);
  bool clockShows = false;
  for (int32_t f = 0; f < kFrames; ++f) {
    const double inFrames = 0.1 + (2.5 - 0.1) * f / 48.0;
    if (ClipHundredths(inFrames) == ClipHundredths(black.ValueAt(f, kNtsc))) continue;
    clockShows =
        clockShows || AnalyzeImage(frames[size_t(f)], {inFrames, 0.1, false}) !=
                          AnalyzeImage(frames[size_t(f)], {black.ValueAt(f, kNtsc), 0.1, false});
    EXPECT_EQ(lines[size_t(f)].own,
              AnalyzeImage(frames[size_t(f)], {black.ValueAt(f, kNtsc), 0.1, false}));
  }
  EXPECT_TRUE(clockShows);

  args = {"analyze", "--frames", "10-20"};
  for (const std::string& o : SmoothedOptions()) args.push_back(o);
  args.push_back(dir / "in_%02d.png");
  const RunResult part = RunTool(Args(args));
  ASSERT_EQ(part.exitCode, 0) << part.err;
  std::istringstream all(analyzed.out);
  std::string expected, line;
  for (int32_t f = 0; std::getline(all, line); ++f)
    if (f >= 10 && f <= 20) expected += line + "\n";
  EXPECT_EQ(part.out, expected);
}

// --- apply --report ----------------------------------------------------------

std::string FromBase64(const std::string& text) {
  const std::string digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string bytes;
  uint32_t bits = 0;
  int count = 0;
  for (char c : text) {
    const size_t v = digits.find(c);
    if (v == std::string::npos) break;
    bits = bits << 6 | uint32_t(v);
    if ((count += 6) >= 8) bytes += char(bits >> (count -= 8) & 0xff);
  }
  return bytes;
}

// The picture of the stills inside a report.
RgbaImage StillsOf(const TempDir& dir, const std::string& html) {
  // Found by hand: std::regex recurses once a character over a picture.
  const std::string start = "src='data:image/png;base64,";
  const size_t at = html.find(start);
  EXPECT_NE(at, std::string::npos);
  const size_t from = at == std::string::npos ? 0 : at + start.size();
  testing::WriteFile(dir / "stills.png",
                     FromBase64(html.substr(from, html.find('\'', from) - from)));
  return ReadImageFile(dir / "stills.png");
}

size_t Count(const std::string& text, const std::string& piece) {
  size_t n = 0;
  for (size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) ++n;
  return n;
}

// A video with a cut at 29.97 fps, corrected with smoothing and scene
// detection: a report of its own clip with the stills inside, the two
// charts and the cut.
std::string ReportOfAVideo(const TempDir& dir) {
  WriteHundredthsClip(dir);
  testing::Shell("ffmpeg -v error -framerate 30000/1001 -i '" + dir / "in_%02d.png" +
                 "' -c:v ffv1 '" + dir / "clip.mkv" + "'");
  const RunResult r = RunTool(Args({"apply", "--smoothing", "0.3", "--scene-detect", "--report",
                                    dir / "report.html", dir / "clip.mkv", dir / "out.mkv"}));
  EXPECT_EQ(r.exitCode, 0) << r.err;
  return ReadFile(dir / "report.html");
}

TEST(ApplyReportTest, ReportsTheCorrectionOfAnyClip) {
  TempDir dir;
  const std::string html = ReportOfAVideo(dir);
  EXPECT_THAT(html, ::testing::HasSubstr("<title>Auto Color: clip.mkv</title>"));
  EXPECT_THAT(html, ::testing::HasSubstr("--smoothing 0.3 --scene-detect --report"));
  EXPECT_EQ(Count(html, "role='img'"), 2u) << "the white and the black points";
  EXPECT_THAT(html, ::testing::HasSubstr("frames 0, 14 and 29, top to bottom"));
  EXPECT_THAT(html, ::testing::HasSubstr("stopped at 1 cut"));
  EXPECT_THAT(html, ::testing::HasSubstr("frame 15 (0.50 s)"));
  EXPECT_THAT(html, ::testing::HasSubstr("What smoothing did"));
  // The stills: before on the left, the frame as read.
  const RgbaImage stills = StillsOf(dir, html);
  ASSERT_EQ(stills.width, 2 * 100 + 4);
  ASSERT_EQ(stills.height, 3 * 100 + 2 * 4);
  const RgbaImage first = HundredthsFrame(0);
  bool same = true;
  for (int32_t y = 0; y < 100; ++y)
    for (int32_t x = 0; x < 100; ++x)
      for (int c = 0; c < 3; ++c) same = same && stills.Get(x, y, c) == first.Get(x, y, c);
  EXPECT_TRUE(same);
}

TEST(ApplyReportTest, AStillAndACorrectionWithoutSmoothing) {
  TempDir dir;
  testing::WriteImageFile(dir / "in.png", testing::TestImage(700, 20, 16, false), false);
  const RunResult still =
      RunTool(Args({"apply", "--report", dir / "still.html", dir / "in.png", dir / "out.png"}));
  ASSERT_EQ(still.exitCode, 0) << still.err;
  const std::string one = ReadFile(dir / "still.html");
  EXPECT_EQ(Count(one, "role='img'"), 0u);
  EXPECT_THAT(one, ::testing::HasSubstr("Before (left) and after (right): frame 0."));
  EXPECT_THAT(one, ::testing::HasSubstr("Black and white points of the correction: red "));
  // A 16-bit still 700 wide is shown at 8 bits and half its width.
  EXPECT_EQ(StillsOf(dir, one).width, 2 * 350 + 4);

  WriteHundredthsClip(dir);
  const RunResult clip = RunTool(
      Args({"apply", "--report", dir / "clip.html", dir / "in_%02d.png", dir / "out_%02d.png"}));
  ASSERT_EQ(clip.exitCode, 0) << clip.err;
  const std::string perFrame = ReadFile(dir / "clip.html");
  EXPECT_EQ(Count(perFrame, "role='img'"), 2u);
  EXPECT_THAT(perFrame, ::testing::HasSubstr("Without smoothing every frame is corrected"));
  EXPECT_THAT(perFrame, ::testing::Not(::testing::HasSubstr("What smoothing did")));
}

// A report that would take the place of the clip read or written, or of a
// file already there, is refused before anything is written.
TEST(ApplyReportTest, RefusedBeforeAnythingIsWritten) {
  TempDir dir;
  testing::WriteImageFile(dir / "in.png", testing::TestImage(16, 8, 8, false), false);
  testing::WriteFile(dir / "kept.html", "mine");
  const struct {
    std::string report;
    int exitCode;
    const char* message;
  } cases[] = {{dir / "out.png", 2, "is the output"},
               {dir / "./in.png", 2, "is the input"},
               {dir / "kept.html", 1, "kept.html"}};
  for (const auto& c : cases) {
    const RunResult r =
        RunTool(Args({"apply", "--report", c.report, dir / "in.png", dir / "out.png"}));
    EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
    EXPECT_THAT(r.err, ::testing::HasSubstr(c.message));
    EXPECT_TRUE(ReadFile(dir / "out.png").empty()) << c.report;
  }
  EXPECT_EQ(ReadFile(dir / "kept.html"), "mine");
}

TEST(ApplyReportInBrowser, FitsAPhoneWidthWithoutConsoleErrors) {
  const std::string browser = testing::FindChromium();
  if (browser.empty())
    GTEST_SKIP() << "no chromium on PATH: install Debian's chromium package to check the "
                    "report in a real browser";
  TempDir dir;
  ReportOfAVideo(dir);
  testing::ExpectFitsAPhone(browser, dir.path(), "report.html", dir.path());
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
  std::vector<FramePoints> points;
  for (double white : {-12.3, 10.0, 36.8}) {
    FramePoints p;
    for (auto& channel : p) channel = LinePoints{-20.0, white};
    points.push_back(p);
  }
  ChartView view;
  view.last = 2;
  const std::string svg = PointsChartSvg({{&points, {"one", 1, "", 1}}}, view);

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

// A long clip's lines keep every few frames' lowest and highest point: the
// chart stays small and its flicker shows.
TEST(PointsChart, ALongClipKeepsItsExtremes) {
  std::vector<FramePoints> points;
  for (int32_t f = 0; f < 20000; ++f) {
    FramePoints p;
    const double white = f == 12345 ? 300.0 : f == 777 ? 100.0 : 200.0 + (f % 2);
    for (auto& channel : p) channel = LinePoints{0.0, white};
    points.push_back(p);
  }
  ChartView view;
  view.last = 19999;
  view.channels = {true, false, false};
  const std::string svg = PointsChartSvg({{&points, {"one", 1, "", 1}}}, view);
  const size_t drawn = size_t(std::count(svg.begin(), svg.end(), 'L')) + 1;
  EXPECT_LE(drawn, 1000u);
  EXPECT_GE(drawn, 900u);
  // The axis reaches both extremes.
  EXPECT_THAT(svg, ::testing::HasSubstr(">300<"));
  EXPECT_THAT(svg, ::testing::HasSubstr(">100<"));
}

}  // namespace
}  // namespace autocolor::cli
