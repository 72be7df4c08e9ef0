// The autocolor binary end to end, on small fixtures made here: results
// against direct renders through hostkit, clips that keep their frames, rate
// and audio, analyze's JSON, every refusal with its message and exit code,
// Ctrl-C, --profile, and the demo.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>

#include <regex>
#include <sstream>

#include "command_line/option_rows.h"
#include "commands.h"
#include "engine/levels/frame_levels.h"
#include "engine/params/param_timeline.h"
#include "hostkit/session.h"
#include "media/media.h"
#include "test_images.h"
#include "tool_runner.h"

namespace autocolor::cli {
namespace {

using testing::Args;
using testing::ReadFile;
using testing::ReadImageFile;
using testing::RunResult;
using testing::RunTool;
using testing::Shell;
using testing::TempDir;
using testing::TestImage;
using testing::WriteImageFile;

const hostkit::Module& TheModule() {
  static std::unique_ptr<hostkit::Module> module = [] {
    std::string error;
    auto m = hostkit::Module::Load(AUTOCOLOR_MODULE_PATH, &error);
    EXPECT_TRUE(m) << error;
    return m;
  }();
  return *module;
}

// The module's parameters as the tool reads them.
const ParamTable& TheTable() {
  static const ParamTable table = ReadParamTable(AUTOCOLOR_MODULE_PATH);
  return table;
}

// The timeline `text` gives the module's parameter `name`.
ParamTimeline TimelineFor(const char* name, const std::string& text) {
  return ParseParamTimeline(TheTable().Require(name), text);
}

// Renders `frames` through a session of their own, as the reference result.
std::vector<hostkit::RgbaImage> DirectRender(const std::vector<hostkit::RgbaImage>& frames,
                                             const ParamTimelines& params, hostkit::HostKind kind,
                                             int32_t first, int32_t last,
                                             hostkit::TimeBase time = {25, 1}) {
  hostkit::EffectSession session(TheModule(), {kind, time, int32_t(frames.size())});
  SetTimelines(session, params);
  session.SetFrameSource([&](int32_t f, hostkit::RgbaImage* image) {
    if (f < 0 || size_t(f) >= frames.size()) return false;
    *image = frames[size_t(f)];
    return true;
  });
  EXPECT_EQ(session.Start(), kKxErrNone);
  std::vector<hostkit::RgbaImage> out;
  for (int32_t f = first; f <= last; ++f) {
    hostkit::RgbaImage result;
    EXPECT_EQ(session.Render(f, frames[size_t(f)], &result), kKxErrNone) << f;
    out.push_back(result);
  }
  EXPECT_EQ(session.Finish(), kKxErrNone);
  return out;
}

ParamTimelines ParamsOf(const std::vector<std::pair<const char*, std::string>>& given) {
  ParamTimelines params;
  for (const auto& [name, text] : given)
    params[TheTable().Require(name).index] = TimelineFor(name, text);
  return params;
}

// Options on the command line and the same as timelines.
struct StillCase {
  std::vector<std::string> options;                         // given to apply
  std::vector<std::pair<const char*, std::string>> params;  // the same, by the module's name
  int bits;                                                 // depth of the PNG
  hostkit::HostKind host;                                   // the host played
};

class StillImageTest : public ::testing::TestWithParam<StillCase> {};

TEST_P(StillImageTest, EqualsADirectRender) {
  const StillCase& p = GetParam();
  TempDir dir;
  const hostkit::RgbaImage image = TestImage(64, 40, p.bits, true);
  WriteImageFile(dir / "in.png", image, true);
  std::vector<std::string> args = {"apply"};
  args.insert(args.end(), p.options.begin(), p.options.end());
  args.insert(args.end(), {dir / "in.png", dir / "out.png"});
  const RunResult r = RunTool(Args(args));
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.err, "");
  const hostkit::RgbaImage expected = DirectRender({image}, ParamsOf(p.params), p.host, 0, 0)[0];
  EXPECT_FALSE(expected == image) << "the fixture should need a correction";
  EXPECT_TRUE(ReadImageFile(dir / "out.png") == expected);
}

INSTANTIATE_TEST_SUITE_P(Options, StillImageTest,
                         ::testing::Values(StillCase{{}, {}, 8, hostkit::HostKind::kCompositing},
                                           StillCase{{}, {}, 16, hostkit::HostKind::kCompositing},
                                           StillCase{{"--black-clip", "1.5", "--white-clip", "0.25",
                                                      "--snap-neutral", "--blend", "20", "--host",
                                                      "editing"},
                                                     {{kBlackClipName, "1.5"},
                                                      {kWhiteClipName, "0.25"},
                                                      {kSnapNeutralName, "1"},
                                                      {"Blend With Original", "20"}},
                                                     16,
                                                     hostkit::HostKind::kEditing}));

// A sequence of distinct frames on disk, and the same in memory.
std::vector<hostkit::RgbaImage> MakeSequence(const TempDir& dir, int count, int bits = 8) {
  std::vector<hostkit::RgbaImage> frames;
  for (int i = 0; i < count; ++i) {
    frames.push_back(TestImage(40, 24, bits, false, i));
    char name[32];
    std::snprintf(name, sizeof name, "in_%04d.png", i + 1);
    WriteImageFile(dir / name, frames.back(), false);
  }
  return frames;
}

std::vector<hostkit::RgbaImage> ReadSequence(const TempDir& dir, const std::string& pattern) {
  std::unique_ptr<FrameReader> reader = OpenReader(dir / pattern, ReadOptions{});
  std::vector<hostkit::RgbaImage> frames;
  SourceFrame f;
  while (reader->Next(&f)) frames.push_back(f.image);
  return frames;
}

// Keys reach the module at their frames, and temporal smoothing gets the
// frames around the current one from the decoder's window: every frame
// equals the reference session's.
TEST(SequenceApplyTest, KeysAndSmoothingMatchADirectSession) {
  TempDir dir;
  const std::vector<hostkit::RgbaImage> frames = MakeSequence(dir, 12);
  struct Run {
    std::vector<std::string> options;
    std::vector<std::pair<const char*, std::string>> params;
    int32_t first, last;
  };
  const Run runs[] = {
      {{"--black-clip", "0:0,6:4", "--snap-neutral", "0:0,5:1"},
       {{kBlackClipName, "0:0,6:4"}, {kSnapNeutralName, "0:0,5:1"}},
       0,
       11},
      {{"--smoothing", "0.2", "--scene-detect", "--white-clip", "2:0.1,9:3"},
       {{kSmoothingName, "0.2"}, {kSceneDetectName, "1"}, {kWhiteClipName, "2:0.1,9:3"}},
       0,
       11},
      {{"--smoothing", "0.3", "--frames", "5-8"}, {{kSmoothingName, "0.3"}}, 5, 8},
  };
  for (const Run& run : runs) {
    std::system(("rm -f " + dir / "out_*").c_str());
    std::vector<std::string> args = {"apply"};
    args.insert(args.end(), run.options.begin(), run.options.end());
    args.insert(args.end(), {dir / "in_%04d.png", dir / "out_%04d.png"});
    const RunResult r = RunTool(Args(args));
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const std::vector<hostkit::RgbaImage> out = ReadSequence(dir, "out_%04d.png");
    const std::vector<hostkit::RgbaImage> expected = DirectRender(
        frames, ParamsOf(run.params), hostkit::HostKind::kCompositing, run.first, run.last);
    ASSERT_EQ(out.size(), expected.size()) << run.options[0];
    for (size_t i = 0; i < out.size(); ++i)
      EXPECT_TRUE(out[i] == expected[i]) << run.options[0] << " frame " << run.first + int(i);
  }
  // Output numbers follow the input's (which start at 1).
  EXPECT_TRUE(testing::ReadFile(dir / "out_0006.png").size() > 0);
}

// Smoothing gets its neighbours from a window that moves with the render:
// every frame is decoded once, and the window holds a few frames more than
// the smoothing reach, however long the clip.  Several sessions share the
// window, which their plan bounds by the memory budget, not by the clip.
TEST(SequenceApplyTest, DecodesEachFrameOnceInABoundedWindow) {
  TempDir dir;
  MakeSequence(dir, 120);
  auto run = [&](int32_t frames, int sessions, uint64_t memory) {
    Options options;
    options.command = Command::kApply;
    options.input = dir / "in_%04d.png";
    options.output = dir / "out_%04d.png";
    options.plugin = AUTOCOLOR_MODULE_PATH;
    options.quiet = true;
    options.overwrite = true;
    options.frames = FrameRange{0, frames - 1};
    options.sessions = sessions;
    options.memoryBytes = memory;
    options.paramTable = TheTable();
    options.params[TheTable().Require(kSmoothingName).index] =
        TimelineFor(kSmoothingName, "0.4");  // 10 frames: 5 a side
    const ApplyReport report = RunApply(options);
    EXPECT_EQ(report.decodedFrames, std::min(frames + 5, 120)) << frames << " frames";
    EXPECT_EQ(report.sessions, sessions);
    return report;
  };
  for (int32_t frames : {40, 120}) {
    const ApplyReport one = run(frames, 1, 0);
    EXPECT_GE(one.peakFrames, 6u);
    EXPECT_LE(one.peakFrames, 5u + 1u + 1u + 2u);  // ahead, behind, current, lookahead
    // A 40 x 24 frame is 3840 bytes, and more while it is read and
    // written: the budget allows units of about ten frames for four
    // sessions.
    const ApplyReport four = run(frames, 4, 240 << 10);
    EXPECT_LE(four.peakFrames, four.windowFrames);
    EXPECT_LE(four.windowFrames, 50u) << frames << " frames";
  }
}

// Sessions that start mid-clip, when the smoothing window is keyed: it
// grows, and once scene detection turns off it reaches across a cut it
// stopped at before, so frames behind a session's first frame are asked for
// again.  Any number of sessions gives the bytes of one.
TEST(SequenceApplyTest, AKeyedWindowGivesTheSameBytesWithAnyNumberOfSessions) {
  TempDir dir;
  for (int f = 0; f < 20; ++f) {
    autocolor_test::CastOptions cast;
    const bool second = f >= 10;
    cast.gain[0] = (second ? 0.55 : 0.85) + (f % 3 == 0 ? 0.06 : -0.03);
    cast.lift[1] = second ? 0.12 : 0.03;
    char name[32];
    std::snprintf(name, sizeof name, "in_%04d.png", f);
    WriteImageFile(dir / name, autocolor_test::PhotoLike(32, 24, 16, second ? 9 : 2, cast), false);
  }
  std::vector<std::vector<std::string>> outputs;
  for (const char* sessions : {"1", "3", "7"}) {
    const std::string out = std::string("s") + sessions + "_%04d.png";
    const RunResult r =
        RunTool(Args({"apply", "--fps", "24", "--sessions", sessions, "--smoothing", "0:0,10:0.8",
                      "--scene-detect", "0:1,15:0", dir / "in_%04d.png", dir / out}));
    ASSERT_EQ(r.exitCode, 0) << sessions << " sessions: " << r.err;
    std::vector<std::string> files;
    for (int f = 0; f < 20; ++f) {
      char name[32];
      std::snprintf(name, sizeof name, "s%s_%04d.png", sessions, f);
      files.push_back(testing::ReadFile(dir / name));
    }
    outputs.push_back(files);
  }
  EXPECT_EQ(outputs[1], outputs[0]);
  EXPECT_EQ(outputs[2], outputs[0]);
}

// --png-compression reaches the files: the same pixels, smaller at 9
// than at 0.
TEST(SequenceApplyTest, PngCompressionLevelReachesTheFiles) {
  TempDir dir;
  MakeSequence(dir, 3);
  std::vector<size_t> sizes;
  for (const char* level : {"0", "9"}) {
    const std::string out = std::string("l") + level + "_%04d.png";
    const RunResult r =
        RunTool(Args({"apply", "--png-compression", level, dir / "in_%04d.png", dir / out}));
    ASSERT_EQ(r.exitCode, 0) << r.err;
    sizes.push_back(testing::ReadFile(dir / (std::string("l") + level + "_0002.png")).size());
  }
  EXPECT_GT(sizes[0], sizes[1]);
  const std::vector<hostkit::RgbaImage> a = ReadSequence(dir, "l0_%04d.png");
  const std::vector<hostkit::RgbaImage> b = ReadSequence(dir, "l9_%04d.png");
  ASSERT_EQ(a.size(), 3u);
  EXPECT_TRUE(a == b);
}

// Streams as ffprobe reports them: "codec,rate,packets" a line.
std::string Probe(const std::string& path) {
  return Shell(
      "ffprobe -v error -count_packets -show_entries "
      "stream=codec_type,r_frame_rate,nb_read_packets -of csv=p=0 '" +
      path + "'");
}

TEST(VideoApplyTest, KeepsFramesRateAndAudio) {
  TempDir dir;
  Shell(
      "ffmpeg -v error -f lavfi -i testsrc=size=64x48:rate=30000/1001:duration=1 -f lavfi "
      "-i sine=frequency=440:sample_rate=48000:duration=1 -c:v ffv1 -c:a pcm_s16le '" +
      dir / "pcm.mkv" + "'");
  Shell(
      "ffmpeg -v error -f lavfi -i testsrc=size=64x48:rate=25:duration=1 -f lavfi "
      "-i sine=frequency=440:sample_rate=48000:duration=1 -c:v ffv1 -c:a aac '" +
      dir / "aac.mkv" + "'");
  const std::string pcm = Probe(dir / "pcm.mkv"), aac = Probe(dir / "aac.mkv");
  ASSERT_NE(pcm.find("video,30000/1001,30"), std::string::npos) << pcm;
  struct Case {
    const char *input, *output, *codec;
  };
  for (const Case& c : {Case{"pcm.mkv", "out.mkv", "ffv1"}, Case{"pcm.mkv", "out.mov", "prores"},
                        Case{"aac.mkv", "out.mp4", "h264"}}) {
    const RunResult r = RunTool(Args({"apply", dir / c.input, dir / c.output}));
    ASSERT_EQ(r.exitCode, 0) << c.output << ": " << r.err;
    EXPECT_EQ(Probe(dir / c.output), Probe(dir / c.input)) << c.output;
    EXPECT_EQ(Shell("ffprobe -v error -select_streams v:0 -show_entries stream=codec_name -of "
                    "csv=p=0 '" +
                    dir / c.output + "'"),
              std::string(c.codec) + "\n");
  }
  // The lossless output is the direct render of the decoded frames.
  std::unique_ptr<FrameReader> in = OpenReader(dir / "pcm.mkv", ReadOptions{});
  std::vector<hostkit::RgbaImage> frames;
  SourceFrame f;
  while (in->Next(&f)) frames.push_back(f.image);
  const std::vector<hostkit::RgbaImage> expected =
      DirectRender(frames, ParamTimelines(), hostkit::HostKind::kCompositing, 0, 29, {30000, 1001});
  std::unique_ptr<FrameReader> out = OpenReader(dir / "out.mkv", ReadOptions{});
  for (const hostkit::RgbaImage& e : expected) {
    ASSERT_TRUE(out->Next(&f));
    EXPECT_TRUE(f.image == e);
  }
  // Audio is not copied where the container does not take its codec: a
  // choice the output cannot take.
  const RunResult r =
      RunTool(Args({"apply", "--audio-codec", "copy", dir / "pcm.mkv", dir / "pcm.mp4"}));
  EXPECT_EQ(r.exitCode, 2);
  EXPECT_NE(r.err.find("pcm_s16le audio"), std::string::npos) << r.err;
}

TEST(VideoApplyTest, SixteenBitVideoStaysSixteenBit) {
  TempDir dir;
  Shell(
      "ffmpeg -v error -f lavfi -i testsrc=size=32x16:rate=25:duration=0.2 -pix_fmt yuv444p10le "
      "-c:v ffv1 '" +
      dir / "deep.mkv" + "'");
  const RunResult r = RunTool(Args({"apply", dir / "deep.mkv", dir / "out.mkv"}));
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // FFV1 keeps 16-bit RGB as planes.
  EXPECT_EQ(
      Shell("ffprobe -v error -show_entries stream=pix_fmt -of csv=p=0 '" + dir / "out.mkv" + "'"),
      "gbrp16le\n");
}

TEST(AnalyzeTest, PrintsOneJsonObjectPerFrame) {
  TempDir dir;
  const std::vector<hostkit::RgbaImage> frames = MakeSequence(dir, 4, 16);
  const RunResult r = RunTool(
      Args({"analyze", "--black-clip", "0:0.5,3:2", "--snap-neutral", dir / "in_%04d.png"}));
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const std::regex channel(
      R"re("(red|green|blue)": \[(-?\d+), (-?\d+), (-?\d+), (-?\d+), (-?\d+)\])re");
  const std::regex line(
      R"re(\{"frame": (\d+), "number": (\d+), "time": ([0-9.]+), "red": \[[-0-9, ]+\], "green": \[[-0-9, ]+\], "blue": \[[-0-9, ]+\]\})re");
  const ParamTimeline black = TimelineFor(kBlackClipName, "0:0.5,3:2");
  std::istringstream lines(r.out);
  std::string text;
  int32_t n = 0;
  while (std::getline(lines, text)) {
    std::smatch m;
    ASSERT_TRUE(std::regex_match(text, m, line)) << text;
    EXPECT_EQ(std::stoi(m[1]), n);
    EXPECT_EQ(std::stoi(m[2]), n + 1);  // the sequence's own numbers start at 1
    EXPECT_EQ(m[3], n == 0 ? "0.000000" : n == 1 ? "0.040000" : n == 2 ? "0.080000" : "0.120000");
    const FrameLevels expected =
        AnalyzeImage(frames[size_t(n)], {black.ValueAt(n, {25, 1}), 0.1, true});
    EXPECT_NE(text.find(ChannelsJson(expected)), std::string::npos) << text;
    int c = 0;
    for (auto it = std::sregex_iterator(text.begin(), text.end(), channel);
         it != std::sregex_iterator(); ++it, ++c)
      EXPECT_EQ(std::stoi((*it)[2]), expected[size_t(c)].inputBlack);
    EXPECT_EQ(c, 3);
    ++n;
  }
  EXPECT_EQ(n, 4);
}

// A bad input and what the tool must say about it.
struct Refusal {
  const char* name;               // for the test's name
  std::vector<std::string> args;  // after the tool name; $ is the test folder
  int exitCode;                   // 1 or 2
  const char* message;            // a piece of the stderr line
};

class RefusalTest : public ::testing::TestWithParam<Refusal> {};

TEST_P(RefusalTest, OneLineNoOutput) {
  TempDir dir;
  WriteImageFile(dir / "ok.png", TestImage(16, 8, 8, false), false);
  WriteImageFile(dir / "seq_1.png", TestImage(16, 8, 8, false), false);
  WriteImageFile(dir / "seq_2.png", TestImage(8, 8, 8, false), false);
  testing::WriteFile(dir / "garbage.png", std::string(300, 'x'));
  const std::string png = testing::ReadFile(dir / "ok.png");
  testing::WriteFile(dir / "cut.png", png.substr(0, png.size() / 2));
  Shell("ffmpeg -v error -f lavfi -i testsrc=size=64x48:rate=25:duration=2 -c:v ffv1 '" +
        dir / "whole.mkv" + "'");
  const std::string mkv = testing::ReadFile(dir / "whole.mkv");
  testing::WriteFile(dir / "cut.mkv", mkv.substr(0, mkv.size() * 6 / 10));
  testing::WriteFile(dir / "kept.png", "precious");
  testing::WriteFile(dir / "empty.png", "");
  std::filesystem::create_directory(dir / "folder.png");
  for (const char* ext : {"tif", "jpg"}) {
    WriteImageFile(dir / (std::string("whole.") + ext), TestImage(64, 48, 8, false), false);
    const std::string bytes = testing::ReadFile(dir / (std::string("whole.") + ext));
    testing::WriteFile(dir / (std::string("cut.") + ext), bytes.substr(0, bytes.size() / 2));
  }
  // A run of garbage in the middle of the packets of a video whose slices
  // carry checksums.
  Shell(
      "ffmpeg -v error -f lavfi -i testsrc=size=64x48:rate=25:duration=2 -c:v ffv1 -level 3 "
      "-slicecrc 1 '" +
      dir / "checked.mkv" + "'");
  std::string corrupt = testing::ReadFile(dir / "checked.mkv");
  for (size_t i = corrupt.size() / 2; i < corrupt.size() / 2 + 400; ++i) corrupt[i] = char(i * 37);
  testing::WriteFile(dir / "corrupt.mkv", corrupt);
  const std::vector<std::string> before = dir.Names();

  std::vector<std::string> args;
  for (std::string a : GetParam().args) {
    if (a.rfind("$/", 0) == 0) a = dir / a.substr(2);
    if (a == "$tool") a = AUTOCOLOR_TOOL_PATH;
    if (a == "$failing") a = FAILING_MODULE_PATH;
    args.push_back(a);
  }
  const bool ownPlugin = std::find(args.begin(), args.end(), "--plugin") != args.end();
  if (!ownPlugin) args = Args(args);
  const RunResult r = RunTool(args);
  EXPECT_EQ(r.exitCode, GetParam().exitCode) << r.err;
  EXPECT_NE(r.err.find(GetParam().message), std::string::npos) << r.err;
  EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
  EXPECT_EQ(r.err.rfind("autocolor: ", 0), 0u) << r.err;
  EXPECT_EQ(dir.Names(), before) << "nothing written, nothing left behind";
  EXPECT_EQ(testing::ReadFile(dir / "kept.png"), "precious");
}

INSTANTIATE_TEST_SUITE_P(
    BadInput, RefusalTest,
    ::testing::Values(
        Refusal{"MissingFile", {"apply", "$/none.png", "$/out.png"}, 1, "none.png: no such file"},
        Refusal{"UnknownFormat", {"apply", "$/garbage.png", "$/out.png"}, 1, "unknown format"},
        Refusal{
            "TruncatedImage", {"apply", "$/cut.png", "$/out.png"}, 1, "corrupt or truncated image"},
        Refusal{
            "TruncatedVideo", {"apply", "$/cut.mkv", "$/out.mkv"}, 1, "corrupt or truncated video"},
        Refusal{"EmptySequence",
                {"apply", "$/none_%04d.png", "$/out_%04d.png"},
                1,
                "no frame of the sequence exists"},
        Refusal{"MismatchedSequence",
                {"apply", "$/seq_%d.png", "$/out_%d.png"},
                1,
                "the sequence's first frame 16x8"},
        Refusal{"OptionOutOfRange",
                {"apply", "--blend", "101", "$/ok.png", "$/out.png"},
                2,
                "outside 0 to 100"},
        Refusal{"OptionUnparsable",
                {"apply", "--smoothing", "1s", "$/ok.png", "$/out.png"},
                2,
                "is not a number"},
        Refusal{"FramesPastTheEnd",
                {"apply", "--frames", "0-5", "$/ok.png", "$/out.png"},
                2,
                "has 1 frames"},
        Refusal{"FpsForVideo",
                {"apply", "--fps", "30", "$/whole.mkv", "$/out.mkv"},
                2,
                "keeps its own rate"},
        Refusal{"ModuleMissing",
                {"apply", "--plugin", "$/none.so", "$/ok.png", "$/out.png"},
                1,
                "module"},
        Refusal{
            "NoPropertyList", {"apply", "--plugin", "$tool", "$/ok.png", "$/out.png"}, 1, "module"},
        Refusal{"ModuleRenderFails",
                {"apply", "--plugin", "$failing", "$/ok.png", "$/out.png"},
                1,
                "render of frame 0 failed with result 512: no frames today"},
        Refusal{"ExistingOutput", {"apply", "$/ok.png", "$/kept.png"}, 1, "exists (give -y"},
        Refusal{"ZeroByteFile", {"apply", "$/empty.png", "$/out.png"}, 1, "empty.png"},
        Refusal{"DirectoryAsInput", {"apply", "$/folder.png", "$/out.png"}, 1, "folder.png"},
        Refusal{"TruncatedTiff", {"apply", "$/cut.tif", "$/out.png"}, 1, "cut.tif"},
        Refusal{"TruncatedJpeg", {"apply", "$/cut.jpg", "$/out.png"}, 1, "cut.jpg"},
        Refusal{"CorruptPacket", {"apply", "$/corrupt.mkv", "$/out.mkv"}, 1, "corrupt.mkv"},
        Refusal{"OutputFolderUnwritable", {"apply", "$/ok.png", "$/ok.png/out.png"}, 1, "out.png"},
        Refusal{"VideoToStill",
                {"apply", "$/whole.mkv", "$/one.png"},
                2,
                "a still image holds one frame"},
        // An unknown extension is told as such, not as a still.
        Refusal{"VideoToUnknownFormat",
                {"apply", "$/whole.mkv", "$/out.xyz"},
                2,
                "out.xyz: .xyz is not a format this tool writes; name it .png"},
        Refusal{"OutputWithoutExtension",
                {"apply", "$/ok.png", "$/out"},
                2,
                "out: no extension to tell its format by; name it .png"},
        Refusal{"OutputOfUnknownFormat",
                {"apply", "$/ok.png", "$/out.xyz"},
                2,
                "out.xyz: .xyz is not a format this tool writes; name it .png"},
        Refusal{"RootAsOutput", {"apply", "-y", "$/ok.png", "/"}, 1, ": /: is a folder"},
        Refusal{"DotAsOutput", {"apply", "-y", "$/ok.png", "."}, 1, ": .: is a folder"},
        Refusal{"DashAsOutput", {"apply", "$/ok.png", "-"}, 2, "-: the tool writes files, not"},
        Refusal{"DeviceAsOutput",
                {"apply", "-y", "$/ok.png", "/dev/null"},
                1,
                "/dev/null: not a regular file (a device); the tool writes files"},
        Refusal{"EmptyOutputName", {"apply", "$/ok.png", ""}, 2, "the output's name is empty"}),
    [](const ::testing::TestParamInfo<Refusal>& info) { return std::string(info.param.name); });

// A disk that fills up while the output is written: the tool says so and
// leaves no partial file.  Needs a small tmpfs, which only root can mount.
TEST(FullDiskTest, NoPartialOutput) {
  TempDir dir;
  const std::string small = dir / "small";
  std::filesystem::create_directory(small);
  if (std::system(("mount -t tmpfs -o size=96k tmpfs '" + small + "' 2>/dev/null").c_str()) != 0)
    GTEST_SKIP() << "cannot mount a small tmpfs here (not root?)";
  Shell("ffmpeg -v error -f lavfi -i testsrc=size=320x240:rate=25:duration=2 -c:v ffv1 '" +
        dir / "in.mkv" + "'");
  const RunResult r = RunTool(Args({"apply", dir / "in.mkv", small + "/out.mkv"}));
  std::vector<std::string> left;
  for (const auto& entry : std::filesystem::directory_iterator(small))
    left.push_back(entry.path().filename().string());
  Shell("umount '" + small + "'");
  EXPECT_EQ(r.exitCode, 1) << r.err;
  EXPECT_EQ(r.err.rfind("autocolor: ", 0), 0u) << r.err;
  EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
  EXPECT_TRUE(left.empty()) << "left behind: " << (left.empty() ? "" : left.front());
}

TEST(OverwriteTest, DashYReplacesAnExistingOutput) {
  TempDir dir;
  WriteImageFile(dir / "in.png", TestImage(16, 8, 8, false), false);
  testing::WriteFile(dir / "out.png", "old");
  const RunResult r = RunTool(Args({"apply", "-y", dir / "in.png", dir / "out.png"}));
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(ReadImageFile(dir / "out.png").width, 16);
  EXPECT_EQ(dir.Names(), (std::vector<std::string>{"in.png", "out.png"}));
}

TEST(InterruptTest, CtrlCStopsCleanly) {
  TempDir dir;
  // 200 frames through a module that takes 20 ms over each, one session
  // at a time: still running when Ctrl-C comes, however fast the machine.
  Shell("ffmpeg -v error -f lavfi -i testsrc=size=320x240:rate=25:duration=8 -c:v ffv1 '" +
        dir / "long.mkv" + "'");
  const RunResult r = RunTool(
      {"apply", "--plugin", SLOW_MODULE_PATH, "--sessions", "1", dir / "long.mkv", dir / "out.mkv"},
      1500);
  EXPECT_EQ(r.exitCode, 130) << r.err;
  EXPECT_NE(r.err.find("interrupted"), std::string::npos) << r.err;
  EXPECT_EQ(dir.Names(), std::vector<std::string>{"long.mkv"});
}

TEST(InfoTest, ListsTheModuleAndItsParameters) {
  const RunResult r = RunTool({"info", "--plugin", AUTOCOLOR_MODULE_PATH});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  for (const char* text :
       {"ZORV AutoColor", "9.0.0.247", "Automatically adjust color",
        "\"Temporal Smoothing (seconds)\"", "\"Scene Detect\"", "\"Black Clip\"", "\"White Clip\"",
        "\"Snap Neutral Midtones\"", "\"Blend With Original\""})
    EXPECT_NE(r.out.find(text), std::string::npos) << text;
}

// --help lists every parameter the module declares, under the module's
// name and with its range, for the module --plugin names or the one beside
// the tool; a module that cannot be read leaves a note in their place.
TEST(HelpTest, ListsEveryParameterTheModuleDeclares) {
  const RunResult r = RunTool({"apply", "--plugin", AUTOCOLOR_MODULE_PATH, "--help"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const RunResult all = RunTool({"--help"});  // the module beside the tool is the same
  int listed = 0;
  for (const hostkit::ParamDefinition& def : ReadDefinitions(AUTOCOLOR_MODULE_PATH)) {
    if (def.IsLayer()) continue;
    std::ostringstream entry;
    entry << "(\"" << def.name << "\": ";
    if (def.IsSlider()) entry << def.minimum << " to " << def.maximum;
    EXPECT_NE(r.out.find(entry.str()), std::string::npos) << entry.str();
    EXPECT_NE(all.out.find(entry.str()), std::string::npos) << entry.str();
    ++listed;
  }
  EXPECT_EQ(listed, 6);

  const RunResult missing = RunTool({"apply", "--plugin", "/nonexistent/module.so", "--help"});
  EXPECT_EQ(missing.exitCode, 0) << missing.err;
  EXPECT_EQ(missing.err, "");
  EXPECT_EQ(missing.out.rfind("Usage:", 0), 0u);
  EXPECT_NE(missing.out.find("/nonexistent/module.so"), std::string::npos) << missing.out;
  EXPECT_EQ(missing.out.find("--black-clip"), std::string::npos);
  EXPECT_NE(missing.out.find("--fps RATE"), std::string::npos);
}

// Whether `help` has the line of option `row`.
bool ListsOption(const std::string& help, const OptionRow& row) {
  const std::string label = std::string("\n  ") + row.words + " " + (row.value ? row.value : "");
  return help.find(label) != std::string::npos;
}

// Every line of `help` fits a terminal of 80 columns.
void ExpectFitsTheTerminal(const std::string& help, const std::string& which) {
  std::istringstream lines(help);
  std::string line;
  while (std::getline(lines, line)) EXPECT_LE(line.size(), 80u) << which << ": " << line;
}

// `autocolor COMMAND --help` gives the command's usage and exactly the
// options the command takes, the effect parameters where it takes them;
// `autocolor --help` every command and every option.
TEST(HelpTest, EachCommandListsTheOptionsItTakes) {
  const RunResult all = RunTool({"--help"});
  ASSERT_EQ(all.exitCode, 0) << all.err;
  ExpectFitsTheTerminal(all.out, "--help");
  for (const OptionRow& row : OptionRows()) EXPECT_TRUE(ListsOption(all.out, row)) << row.words;
  for (const CommandRow& command : CommandRows()) {
    EXPECT_NE(all.out.find(std::string("  autocolor ") + command.usage + "\n"), std::string::npos)
        << command.word;
    const RunResult r = RunTool({command.word, "--help"});
    ASSERT_EQ(r.exitCode, 0) << command.word << ": " << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out.rfind(std::string("Usage: autocolor ") + command.usage + "\n", 0), 0u) << r.out;
    ExpectFitsTheTerminal(r.out, command.word);
    for (const OptionRow& row : OptionRows())
      EXPECT_EQ(ListsOption(r.out, row), (row.commands & command.mask) != 0)
          << command.word << " " << row.words;
    EXPECT_EQ(r.out.find("\n  --black-clip VALUE ") != std::string::npos,
              (command.mask & kForParams) != 0)
        << command.word;
  }
}

// --no-progress leaves out the progress line and keeps the notes (here: an
// RGBA still into JPEG, which stores no alpha); -q leaves out both.
TEST(ProgressTest, NoProgressKeepsTheNotes) {
  TempDir dir;
  WriteImageFile(dir / "in.png", TestImage(16, 12, 8, true), true);
  const std::string note = "its alpha is not kept";
  const std::pair<std::vector<std::string>, std::pair<bool, bool>> cases[] = {
      {{}, {true, true}}, {{"--no-progress"}, {false, true}}, {{"-q"}, {false, false}}};
  for (const auto& [options, shown] : cases) {
    std::vector<std::string> args = {"apply", "--plugin", AUTOCOLOR_MODULE_PATH, "-y"};
    args.insert(args.end(), options.begin(), options.end());
    args.insert(args.end(), {dir / "in.png", dir / "out.jpg"});
    const RunResult r = RunTool(args);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.err.find("1/1 frames") != std::string::npos, shown.first) << r.err;
    EXPECT_EQ(r.err.find(note) != std::string::npos, shown.second) << r.err;
  }
}

// --profile prints where the run's time went, each stage and wait once, the
// stages' CPU within the process's (what is left is the codecs' own), and
// timing the stages changes no byte of the output.
TEST(RunProfileTest, PrintsEachStageAndWaitAndChangesNoByte) {
  TempDir dir;
  Shell("ffmpeg -v error -f lavfi -i testsrc=size=64x48:rate=25:duration=1 -c:v ffv1 '" +
        dir / "in.mkv" + "'");
  const auto apply = [&](const std::string& output, const std::vector<std::string>& extra) {
    std::vector<std::string> args = {"apply", "--no-progress", "--smoothing", "0.2"};
    args.insert(args.end(), extra.begin(), extra.end());
    args.insert(args.end(), {dir / "in.mkv", output});
    const RunResult r = RunTool(Args(args));
    EXPECT_EQ(r.exitCode, 0) << r.err;
    return r.err;
  };
  EXPECT_EQ(apply(dir / "plain.mkv", {}).find("profile"), std::string::npos);
  const std::string table = apply(dir / "timed.mkv", {"--profile"});
  EXPECT_TRUE(ReadFile(dir / "plain.mkv") == ReadFile(dir / "timed.mkv"));
  EXPECT_NE(table.find("autocolor: profile: "), std::string::npos) << table;
  EXPECT_NE(table.find(" 25 frames in "), std::string::npos) << table;
  for (const char* line :
       {"decoding", "conversion in", "rendering", "conversion out", "encoding and writing",
        "the decoder, for room in the window", "the sessions, for their frames",
        "the sessions, for room for their results", "the writer, for the next frame"}) {
    const size_t at = table.find(std::string("\n  ") + line + " ");
    EXPECT_NE(at, std::string::npos) << line << "\n" << table;
    EXPECT_EQ(table.find(std::string("\n  ") + line + " ", at + 1), std::string::npos) << line;
  }
  const size_t rest = table.find("the rest (");
  ASSERT_NE(rest, std::string::npos) << table;
  double restSeconds = -1.0;
  ASSERT_EQ(std::sscanf(table.c_str() + table.find(')', rest) + 1, "%lf", &restSeconds), 1);
  EXPECT_GE(restSeconds, 0.0) << table;
}

TEST(DemoTest, WritesClipsStillsAndReport) {
  TempDir dir;
  const RunResult r = RunTool(Args({"demo", dir / "demo"}));
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.out.find("report.html"), std::string::npos);
  const std::string report = testing::ReadFile(dir / "demo/report.html");
  EXPECT_NE(report.find("<svg"), std::string::npos);
  EXPECT_NE(report.find("src='before-after.png'"), std::string::npos);
  EXPECT_NE(report.find("</html>"), std::string::npos);
  const hostkit::RgbaImage stills = ReadImageFile(dir / "demo/before-after.png");
  EXPECT_EQ(stills.width, 2 * 320 + 4);
  EXPECT_EQ(Probe(dir / "demo/corrected.mp4"), "video,25/1,100\n");
  EXPECT_EQ(Probe(dir / "demo/original.mkv"), "video,25/1,100\n");
  // A second run keeps the files unless told to replace them.
  EXPECT_EQ(RunTool(Args({"demo", dir / "demo"})).exitCode, 1);
  EXPECT_EQ(RunTool(Args({"demo", "-y", dir / "demo"})).exitCode, 0);
}

// A batch of stills in one run: each output is the file its own apply
// writes, a file that fails is its own line while the others are written,
// and what cannot be a batch is refused before anything is written.
TEST(BatchTest, EachStillAsItsOwnApply) {
  TempDir dir;
  const std::vector<std::string> names = {"a.png", "b.jpg", "c.tif", "100% d.png"};
  for (size_t i = 0; i < names.size(); ++i)
    WriteImageFile(dir / names[i], TestImage(48, 32, 8, false, int(i)), false);
  testing::WriteFile(dir / "cut.png", testing::ReadFile(dir / "a.png").substr(0, 60));
  std::vector<std::string> args = {"apply", "--output-dir", dir / "out"};
  for (const std::string& n : names) args.push_back(dir / n);
  args.push_back(dir / "cut.png");
  const RunResult batch = RunTool(Args(args));
  EXPECT_EQ(batch.exitCode, 1) << batch.err;
  EXPECT_NE(batch.err.find("cut.png: corrupt or truncated image"), std::string::npos) << batch.err;
  EXPECT_NE(batch.err.find("autocolor: 1 of 5 stills failed"), std::string::npos) << batch.err;
  for (const std::string& n : names) {
    ASSERT_EQ(RunTool(Args({"apply", dir / n, dir / ("one_" + n)})).exitCode, 0) << n;
    EXPECT_EQ(testing::ReadFile(dir / ("out/" + n)), testing::ReadFile(dir / ("one_" + n))) << n;
  }
  EXPECT_FALSE(std::filesystem::exists(dir / "out/cut.png"));

  std::filesystem::create_directory(dir / "other");
  WriteImageFile(dir / "other/a.png", TestImage(48, 32, 8, false), false);
  Shell("ffmpeg -v error -f lavfi -i testsrc=size=16x8:rate=25:duration=0.08 -c:v ffv1 '" +
        dir / "v.mkv'");
  struct Refused {
    std::vector<std::string> args;
    int exitCode;
    std::string says;
  };
  for (const Refused& r :
       {Refused{{"apply", "--output-dir", dir / "o2", dir / "a.png", dir / "other/a.png"},
                2,
                "would both be written as " + dir / "o2/a.png"},
        Refused{{"apply", "--output-dir", dir / "o3", dir / "v.mkv"},
                2,
                "v.mkv: is a video or animation; --output-dir takes still images"},
        Refused{
            {"apply", dir / "a.png", dir / "b.jpg", dir / "x.png"}, 2, "usage: autocolor apply"},
        Refused{{"apply", "--output-dir", dir / "a.png", dir / "b.jpg"}, 2, "is not a folder"}}) {
    const RunResult run = RunTool(Args(r.args));
    EXPECT_EQ(run.exitCode, r.exitCode) << run.err;
    EXPECT_NE(run.err.find(r.says), std::string::npos) << run.err;
  }
  EXPECT_FALSE(std::filesystem::exists(dir / "o2"));
}

// The commands that read no file start without the image and video
// libraries, which load only with the part of the tool that reads and
// writes files; a tool without that part says so for those commands alone.
TEST(StartupTest, CommandsWithoutFilesLoadNoCodecLibrary) {
  const std::string tool = AUTOCOLOR_TOOL_PATH;
  const auto loaded = [&](const std::string& args) {
    return Shell("LD_DEBUG=libs '" + tool + "' " + args + " 2>&1 >/dev/null || true");
  };
  for (const std::string args :
       {"--version", "info --plugin '" AUTOCOLOR_MODULE_PATH "'", "apply --bogus a.png b.png"}) {
    const std::string libraries = loaded(args);
    EXPECT_NE(libraries.find("calling init"), std::string::npos) << args << ": " << libraries;
    for (const char* heavy : {"libOpenImageIO", "libavcodec", "libexiv2", "libtbb"})
      EXPECT_EQ(libraries.find(heavy), std::string::npos) << args << " loads " << heavy;
  }
  EXPECT_NE(loaded("--help").find("libOpenImageIO"), std::string::npos);

  TempDir dir;
  std::filesystem::create_directory(dir / "bin");
  std::filesystem::copy_file(tool, dir / "bin/autocolor");
  const std::string copy = "'" + dir / "bin/autocolor" + "'";
  EXPECT_EQ(Shell(copy + " --version"), "autocolor " AUTOCOLOR_VERSION_TEXT "\n");
  WriteImageFile(dir / "in.png", TestImage(16, 8, 8, false), false);
  const std::string apply = Shell(copy + " apply --plugin '" AUTOCOLOR_MODULE_PATH "' '" +
                                  dir / "in.png' '" + dir / "out.png' 2>&1; echo exit $?");
  EXPECT_NE(apply.find("(libautocolor_files.so) is missing: looked for " + dir.path() +
                       "/bin/../lib/libautocolor_files.so"),
            std::string::npos)
      << apply;
  EXPECT_NE(apply.find("exit 1"), std::string::npos) << apply;
}

}  // namespace
}  // namespace autocolor::cli
