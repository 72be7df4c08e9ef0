// What a video keeps around its pixels: the frames' own times (a phone's
// variable rate, an AVI's left-out frames), rotation, pixel aspect, colour
// tags (HDR too), alpha and depth in ProRes, audio, subtitles, chapters and
// tags; the output controls; and a note for whatever cannot be kept.  Each
// test makes its small clip with ffmpeg and checks the output with ffprobe.
#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <regex>
#include <sstream>

#include "cli_errors.h"
#include "command_line/cli_options.h"
#include "media/containers.h"
#include "media/media.h"
#include "tool_runner.h"

namespace autocolor::cli {
namespace {

using testing::Args;
using testing::RunResult;
using testing::RunTool;
using testing::Shell;
using testing::TempDir;
using testing::WriteFile;

std::string Quoted(const std::string& path) {
  return "'" + path + "'";
}

// ffprobe's csv answer for `entries` of the streams `select` picks.
std::string ProbeStream(const std::string& path, const std::string& entries,
                        const std::string& select = "v:0") {
  return Shell("ffprobe -v error -select_streams " + select + " -show_entries stream=" + entries +
               " -of csv=p=0 " + Quoted(path));
}

// When each frame of the video is shown, in seconds.
std::vector<double> FrameTimes(const std::string& path) {
  std::istringstream lines(
      Shell("ffprobe -v error -select_streams v:0 -show_entries "
            "frame=pts_time -of csv=p=0 " +
            Quoted(path)));
  std::vector<double> times;
  for (std::string line; std::getline(lines, line);)
    if (!line.empty() && line != ",") times.push_back(std::atof(line.c_str()));
  return times;
}

// When the first packet of `select` starts, in seconds.
double FirstPacketTime(const std::string& path, const std::string& select) {
  std::istringstream lines(Shell("ffprobe -v error -select_streams " + select +
                                 " -show_entries packet=pts_time -of csv=p=0 " + Quoted(path)));
  std::string first;
  std::getline(lines, first);
  return std::atof(first.c_str());
}

size_t Count(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// The tool with the module under test, notes printed (no -q).
std::vector<std::string> Loud(std::vector<std::string> args) {
  args.insert(args.begin() + 1, {"--plugin", AUTOCOLOR_MODULE_PATH});
  return args;
}

// A phone's clip: 30 frames at 30 fps, then 45 at 20 fps, rotated 90
// degrees, with AAC audio; at its average rate its last frames would be
// shown over a second late.
void MakePhoneClip(const std::string& path) {
  Shell(
      "ffmpeg -v error -f lavfi -i testsrc=size=64x48:rate=30 -f lavfi "
      "-i sine=sample_rate=48000:duration=3.5 -frames:v 75 "
      "-vf \"setpts='if(lt(N,30),N/30,1+(N-30)/20)/TB'\" -vsync vfr -c:v libx264 -c:a aac "
      "-video_track_timescale 90000 " +
      Quoted(path + ".plain.mp4"));
  Shell("ffmpeg -v error -i " + Quoted(path + ".plain.mp4") + " -c copy -metadata:s:v rotate=90 " +
        Quoted(path));
}

// An output and how near its audio starts to where it did, against the
// video: to the millisecond when copied, within a frame when re-encoded
// (Opus primes with fewer samples than AAC).
struct RateCase {
  const char* extension;
  double audioSlack;  // seconds
};

class VariableRateTest : public ::testing::TestWithParam<RateCase> {};

TEST_P(VariableRateTest, FramesKeepTheirTimesAndTheAudioItsPlace) {
  TempDir dir;
  MakePhoneClip(dir / "phone.mp4");
  const std::string out = dir / (std::string("out.") + GetParam().extension);
  const RunResult r = RunTool(Args({"apply", dir / "phone.mp4", out}));
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const std::vector<double> in = FrameTimes(dir / "phone.mp4"), got = FrameTimes(out);
  ASSERT_EQ(in.size(), 75u);
  ASSERT_EQ(got.size(), in.size());
  // Matroska keeps milliseconds; a container may move every stream by the
  // audio's priming, which leaves them in step.
  const double shift = got[0] - in[0];
  for (size_t i = 0; i < in.size(); ++i) EXPECT_NEAR(got[i] - shift, in[i], 0.0011) << i;
  EXPECT_NEAR(FirstPacketTime(out, "a:0") - FirstPacketTime(out, "v:0"),
              FirstPacketTime(dir / "phone.mp4", "a:0") - FirstPacketTime(dir / "phone.mp4", "v:0"),
              GetParam().audioSlack);
}

INSTANTIATE_TEST_SUITE_P(Containers, VariableRateTest,
                         ::testing::Values(RateCase{"mp4", 0.0011}, RateCase{"mov", 0.0011},
                                           RateCase{"mkv", 0.0011}, RateCase{"webm", 0.025}),
                         [](const auto& info) { return std::string(info.param.extension); });

// When each stream starts as the container says, in seconds, a line each.
std::vector<double> StreamStarts(const std::string& path) {
  std::istringstream lines(
      Shell("ffprobe -v error -show_entries stream=start_time -of csv=p=0 " + Quoted(path)));
  std::vector<double> starts;
  for (std::string line; std::getline(lines, line);) starts.push_back(std::atof(line.c_str()));
  return starts;
}

// Audio that starts half a second before the picture keeps that half
// second: the output starts with the audio and its first frame comes as
// late as in the input (in MP4 an edit list says so), and no packet of
// the audio is lost.  AVI, which holds no start time, cuts it and says so.
class AudioLeadTest : public ::testing::TestWithParam<RateCase> {};

TEST_P(AudioLeadTest, AudioBeforeTheFirstFrameIsKept) {
  TempDir dir;
  const std::string input = dir / "early.mp4";
  Shell(
      "ffmpeg -v error -f lavfi -i testsrc=size=64x48:rate=25:duration=1 -f lavfi "
      "-i sine=sample_rate=48000:duration=1.5 -filter_complex \"[0:v]setpts=PTS+0.5/TB[v]\" "
      "-map \"[v]\" -map 1:a -c:v libx264 -c:a aac -vsync passthrough " +
      Quoted(input));
  // The video's lead over the audio (negative: the audio is ahead).
  const auto lead = [](const std::string& path) {
    return FirstPacketTime(path, "a:0") - FirstPacketTime(path, "v:0");
  };
  ASSERT_LT(lead(input), -0.45);
  const std::string ext = GetParam().extension;
  const std::string out = dir / ("out." + ext);
  const RunResult r = RunTool(Loud({"apply", input, out}));
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const std::string packets =
      "ffprobe -v error -select_streams a:0 -count_packets -show_entries "
      "stream=nb_read_packets -of csv=p=0 ";
  if (ext == "avi") {
    EXPECT_EQ(Count(r.err, "of audio before its first frame are not written"), 1u) << r.err;
    EXPECT_NEAR(FirstPacketTime(out, "v:0"), 0.0, 0.0011);
    return;
  }
  EXPECT_NEAR(lead(out), lead(input), GetParam().audioSlack);
  // Where the container starts each stream: MP4's edit lists hide AAC's
  // priming, Matroska starts the audio with it.
  const std::vector<double> in = StreamStarts(input), got = StreamStarts(out);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_NEAR(got[0] - got[1], in[0] - in[1], 0.025);
  if (ext != "webm") {  // copied, not re-encoded to Opus
    EXPECT_EQ(Shell(packets + Quoted(out)), Shell(packets + Quoted(input)));
  }
}

INSTANTIATE_TEST_SUITE_P(Containers, AudioLeadTest,
                         ::testing::Values(RateCase{"mp4", 0.0011}, RateCase{"mov", 0.0011},
                                           RateCase{"mkv", 0.0011}, RateCase{"webm", 0.025},
                                           RateCase{"avi", 0}),
                         [](const auto& info) { return std::string(info.param.extension); });

// An AVI that leaves frames out (a capture that dropped them) keeps the
// gaps, in AVI and elsewhere; its frames stay bit-exact through FFV1.
TEST(VariableRateTest, SparseAviKeepsItsGapsAndPixels) {
  TempDir dir;
  Shell(
      "ffmpeg -v error -f lavfi -i testsrc=size=64x48:rate=25:duration=2 "
      "-vf \"select='not(mod(n\\,3))'\" -vsync vfr -c:v ffv1 " +
      Quoted(dir / "sparse.avi"));
  const std::vector<double> in = FrameTimes(dir / "sparse.avi");
  ASSERT_EQ(in.size(), 17u);
  ASSERT_NEAR(in[1], 0.12, 1e-9);
  for (const char* out : {"out.avi", "out.mkv"}) {
    const RunResult r = RunTool(Args({"apply", dir / "sparse.avi", dir / out}));
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const std::vector<double> got = FrameTimes(dir / out);
    ASSERT_EQ(got.size(), in.size()) << out;
    for (size_t i = 0; i < in.size(); ++i) EXPECT_NEAR(got[i], in[i], 0.0011) << out << " " << i;
  }
  std::unique_ptr<FrameReader> a = OpenReader(dir / "out.avi", ReadOptions{});
  std::unique_ptr<FrameReader> b = OpenReader(dir / "out.mkv", ReadOptions{});
  SourceFrame fa, fb;
  int frames = 0;
  while (a->Next(&fa)) {
    ASSERT_TRUE(b->Next(&fb));
    EXPECT_TRUE(fa.image == fb.image) << frames++;
  }
  EXPECT_FALSE(b->Next(&fb));
}

// Rotation where the container stores it, a note where it does not.
TEST(SideDataTest, RotationGoesToMp4AndMovAndIsNotedElsewhere) {
  TempDir dir;
  MakePhoneClip(dir / "phone.mp4");
  ASSERT_NE(
      Shell("ffprobe -v error -show_streams " + Quoted(dir / "phone.mp4")).find("rotation=90"),
      std::string::npos);
  for (const char* out : {"out.mp4", "out.mov"}) {
    const RunResult r = RunTool(Args({"apply", dir / "phone.mp4", dir / out}));
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(Shell("ffprobe -v error -show_streams " + Quoted(dir / out)).find("rotation=90"),
              std::string::npos)
        << out;
  }
  const RunResult r = RunTool(Loud({"apply", dir / "phone.mp4", dir / "out.mkv"}));
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(Count(r.err, "does not keep the input's rotation (90 degrees)"), 1u) << r.err;
}

class AspectTest : public ::testing::TestWithParam<const char*> {};

// Anamorphic PAL: 720x576 pixels at 64:45 show as 16:9.
TEST_P(AspectTest, PixelAspectIsKept) {
  TempDir dir;
  Shell(
      "ffmpeg -v error -f lavfi -i testsrc=size=720x576:rate=25 -frames:v 2 -vf setsar=64/45 "
      "-c:v libx264 " +
      Quoted(dir / "pal.mp4"));
  const std::string out = dir / (std::string("out.") + GetParam());
  const RunResult r = RunTool(Args({"apply", dir / "pal.mp4", out}));
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(ProbeStream(out, "sample_aspect_ratio,display_aspect_ratio"), "64:45,16:9\n");
}

INSTANTIATE_TEST_SUITE_P(Containers, AspectTest,
                         ::testing::Values("mp4", "mov", "mkv", "webm", "avi"));

// A colour description and what each output must say of it.
struct ColorCase {
  const char* name;      // for the test's name
  const char* input;     // which input: "bt709" (8-bit H.264), "pq" (10-bit PQ), "untagged"
  const char* output;    // the output's name
  const char* expected;  // codec, pixel format, range, matrix, transfer, primaries
};

class ColorTagTest : public ::testing::TestWithParam<ColorCase> {};

TEST_P(ColorTagTest, TagsAreWrittenInEveryContainer) {
  const ColorCase& c = GetParam();
  TempDir dir;
  const std::string input = dir / (std::string(c.input) + ".mkv");
  if (std::string(c.input) == "untagged")
    Shell(
        "ffmpeg -v error -f lavfi -i testsrc=size=64x48:rate=25 -frames:v 3 -c:v ffv1 "
        "-pix_fmt yuv420p " +
        Quoted(input));
  else if (std::string(c.input) == "bt709")
    Shell(
        "ffmpeg -v error -f lavfi -i testsrc=size=64x48:rate=25 -frames:v 3 -c:v libx264 "
        "-pix_fmt yuv420p -color_primaries bt709 -color_trc bt709 -colorspace bt709 "
        "-color_range tv " +
        Quoted(input));
  else
    Shell(
        "ffmpeg -v error -f lavfi -i testsrc=size=64x48:rate=25 -frames:v 3 -c:v ffv1 "
        "-pix_fmt yuv420p10le -color_primaries bt2020 -color_trc smpte2084 "
        "-colorspace bt2020nc -color_range tv " +
        Quoted(input));
  const RunResult r = RunTool(Args({"apply", input, dir / c.output}));
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(
      ProbeStream(dir / c.output,
                  "codec_name,pix_fmt,color_space,color_primaries,color_transfer,color_range"),
      std::string(c.expected) + "\n");
}

INSTANTIATE_TEST_SUITE_P(
    Containers, ColorTagTest,
    ::testing::Values(
        ColorCase{"Bt709Mp4", "bt709", "out.mp4", "h264,yuv420p,tv,bt709,bt709,bt709"},
        ColorCase{"Bt709Mov", "bt709", "out.mov", "prores,yuv422p10le,tv,bt709,bt709,bt709"},
        // FFV1 stores RGB: the matrix says so.
        ColorCase{"Bt709Mkv", "bt709", "out.mkv", "ffv1,bgr0,pc,gbr,bt709,bt709"},
        ColorCase{"Bt709Webm", "bt709", "out.webm", "vp9,yuv420p,tv,bt709,bt709,bt709"},
        // HDR keeps its tags and its depth.
        ColorCase{"PqMp4", "pq", "out.mp4", "h264,yuv420p10le,tv,bt2020nc,smpte2084,bt2020"},
        ColorCase{"PqMov", "pq", "out.mov", "prores,yuv422p10le,tv,bt2020nc,smpte2084,bt2020"},
        ColorCase{"PqMkv", "pq", "out.mkv", "ffv1,gbrp16le,pc,gbr,smpte2084,bt2020"},
        // Read with the matrix players assume for its size, and so tagged;
        // the primaries and transfer it does not say are not made up.
        ColorCase{"UntaggedMp4", "untagged", "out.mp4",
                  "h264,yuv420p,tv,smpte170m,unknown,unknown"},
        ColorCase{"UntaggedMov", "untagged", "out.mov",
                  "prores,yuv422p10le,tv,smpte170m,unknown,unknown"}),
    [](const auto& info) { return std::string(info.param.name); });

// Chroma sits where the input's tag says, and the tag goes with it.
TEST(ColorTagTest, ChromaLocationIsKept) {
  TempDir dir;
  Shell(
      "ffmpeg -v error -f lavfi -i testsrc=size=64x48:rate=25 -frames:v 2 -c:v libx264 "
      "-pix_fmt yuv420p -chroma_sample_location topleft " +
      Quoted(dir / "in.mp4"));
  ASSERT_EQ(ProbeStream(dir / "in.mp4", "chroma_location"), "topleft\n");
  for (const char* out : {"out.mp4", "out.webm"}) {
    ASSERT_EQ(RunTool(Args({"apply", dir / "in.mp4", dir / out})).exitCode, 0);
    EXPECT_EQ(ProbeStream(dir / out, "chroma_location"), "topleft\n") << out;
  }
}

// A YUV video keeps its chroma where the codec stores it (FFV1 stores RGB,
// which loses none); 4:4:4 has no chroma to halve, so an odd size goes
// where 4:2:0 refuses it with the fix named.
struct ChromaCase {
  const char* input;     // its pixel format and size
  const char* output;    // the output's extension
  const char* expected;  // profile,pix_fmt ffprobe gives, or the refusal's words
  bool refused = false;  // the output is refused
};

class ChromaTest : public ::testing::TestWithParam<ChromaCase> {};

TEST_P(ChromaTest, TheInputsChromaIsKeptWhereTheCodecStoresIt) {
  const ChromaCase& c = GetParam();
  TempDir dir;
  const std::string in = c.input;
  const std::string input = dir / (in + ".mkv");
  Shell("ffmpeg -v error -f lavfi -i testsrc=size=" + in.substr(in.find('_') + 1) +
        ":rate=25 -frames:v 2 -pix_fmt " + in.substr(0, in.find('_')) + " -c:v ffv1 " +
        Quoted(input));
  const std::string out = dir / (std::string("out.") + c.output);
  const RunResult r = RunTool(Args({"apply", input, out}));
  if (c.refused) {
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find(c.expected), std::string::npos) << r.err;
    return;
  }
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(ProbeStream(out, "profile,pix_fmt"), std::string(c.expected) + "\n");
}

INSTANTIATE_TEST_SUITE_P(
    Formats, ChromaTest,
    ::testing::Values(ChromaCase{"yuv444p_64x48", "mp4", "High 4:4:4 Predictive,yuv444p"},
                      ChromaCase{"yuv444p_64x48", "webm", "Profile 1,yuv444p"},
                      // The ProRes decoder gives 4444 at 12 bits.
                      ChromaCase{"yuv444p_64x48", "mov", "4444,yuv444p12le"},
                      ChromaCase{"yuv444p_64x48", "mkv", "unknown,bgr0"},
                      ChromaCase{"yuv422p10le_64x48", "mp4", "High 4:2:2,yuv422p10le"},
                      ChromaCase{"yuv422p10le_64x48", "webm", "Profile 3,yuv422p10le"},
                      ChromaCase{"yuv422p10le_64x48", "mov", "HQ,yuv422p10le"},
                      ChromaCase{"yuv420p_64x48", "mp4", "High,yuv420p"},
                      ChromaCase{"yuv444p_641x479", "mp4", "High 4:4:4 Predictive,yuv444p"},
                      ChromaCase{"yuv420p_641x479", "mp4",
                                 "yuv420p needs an even width and height; the clip is 641x479; "
                                 "--pix-fmt yuv444p (chroma at full size) or an .mkv output "
                                 "takes it",
                                 true},
                      ChromaCase{"yuv420p_641x479", "mov",
                                 "yuv422p10le needs an even width; the clip is 641x479; "
                                 "--pix-fmt yuv444p10le (chroma at full size)",
                                 true}),
    [](const auto& info) {
      std::string name = std::string(info.param.input) + "_" + info.param.output;
      for (char& ch : name)
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
      return name;
    });

// ProRes 4444 holds alpha and more than 10 bits; 422 HQ holds neither.
TEST(ProResTest, AlphaAndDepthMake4444) {
  TempDir dir;
  Shell(
      "ffmpeg -v error -f lavfi -i testsrc=size=64x48:rate=25 -frames:v 3 "
      "-vf \"format=rgba,geq=r='r(X,Y)':g='g(X,Y)':b='b(X,Y)':a='X*4'\" -pix_fmt bgra "
      "-c:v ffv1 " +
      Quoted(dir / "alpha.mkv"));
  Shell(
      "ffmpeg -v error -f lavfi -i testsrc=size=64x48:rate=25 -frames:v 3 -pix_fmt rgb48le "
      "-c:v ffv1 " +
      Quoted(dir / "deep.mkv"));
  Shell("ffmpeg -v error -f lavfi -i testsrc=size=64x48:rate=25 -frames:v 3 -c:v ffv1 " +
        Quoted(dir / "plain.mkv"));
  struct Case {
    const char *input, *expected;
  };
  for (const Case& c :
       {Case{"alpha.mkv", "4444,yuva444p12le\n"}, Case{"deep.mkv", "4444,yuv444p12le\n"},
        Case{"plain.mkv", "HQ,yuv422p10le\n"}}) {
    const RunResult r = RunTool(Args({"apply", dir / c.input, dir / "out.mov"}));
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // The ProRes decoder gives 4444 at 12 bits.
    EXPECT_EQ(ProbeStream(dir / "out.mov", "profile,pix_fmt"), c.expected) << c.input;
    if (std::string(c.input) == "alpha.mkv") {
      ReadOptions eight;
      eight.depth = DepthChoice::k8;
      std::unique_ptr<FrameReader> in = OpenReader(dir / c.input, eight);
      std::unique_ptr<FrameReader> out = OpenReader(dir / "out.mov", eight);
      SourceFrame a, b;
      ASSERT_TRUE(in->Next(&a) && out->Next(&b));
      // Alpha goes through ProRes's 10-bit input: within one 8-bit step.
      int worst = 0;
      for (int32_t y = 0; y < a.image.height; ++y)
        for (int32_t x = 0; x < a.image.width; ++x)
          worst = std::max(worst, std::abs(int(a.image.Get(x, y, 3)) - int(b.image.Get(x, y, 3))));
      EXPECT_LE(worst, 1);
    }
    ASSERT_EQ(RunTool(Args({"apply", "-y", dir / c.input, dir / "out.mov"})).exitCode, 0);
    std::remove((dir / "out.mov").c_str());
  }
}

// One note for each thing the output loses, once however often it is met,
// none with -q.
struct NoteCase {
  const char* name;                // for the test's name
  const char* input;               // "alpha" (8-bit RGBA), "deep" (16-bit RGB), "untagged", "pcm"
  const char* output;              // the output's name
  std::vector<const char*> notes;  // what the notes say, one each
};

class VideoNotesTest : public ::testing::TestWithParam<NoteCase> {};

TEST_P(VideoNotesTest, EachLossIsOneNote) {
  const NoteCase& c = GetParam();
  TempDir dir;
  const std::string input = dir / (std::string(c.input) + ".mkv");
  const std::string source = std::string(c.input);
  const std::string video = "ffmpeg -v error -f lavfi -i testsrc=size=64x48:rate=25:duration=0.12 ";
  if (source == "alpha")
    Shell(video + "-pix_fmt bgra -c:v ffv1 " + Quoted(input));
  else if (source == "deep")
    Shell(video + "-pix_fmt rgb48le -c:v ffv1 " + Quoted(input));
  else if (source == "untagged")
    Shell(video + "-pix_fmt yuv420p -c:v ffv1 " + Quoted(input));
  else
    Shell(video + "-f lavfi -i sine=sample_rate=48000:duration=0.2 -c:v ffv1 -c:a pcm_s16le " +
          Quoted(input));
  const RunResult r = RunTool(Loud({"apply", input, dir / c.output}));
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(Count(r.err, "autocolor: note: "), c.notes.size()) << r.err;
  for (const char* note : c.notes) EXPECT_EQ(Count(r.err, note), 1u) << note << "\n" << r.err;
  const RunResult quiet = RunTool(Loud({"apply", "-q", "-y", input, dir / c.output}));
  ASSERT_EQ(quiet.exitCode, 0);
  EXPECT_EQ(quiet.err, "");
}

INSTANTIATE_TEST_SUITE_P(
    Losses, VideoNotesTest,
    ::testing::Values(
        NoteCase{"AlphaIntoH264", "alpha", "out.mp4", {"alpha is not written: yuv420p has none"}},
        NoteCase{"DepthIntoH264",
                 "deep",
                 "out.mp4",
                 {"the input's 16-bit samples are written at 10 bits, the most h264 stores"}},
        NoteCase{"ColourAssumed",
                 "untagged",
                 "out.mp4",
                 {"untagged.mkv: its video has no colour matrix tag; read as BT.601"}},
        NoteCase{"PcmIntoMp4",
                 "pcm",
                 "out.mp4",
                 {"the input's audio stream 1 (pcm_s16le) is re-encoded to aac: .mp4 cannot "
                  "hold pcm_s16le"}},
        NoteCase{"AlphaKeptInMov", "alpha", "out.mov", {}}),
    [](const auto& info) { return std::string(info.param.name); });

// An interlaced clip, its fields in `order` (FFmpeg's "tt", "bb"...).
void MakeInterlacedClip(const std::string& path, const std::string& order) {
  Shell("ffmpeg -v error -f lavfi -i testsrc=size=64x48:rate=25 -frames:v 3 -vf setfield=" +
        std::string(order[0] == 't' ? "tff" : "bff") + " -c:v ffv1 -field_order " + order + " " +
        Quoted(path));
}

// The encoders that code fields mark each frame with the field shown
// first, bottom as well as top; the others leave it to the container.
TEST(InterlaceTest, EachFrameKeepsTheFieldShownFirst) {
  TempDir dir;
  MakeInterlacedClip(dir / "bottom.mkv", "bb");
  for (const char* out : {"out.mp4", "out.mov", "out.mkv"}) {
    const RunResult r = RunTool(Args({"apply", dir / "bottom.mkv", dir / out}));
    ASSERT_EQ(r.exitCode, 0) << r.err;
    if (std::string(out) == "out.mkv") {
      EXPECT_EQ(ProbeStream(dir / out, "field_order"), "bb\n");
      continue;
    }
    const std::string frames = Shell(
        "ffprobe -v error -select_streams v:0 -show_entries "
        "frame=interlaced_frame,top_field_first " +
        Quoted(dir / out));
    EXPECT_EQ(Count(frames, "interlaced_frame=1"), 3u) << out << "\n" << frames;
    EXPECT_EQ(Count(frames, "top_field_first=0"), 3u) << out << "\n" << frames;
  }
}

// The subtitle of the rich clip, as SubRip.
const char kRichSubtitle[] = "1\n00:00:00,100 --> 00:00:00,500\nHello\n\n";

// A clip with audio, subtitles, chapters and tags.
void MakeRichClip(const TempDir& dir, const std::string& path) {
  WriteFile(dir / "subs.srt", kRichSubtitle);
  WriteFile(dir / "meta.txt",
            ";FFMETADATA1\ntitle=The Clip\n[CHAPTER]\nTIMEBASE=1/1000\nSTART=0\nEND=400\n"
            "title=One\n[CHAPTER]\nTIMEBASE=1/1000\nSTART=400\nEND=800\ntitle=Two\n");
  Shell(
      "ffmpeg -v error -f lavfi -i testsrc=size=64x48:rate=25:duration=0.8 -f lavfi "
      "-i sine=sample_rate=48000:duration=0.8 -i " +
      Quoted(dir / "subs.srt") + " -i " + Quoted(dir / "meta.txt") +
      " -map 0 -map 1 -map 2 -map_metadata 3 -map_chapters 3 -c:v ffv1 -c:a pcm_s16le "
      "-c:s srt -metadata:s:a:0 language=fra -metadata:s:v:0 title=Picture " +
      Quoted(path));
}

// The first event of the first subtitle stream of `path`: when it shows
// after the first frame and for how long, in seconds, and its text (as
// SubRip).  MP4's timed text fills the time between events with empty
// ones, which are passed over.
struct SubtitleEvent {
  double at = -1, lasting = -1;
  std::string text;
};

SubtitleEvent FirstSubtitle(const std::string& path) {
  std::istringstream lines(
      Shell("ffprobe -v error -select_streams s:0 -show_entries "
            "packet=pts_time,duration_time,size -of csv=p=0 " +
            Quoted(path)));
  SubtitleEvent event;
  for (std::string line; std::getline(lines, line);) {
    double at = 0, lasting = 0;
    int size = 0;
    if (std::sscanf(line.c_str(), "%lf,%lf,%d", &at, &lasting, &size) == 3 && size > 2) {
      event.at = at - FirstPacketTime(path, "v:0");
      event.lasting = lasting;
      break;
    }
  }
  event.text = Shell("ffmpeg -v error -i " + Quoted(path) + " -map 0:s:0 -f srt -");
  return event;
}

// The rich clip's subtitle, where `path` keeps it.
void ExpectTheRichSubtitle(const std::string& path) {
  const SubtitleEvent event = FirstSubtitle(path);
  EXPECT_NEAR(event.at, 0.1, 0.0011) << path;
  EXPECT_NEAR(event.lasting, 0.4, 0.0011) << path;
  EXPECT_NE(event.text.find("\nHello\n"), std::string::npos) << path << ": " << event.text;
}

std::string Chapters(const std::string& path) {
  return Shell(
      "ffprobe -v error -show_entries chapter=start_time,end_time:chapter_tags=title "
      "-of csv=p=0 " +
      Quoted(path));
}

// Every container's row holds: an output written in it has the row's
// codec, keeps rotation, field order, colour tags, HDR metadata, chapters
// and subtitles exactly where the row says it holds them, falls back to the row's audio
// codec where it cannot hold the input's, and carries a piece's tag under
// the row's key.
// A new row is held to its word here without a line of its own.
class ContainerRowTest : public ::testing::TestWithParam<Container> {};

TEST_P(ContainerRowTest, AnOutputKeepsWhatItsRowSays) {
  const Container& row = GetParam();
  TempDir dir;
  MakePhoneClip(dir / "phone.mp4");     // rotated, variable rate, AAC audio
  MakeRichClip(dir, dir / "rich.mkv");  // PCM audio, subtitles, chapters
  // HDR10: PQ, its mastering display and light levels in the frames' SEI.
  Shell(
      "ffmpeg -v error -f lavfi -i testsrc=size=64x48:rate=25 -frames:v 3 -c:v libx265 "
      "-pix_fmt yuv420p10le -color_primaries bt2020 -color_trc smpte2084 -colorspace bt2020nc "
      "-x265-params 'log-level=error:master-display=G(13250,34500)B(7500,3000)R(34000,16000)"
      "WP(15635,16450)L(10000000,1):max-cll=1000,400' " +
      Quoted(dir / "tagged.mkv"));
  MakeInterlacedClip(dir / "interlaced.mkv", "tt");
  const std::string ext = std::string(".") + row.extension;

  // The first field ffprobe gives (a rotated stream's side data follows it).
  const auto first = [](const std::string& csv) { return csv.substr(0, csv.find_first_of(",\n")); };
  const std::string phoneOut = dir / ("out-phone" + ext);
  const RunResult phone = RunTool(Loud({"apply", dir / "phone.mp4", phoneOut}));
  ASSERT_EQ(phone.exitCode, 0) << phone.err;
  EXPECT_EQ(first(ProbeStream(phoneOut, "codec_name")), row.defaultCodec);
  EXPECT_EQ(Shell("ffprobe -v error -show_streams " + Quoted(phoneOut)).find("rotation=90") !=
                std::string::npos,
            row.rotation);
  EXPECT_EQ(Count(phone.err, "does not keep the input's rotation"), row.rotation ? 0u : 1u)
      << phone.err;

  const std::string interlacedOut = dir / ("out-interlaced" + ext);
  const RunResult interlaced = RunTool(Loud({"apply", dir / "interlaced.mkv", interlacedOut}));
  ASSERT_EQ(interlaced.exitCode, 0) << interlaced.err;
  EXPECT_EQ(first(ProbeStream(interlacedOut, "field_order")) == "tt", row.fieldOrder);
  EXPECT_EQ(Count(interlaced.err, "does not keep the input's interlacing (top field first)"),
            row.fieldOrder ? 0u : 1u)
      << interlaced.err;

  const std::string taggedOut = dir / ("out-tagged" + ext);
  const RunResult tagged = RunTool(Loud({"apply", dir / "tagged.mkv", taggedOut}));
  ASSERT_EQ(tagged.exitCode, 0) << tagged.err;
  EXPECT_EQ(first(ProbeStream(taggedOut, "color_primaries")), row.colorTags ? "bt2020" : "unknown");
  const std::string hdr = Shell("ffprobe -v error -show_streams " + Quoted(taggedOut));
  for (const char* kept : {"max_luminance=1000", "max_content=1000", "max_average=400"})
    EXPECT_EQ(hdr.find(kept) != std::string::npos, row.hdrMetadata) << kept << "\n" << hdr;
  EXPECT_EQ(Count(tagged.err, "does not keep the input's HDR10 metadata"),
            row.hdrMetadata ? 0u : 1u)
      << tagged.err;

  const std::string richOut = dir / ("out-rich" + ext);
  const RunResult rich = RunTool(Loud({"apply", dir / "rich.mkv", richOut}));
  ASSERT_EQ(rich.exitCode, 0) << rich.err;
  EXPECT_EQ(Chapters(richOut).empty(), !row.chapters);
  // SubRip copied where the row holds it, else converted to its text codec.
  const std::string subtitles = row.subtitles ? "subrip" : row.subtitleText ? row.subtitleText : "";
  EXPECT_EQ(first(ProbeStream(richOut, "codec_name", "s")), subtitles);
  if (!subtitles.empty()) ExpectTheRichSubtitle(richOut);
  const std::string audio = first(ProbeStream(richOut, "codec_name", "a:0"));
  EXPECT_TRUE(audio == "pcm_s16le" || audio == row.audioFallback) << audio;

  const std::string pieceOut = dir / ("piece" + ext);
  const RunResult piece = RunTool(Args({"apply", "--segment", dir / "rich.mkv", pieceOut}));
  ASSERT_EQ(piece.exitCode, 0) << piece.err;
  EXPECT_NE(Shell("ffprobe -v error -show_entries format_tags=" + std::string(row.pieceTagKey) +
                  " -of csv=p=0 " + Quoted(pieceOut))
                .find("frames=0-19;"),
            std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Containers, ContainerRowTest, ::testing::ValuesIn(Containers()),
                         [](const auto& info) { return std::string(info.param.extension); });

TEST(OtherStreamsTest, AudioSubtitlesChaptersAndTagsAreKeptOrNoted) {
  TempDir dir;
  MakeRichClip(dir, dir / "rich.mkv");
  const std::string chapters = Chapters(dir / "rich.mkv");
  ASSERT_EQ(chapters, "0.000000,0.400000,One\n0.400000,0.800000,Two\n");
  struct Case {
    const char* output;
    const char* streams;             // codec_name,codec_type a line (MP4 chapters are a track)
    bool chapters;                   // the container keeps them
    std::vector<const char*> notes;  // what is noted
  };
  for (const Case& c :
       {Case{"out.mkv", "ffv1,video\npcm_s16le,audio\nsubrip,subtitle\n", true, {}},
        Case{"out.mp4",
             "h264,video\naac,audio\nmov_text,subtitle\nbin_data,data\n",
             true,
             {"audio stream 1 (pcm_s16le) is re-encoded to aac",
              "subtitle stream 2 (subrip) is converted to mov_text: .mp4 cannot hold subrip"}},
        Case{"out.avi",
             "ffv1,video\npcm_s16le,audio\n",
             false,
             {"AVI holds no chapters; the input's 2 are not written",
              "subtitle stream 2 (subrip) is not written: .avi cannot hold it (.mkv can)"}}}) {
    const std::string out = dir / c.output;
    const RunResult r = RunTool(Loud({"apply", "-y", dir / "rich.mkv", out}));
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(Shell("ffprobe -v error -show_entries stream=codec_type,codec_name -of csv=p=0 " +
                    Quoted(out)),
              c.streams)
        << c.output;
    for (const char* note : c.notes) EXPECT_EQ(Count(r.err, note), 1u) << note << "\n" << r.err;
    EXPECT_EQ(Count(r.err, "autocolor: note: "), c.notes.size()) << r.err;
    EXPECT_EQ(Chapters(out), c.chapters ? chapters : "") << c.output;
    EXPECT_EQ(Shell("ffprobe -v error -show_entries format_tags=title -of csv=p=0 " + Quoted(out)),
              "The Clip\n")
        << c.output;
    if (std::string(c.output) != "out.avi") {
      EXPECT_EQ(Shell("ffprobe -v error -select_streams a:0 -show_entries stream_tags=language "
                      "-of csv=p=0 " +
                      Quoted(out)),
                "fra\n")
          << c.output;
    }
  }
  // Part of the clip: its chapters are cut to it and start with it.
  ASSERT_EQ(
      RunTool(Args({"apply", "--frames", "5-14", dir / "rich.mkv", dir / "part.mkv"})).exitCode, 0);
  EXPECT_EQ(Chapters(dir / "part.mkv"), "0.000000,0.200000,One\n0.200000,0.400000,Two\n");
}

// MP4's timed text goes into Matroska as ASS and into WebM as WebVTT, its
// events at their times; AVI holds no text at all.
TEST(OtherStreamsTest, TextSubtitlesAreConvertedWhereTheContainerCannotHoldThem) {
  TempDir dir;
  WriteFile(dir / "subs.srt", kRichSubtitle);
  Shell("ffmpeg -v error -f lavfi -i testsrc=size=64x48:rate=25:duration=0.8 -i " +
        Quoted(dir / "subs.srt") + " -c:v libx264 -c:s mov_text " + Quoted(dir / "timed.mp4"));
  struct Case {
    const char* output;
    const char* codec;  // of its subtitles; empty: none
    const char* note;
  };
  for (const Case& c :
       {Case{"out.mkv", "ass", "(mov_text) is converted to ass: .mkv cannot hold mov_text"},
        Case{"out.webm", "webvtt", "(mov_text) is converted to webvtt: .webm cannot hold mov_text"},
        Case{"out.avi", "", "(mov_text) is not written: .avi cannot hold it (.mkv can)"}}) {
    const std::string out = dir / c.output;
    const RunResult r = RunTool(Loud({"apply", dir / "timed.mp4", out}));
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(Count(r.err, c.note), 1u) << r.err;
    EXPECT_EQ(ProbeStream(out, "codec_name", "s"), *c.codec ? std::string(c.codec) + "\n" : "");
    if (*c.codec) ExpectTheRichSubtitle(out);
  }
}

TEST(OutputControlsTest, CodecsPixelFormatsAndAudio) {
  TempDir dir;
  Shell(
      "ffmpeg -v error -f lavfi -i testsrc=size=64x48:rate=25:duration=0.4 -f lavfi "
      "-i sine=sample_rate=44100:duration=0.4 -c:v ffv1 -c:a pcm_s16le " +
      Quoted(dir / "in.mkv"));
  struct Case {
    std::vector<std::string> options;
    const char* output;
    const char* streams;  // codec_name,codec_type,pix_fmt a line
  };
  for (const Case& c : {
           Case{{"--codec", "hevc"}, "hevc.mp4", "hevc,video,yuv420p\naac,audio\n"},
           Case{{"--codec", "h264", "--pix-fmt", "yuv444p", "--preset", "veryfast"},
                "h264.mkv",
                "h264,video,yuv444p\npcm_s16le,audio\n"},
           Case{{}, "default.webm", "vp9,video,yuv420p\nopus,audio\n"},
           Case{{"-an"}, "silent.mov", "prores,video,yuv422p10le\n"},
           Case{{"--audio-codec", "flac"}, "flac.mkv", "ffv1,video,bgr0\nflac,audio\n"},
       }) {
    std::vector<std::string> args = {"apply"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    args.insert(args.end(), {dir / "in.mkv", dir / c.output});
    const RunResult r = RunTool(Args(args));
    ASSERT_EQ(r.exitCode, 0) << c.output << ": " << r.err;
    EXPECT_EQ(Shell("ffprobe -v error -show_entries stream=codec_type,codec_name,pix_fmt "
                    "-of csv=p=0 " +
                    Quoted(dir / c.output)),
              c.streams)
        << c.output;
  }
  // Opus takes 48 kHz, not the input's 44.1.
  EXPECT_EQ(ProbeStream(dir / "default.webm", "sample_rate", "a:0"), "48000\n");
  // A lower rate factor keeps more.
  for (const char* crf : {"10", "40"})
    ASSERT_EQ(RunTool(Args({"apply", "--crf", crf, dir / "in.mkv",
                            dir / (std::string("crf") + crf + ".mp4")}))
                  .exitCode,
              0);
  EXPECT_GT(std::stoll(ProbeStream(dir / "crf10.mp4", "bit_rate")),
            2 * std::stoll(ProbeStream(dir / "crf40.mp4", "bit_rate")));
}

// Choices the output cannot take are refused before anything is written.
TEST(OutputControlsTest, ChoicesTheOutputCannotTakeAreRefused) {
  TempDir dir;
  Shell("ffmpeg -v error -f lavfi -i testsrc=size=64x48:rate=25:duration=0.2 -c:v ffv1 " +
        Quoted(dir / "in.mkv"));
  struct Case {
    std::vector<std::string> options;
    const char* output;
    const char* message;
  };
  for (const Case& c : {
           Case{{"--crf", "20"}, "out.mkv", "--crf applies to h264, hevc, vp9 and av1, not ffv1"},
           Case{{"--crf", "60"}, "out.mp4", "--crf: h264 takes 0 to 51"},
           Case{{"--preset", "fast"},
                "out.mov",
                "--preset applies to h264, hevc and av1, not prores"},
           Case{{"--pix-fmt", "rgb24"}, "out.mp4", "--pix-fmt: the h264 encoder takes yuv420p"},
           Case{{"--codec", "prores"}, "out.webm", ".webm cannot hold prores video"},
           Case{{"--codec", "theora"},
                "out.mkv",
                "\"theora\" is not ffv1, h264 (libx264), hevc (libx265), prores"},
           Case{{"--quality", "90"}, "out.mp4", "--quality applies to still images"},
       }) {
    std::vector<std::string> args = {"apply"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    args.insert(args.end(), {dir / "in.mkv", dir / c.output});
    const RunResult r = RunTool(Args(args));
    EXPECT_EQ(r.exitCode, kExitUsage) << c.output;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_EQ(dir.Names(), std::vector<std::string>{"in.mkv"});
  }
}

// The options parse into the write options, a still's codec and quality
// too, which the image writer takes.
TEST(OutputControlsTest, OptionsParse) {
  const auto parse = [](std::vector<std::string> args) {
    args.insert(args.begin(), "autocolor");
    std::vector<const char*> argv;
    for (const std::string& a : args) argv.push_back(a.c_str());
    return ParseCommandLine(int(argv.size()), argv.data(),
                            [](const std::string&) { return ParamTable(); });
  };
  const Options o =
      parse({"apply", "--codec", "hevc", "--crf=22", "--quality", "85", "--preset", "slow",
             "--pix-fmt", "yuv420p10le", "--audio-codec", "opus", "a.mkv", "b.mp4"});
  EXPECT_EQ(o.encode.codec, "hevc");
  EXPECT_EQ(o.encode.crf, 22);
  EXPECT_EQ(o.encode.quality, 85);
  EXPECT_EQ(o.encode.preset, "slow");
  EXPECT_EQ(o.encode.pixelFormat, "yuv420p10le");
  EXPECT_EQ(o.encode.audioCodec, "opus");
  EXPECT_FALSE(o.encode.dropAudio);
  EXPECT_TRUE(parse({"apply", "-an", "a.mkv", "b.mp4"}).encode.dropAudio);
  for (const std::vector<std::string>& bad :
       {std::vector<std::string>{"apply", "--crf", "64", "a", "b"},
        {"apply", "--quality", "0", "a", "b"},
        {"apply", "--codec", "", "a", "b"},
        {"apply", "-an", "--audio-codec", "aac", "a", "b"},
        {"analyze", "--codec", "h264", "a"}})
    EXPECT_THROW(parse(bad), UsageError) << bad[1];
  // The help's words, whatever its line breaks.
  const std::string help = std::regex_replace(HelpText(ParamTable()), std::regex("\\s+"), " ");
  for (const char* option : {"--codec NAME", "--crf N", "--quality N", "--preset NAME",
                             "--pix-fmt NAME", "-an ", "--audio-codec NAME", ".webm VP9 and Opus"})
    EXPECT_NE(help.find(option), std::string::npos) << option;
}

}  // namespace
}  // namespace autocolor::cli
