// What a run holds: no more than --memory for its frames, refused with
// what would fit where one session cannot stay within it, no more for a
// long clip than for a short one, and sessions by the CPUs the process may
// use.  Peaks are the runs' own, from their rusage.
#include <gtest/gtest.h>
#include <sched.h>

#include <algorithm>
#include <string>

#include "cli_errors.h"
#include "commands.h"
#include "engine/params/param_timeline.h"
#include "tool_runner.h"

namespace autocolor::cli {
namespace {

using testing::Args;
using testing::RunResult;
using testing::RunTool;
using testing::Shell;
using testing::TempDir;

// A clip of `frames` frames of `size` (WxH) made by ffmpeg, at 30 fps.
std::string MakeClip(const TempDir& dir, const std::string& name, const std::string& size,
                     int frames, const std::string& pixelFormat = "yuv420p") {
  const std::string path = dir / name;
  Shell("ffmpeg -v error -f lavfi -i testsrc2=s=" + size + ":r=30 -frames:v " +
        std::to_string(frames) + " -pix_fmt " + pixelFormat + " -c:v ffv1 -y '" + path + "'");
  return path;
}

// A 16-bit still of `size`.
std::string MakeStill(const TempDir& dir, const std::string& name, const std::string& size) {
  const std::string path = dir / name;
  Shell("ffmpeg -v error -f lavfi -i testsrc2=s=" + size + " -frames:v 1 -pix_fmt rgb48be -y '" +
        path + "'");
  return path;
}

// The run of a 16 x 16 clip: what the program takes with no frames to
// speak of, the floor above which --memory bounds a run.
RunResult TinyRun(const TempDir& dir) {
  const std::string tiny = MakeClip(dir, "tiny.mkv", "16x16", 2);
  return RunTool(Args({"apply", tiny, dir / "tiny-out.mkv"}));
}

// With one session over a long clip the process stays the size it has
// after a few thousand frames: nothing is kept frame by frame.
TEST(MemoryTest, PeakStaysFlatInClipLength) {
#ifdef __SANITIZE_ADDRESS__
  GTEST_SKIP() << "AddressSanitizer's quarantine holds freed blocks, so its peak follows what was "
                  "freed, not what is kept";
#endif
  TempDir dir;
  const std::string clip = MakeClip(dir, "long.mkv", "64x64", 19000);
  auto peak = [&](const std::string& frames) {
    const RunResult r = RunTool(Args({"apply", "--sessions", "1", "--smoothing", "2", "--frames",
                                      frames, clip, dir / "out.mkv", "-y"}));
    EXPECT_EQ(r.exitCode, 0) << r.err;
    return r.peakKilobytes;
  };
  const int64_t shorter = peak("0-6999");
  const int64_t longer = peak("0-18999");
  // 12000 frames more; a record of a few hundred bytes a frame would show.
  EXPECT_LT(longer - shorter, 30 << 10)
      << shorter << " KiB for 7000 frames, " << longer << " KiB for 19000";
}

// Runs that cannot stay within --memory are refused with one line that
// says what would fit, and speaks of smoothing only where it was asked for.
struct OverBudget {
  const char* name;
  std::vector<std::string> options;  // besides input and output
  bool still;                        // a still, else a video
  const char* says;                  // the refusal holds this
  bool smoothing;                    // it speaks of smoothing
};

class MemoryRefusalTest : public ::testing::TestWithParam<OverBudget> {};

TEST_P(MemoryRefusalTest, SaysWhatWouldFit) {
  const OverBudget& c = GetParam();
  TempDir dir;
  const std::string input =
      c.still ? MakeStill(dir, "in.png", "1024x1024") : MakeClip(dir, "in.mkv", "256x256", 40);
  std::vector<std::string> args = {"apply"};
  args.insert(args.end(), c.options.begin(), c.options.end());
  args.push_back(input);
  args.push_back(dir / (c.still ? "out.png" : "out.mkv"));
  const RunResult r = RunTool(Args(args));
  EXPECT_EQ(r.exitCode, kExitUsage) << r.err;
  EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("would fit"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("smoothing") != std::string::npos, c.smoothing) << r.err;
  EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
  EXPECT_EQ(dir.Names().size(), 1u) << "nothing is left beside the input";
}

INSTANTIATE_TEST_SUITE_P(
    Budgets, MemoryRefusalTest,
    ::testing::Values(
        OverBudget{"Still", {"--memory", "8M"}, true, "its 1024x1024 frame at 16 bits", false},
        OverBudget{"Smoothing",
                   {"--memory", "8M", "--smoothing", "2"},
                   false,
                   "frames at 8 bits with this smoothing holds about",
                   true},
        OverBudget{"NoRoomForOneFrame", {"--memory", "1M"}, false, "256x256 frames", false}),
    [](const ::testing::TestParamInfo<OverBudget>& info) { return std::string(info.param.name); });

// A run the budget admits holds no more than it for its frames, above what
// the program takes for a frame of 16 x 16.
TEST(MemoryTest, ARunStaysWithinItsBudget) {
#ifdef __SANITIZE_ADDRESS__
  GTEST_SKIP() << "AddressSanitizer's quarantine and shadow memory pass any frame budget";
#endif
  TempDir dir;
  const RunResult base = TinyRun(dir);
  ASSERT_EQ(base.exitCode, 0) << base.err;
  struct Case {
    std::string input;
    std::vector<std::string> options;
    std::string output;
  };
  const Case cases[] = {
      {MakeStill(dir, "still.png", "1024x1024"), {"--memory", "64M"}, "still-out.png"},
      {MakeClip(dir, "deep.mkv", "512x512", 45, "yuv420p10le"),
       {"--memory", "120M", "--smoothing", "1"},
       "deep-out.mkv"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"apply"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    args.push_back(c.input);
    args.push_back(dir / c.output);
    const RunResult r = RunTool(Args(args));
    ASSERT_EQ(r.exitCode, 0) << c.output << ": " << r.err;
    const int64_t budgetKb = int64_t(std::stoi(c.options[1])) << 10;
    EXPECT_LE(r.peakKilobytes - base.peakKilobytes, budgetKb)
        << c.output << ": " << r.peakKilobytes << " KiB against " << base.peakKilobytes
        << " KiB for a tiny clip";
  }
}

// A decoder's frame threads each hold a picture: an animation on a large
// canvas opened with as many as FFmpeg would choose held more than a small
// budget before the run was even planned.  Counting and rendering decoders
// take only the threads the budget has room for.
TEST(MemoryTest, ADecodersThreadsStayWithinTheBudget) {
#ifdef __SANITIZE_ADDRESS__
  GTEST_SKIP() << "AddressSanitizer's quarantine and shadow memory pass any frame budget";
#endif
  TempDir dir;
  const RunResult base = TinyRun(dir);
  ASSERT_EQ(base.exitCode, 0) << base.err;
  const std::string canvas = dir / "canvas.apng";
  Shell(
      "ffmpeg -v error -f lavfi -i testsrc2=s=8x8:r=10 -frames:v 24 "
      "-vf pad=2048:2048:0:0:black@0,format=rgba -plays 0 -f apng -y '" +
      canvas + "'");
  // 18 pictures of 16 MB with FFmpeg's own choice of threads on this
  // machine's cores; the run is refused or rendered, within 128 MB either way.
  const RunResult r = RunTool(Args({"apply", "--memory", "128M", canvas, dir / "out.mp4"}));
  EXPECT_LE(r.peakKilobytes - base.peakKilobytes, 128 << 10)
      << r.peakKilobytes << " KiB against " << base.peakKilobytes
      << " KiB for a tiny clip: " << r.err;
}

// A run whose window does not fit the budget decodes frames again as the
// renders ask for them rather than be refused: the bytes of a run that
// holds its window, for an intra-only clip and a long-GOP one with B-frames
// and audio, mid-clip, over a cut and keyed analysis parameters (frames
// analysed again behind the one rendered), within the budget.
TEST(MemoryTest, AWindowOverTheBudgetIsDecodedAgainWithTheSameBytes) {
  TempDir dir;
  const RunResult base = TinyRun(dir);
  ASSERT_EQ(base.exitCode, 0) << base.err;
  const std::string shots =
      "-f lavfi -i \"testsrc2=size=256x192:rate=25:duration=2.4,eq=brightness='0.08*sin(n*1.7)'\" "
      "-f lavfi -i \"mandelbrot=size=256x192:rate=25,trim=duration=1.6\" -f lavfi -i "
      "sine=frequency=440:sample_rate=48000:duration=4.2 -filter_complex "
      "\"[0:v][1:v]concat=n=2:v=1:a=0[v]\" -map \"[v]\" -map 2:a -c:a aac ";
  struct Case {
    std::string name;
    std::string codec;  // ffmpeg's options for the clip's video
    bool peak;          // its peak is held to the budget (H.264's decoder threads take more
                        // than the budget of this tiny clip, whatever the frames)
  };
  for (const Case& c : {Case{"ffv1.mkv", "-c:v ffv1 -g 12", true},
                        Case{"h264.mkv", "-c:v libx264 -g 20 -bf 2", false}}) {
    SCOPED_TRACE(c.name);
    Shell("ffmpeg -v error " + shots + c.codec + " '" + dir / c.name + "'");
    const std::vector<std::string> render = {
        "--smoothing",   "2", "--scene-detect", "--white-clip", "0:0.1,60:1.5", "--frames", "20-95",
        "--no-progress", "-y"};
    std::vector<std::string> held = {"apply", "--memory", "1G"};
    held.insert(held.end(), render.begin(), render.end());
    held.insert(held.end(), {dir / c.name, dir / "held.mkv"});
    const RunResult holding = RunTool(Args(held));
    ASSERT_EQ(holding.exitCode, 0) << holding.err;
    std::vector<std::string> again = {"apply", "--memory", "12M"};
    again.insert(again.end(), render.begin(), render.end());
    again.insert(again.end(), {dir / c.name, dir / "again.mkv"});
    std::vector<std::string> args = Args(again);
    args.erase(std::find(args.begin(), args.end(), "-q"));
    const RunResult r = RunTool(args);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.err.find("they are decoded again as the renders ask for them"), std::string::npos)
        << r.err;
    EXPECT_TRUE(testing::ReadFile(dir / "again.mkv") == testing::ReadFile(dir / "held.mkv"));
#ifndef __SANITIZE_ADDRESS__
    if (c.peak) {
      EXPECT_LE(r.peakKilobytes - base.peakKilobytes, 12 << 10)
          << r.peakKilobytes << " KiB against " << base.peakKilobytes << " KiB for a tiny clip";
    }
#endif
  }
}

// Without --sessions, a run renders with a session for each CPU it may run
// on, not for each the machine has.
TEST(SessionsTest, DefaultFollowsTheAffinityMask) {
  cpu_set_t all;
  ASSERT_EQ(sched_getaffinity(0, sizeof all, &all), 0);
  if (CPU_COUNT(&all) < 3) GTEST_SKIP() << "fewer than 3 CPUs to narrow the mask from";
  TempDir dir;
  const std::string clip = MakeClip(dir, "in.mkv", "32x32", 8);
  cpu_set_t two;
  CPU_ZERO(&two);
  for (int cpu = 0, taken = 0; cpu < CPU_SETSIZE && taken < 2; ++cpu)
    if (CPU_ISSET(cpu, &all)) {
      CPU_SET(cpu, &two);
      ++taken;
    }
  ASSERT_EQ(sched_setaffinity(0, sizeof two, &two), 0);
  Options options;
  options.command = Command::kApply;
  options.input = clip;
  options.output = dir / "out.mkv";
  options.plugin = AUTOCOLOR_MODULE_PATH;
  options.quiet = true;
  options.paramTable = ReadParamTable(AUTOCOLOR_MODULE_PATH);
  ApplyReport report;
  try {
    report = RunApply(options);
  } catch (...) {
    sched_setaffinity(0, sizeof all, &all);
    throw;
  }
  ASSERT_EQ(sched_setaffinity(0, sizeof all, &all), 0);
  EXPECT_EQ(report.sessions, 2);
}

}  // namespace
}  // namespace autocolor::cli
