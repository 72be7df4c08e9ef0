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

}  // namespace
}  // namespace autocolor::cli
