// The demo: on its clip smoothing calms the flicker and scene detection
// changes the frames next to the cut (both measured on the module's own
// corrections), and the report, opened in a real headless browser, fits a
// phone-wide window without console errors.
#include <gtest/gtest.h>

#include <cmath>

#include "commands.h"
#include "demo/demo_clip.h"
#include "demo/demo_report.h"
#include "engine/params/param_timeline.h"
#include "headless_browser.h"
#include "report/correction_trace.h"
#include "tool_runner.h"

namespace autocolor::cli {
namespace {

using testing::ReadFile;
using testing::RunResult;
using testing::RunTool;
using testing::TempDir;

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

// --- The report in a browser -------------------------------------------------

TEST(DemoReportInBrowser, FitsAPhoneWidthWithoutConsoleErrors) {
  const std::string browser = testing::FindChromium();
  if (browser.empty())
    GTEST_SKIP() << "no chromium on PATH: install Debian's chromium package to check the "
                    "demo report in a real browser";
  TempDir dir;
  const std::string demo = dir / "demo";
  const RunResult run = RunTool({"demo", "--plugin", AUTOCOLOR_MODULE_PATH, "-q", demo});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_FALSE(ReadFile(demo + "/corrected-no-scene-detect.mp4").empty());
  testing::ExpectFitsAPhone(browser, demo, "report.html", dir.path());
}

}  // namespace
}  // namespace autocolor::cli
