// Inputs read in full and numbers kept: animated GIF, PNG and WebP read as
// clips of all their frames with their own timing; names with '%' that are
// files; a sequence's own numbers in analyze's output and --start numbering
// the frames of a video written as a sequence.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <regex>
#include <sstream>

#include "cli_errors.h"
#include "media/animation/animated_images.h"
#include "media/media.h"
#include "tool_runner.h"

namespace autocolor::cli {
namespace {

using testing::RunResult;
using testing::RunTool;
using testing::Shell;
using testing::TempDir;
using testing::TestImage;
using testing::WriteImageFile;

std::vector<std::string> Args(std::vector<std::string> args, bool quiet = true) {
  args.insert(args.begin() + 1, {"--plugin", AUTOCOLOR_MODULE_PATH});
  if (quiet) args.insert(args.begin() + 1, "-q");
  return args;
}

std::string Quoted(const std::string& path) {
  return "'" + path + "'";
}

// Frames that differ from each other, written as f_0.png, f_1.png...
std::vector<hostkit::RgbaImage> WriteFrames(const TempDir& dir, int count, bool alpha) {
  std::vector<hostkit::RgbaImage> frames;
  for (int i = 0; i < count; ++i) {
    frames.push_back(TestImage(24, 16, 8, alpha, 3 * i));
    WriteImageFile(dir / ("f_" + std::to_string(i) + ".png"), frames.back(), alpha);
  }
  return frames;
}

// How ffmpeg writes each kind of animation; WebP losslessly, so that its
// frames must come back as they went in.
struct AnimationKind {
  const char* name;     // for the test's name
  const char* file;     // the file written
  const char* options;  // ffmpeg's output options
  bool alpha;           // the frames carry alpha
};

const AnimationKind kKinds[] = {
    {"Gif", "anim.gif", "-f gif", false},
    {"Apng", "anim.png", "-plays 0 -f apng", true},
    {"Webp", "anim.webp", "-c:v libwebp_anim -lossless 1 -f webp", false},
    {"WebpAlpha", "anim.webp", "-c:v libwebp_anim -lossless 1 -f webp", true},
};

// Encodes f_0.png... into `kind` at 5 frames a second.
std::string EncodeConstant(const TempDir& dir, const AnimationKind& kind) {
  Shell("ffmpeg -v error -framerate 5 -i " + Quoted(dir / "f_%d.png") + " " + kind.options + " " +
        Quoted(dir / kind.file));
  return dir / kind.file;
}

// Encodes f_0.png... with the frames showing `seconds` each (multiples of
// 1/25 s, which is ffmpeg's step here).  A last frame follows, f_0.png again,
// for ffmpeg to time as it likes: a last frame's time is not the input's.
std::string EncodeVariable(const TempDir& dir, const AnimationKind& kind,
                           const std::vector<double>& seconds) {
  std::ostringstream list;
  for (size_t i = 0; i < seconds.size(); ++i)
    list << "file 'f_" << i << ".png'\nduration " << seconds[i] << "\n";
  list << "file 'f_0.png'\n";
  testing::WriteFile(dir / "list.txt", list.str());
  Shell("ffmpeg -v error -f concat -i " + Quoted(dir / "list.txt") + " -vsync vfr " + kind.options +
        " " + Quoted(dir / kind.file));
  return dir / kind.file;
}

std::vector<hostkit::RgbaImage> ReadAll(FrameReader& reader) {
  std::vector<hostkit::RgbaImage> frames;
  SourceFrame frame;
  while (reader.Next(&frame)) frames.push_back(frame.image);
  return frames;
}

// The frames as ffmpeg's own decoder composes them, in 8-bit RGBA.
std::vector<hostkit::RgbaImage> DecodedByFfmpeg(const std::string& path, int32_t width,
                                                int32_t height) {
  const std::string raw =
      Shell("ffmpeg -v error -i " + Quoted(path) + " -f rawvideo -pix_fmt rgba -");
  std::vector<hostkit::RgbaImage> frames;
  const size_t size = size_t(width) * size_t(height) * 4;
  for (size_t at = 0; at + size <= raw.size(); at += size) {
    frames.push_back(hostkit::RgbaImage::Make(width, height, 8));
    frames.back().bytes.assign(raw.begin() + std::ptrdiff_t(at),
                               raw.begin() + std::ptrdiff_t(at + size));
  }
  return frames;
}

// What the reference says the frames are: the originals where the format
// keeps them (WebP lossless, APNG), else ffmpeg's decode (GIF's palette).
std::vector<hostkit::RgbaImage> Expected(const AnimationKind& kind, const std::string& path,
                                         std::vector<hostkit::RgbaImage> originals) {
  if (std::string(kind.name) == "Gif") return DecodedByFfmpeg(path, 24, 16);
  return originals;
}

// Colour where alpha is not 0 (a lossless encoder may store anything under
// a transparent pixel), and alpha everywhere.
bool SameVisiblePixels(const hostkit::RgbaImage& a, const hostkit::RgbaImage& b) {
  if (a.width != b.width || a.height != b.height || a.bits != b.bits) return false;
  for (int32_t y = 0; y < a.height; ++y)
    for (int32_t x = 0; x < a.width; ++x) {
      if (a.Get(x, y, 3) != b.Get(x, y, 3)) return false;
      for (int c = 0; c < 3 && a.Get(x, y, 3) != 0; ++c)
        if (a.Get(x, y, c) != b.Get(x, y, c)) return false;
    }
  return true;
}

std::string Probe(const std::string& path, const std::string& entries) {
  return Shell("ffprobe -v error -count_frames -show_entries " + entries +
               " -of default=nw=1:nk=1 " + Quoted(path));
}

class AnimatedImageTest : public ::testing::TestWithParam<AnimationKind> {};

TEST_P(AnimatedImageTest, EveryFrameAtItsOwnConstantRate) {
  const AnimationKind& kind = GetParam();
  TempDir dir;
  const std::vector<hostkit::RgbaImage> originals = WriteFrames(dir, 4, kind.alpha);
  const std::string path = EncodeConstant(dir, kind);

  std::unique_ptr<FrameReader> reader = OpenReader(path, ReadOptions{});
  const ClipInfo& info = reader->info();
  EXPECT_EQ(info.kind, MediaKind::kVideo);
  EXPECT_EQ(info.frameCount, 4);
  EXPECT_EQ(info.rate.num, 5u);
  EXPECT_EQ(info.rate.den, 1u);
  EXPECT_TRUE(info.notes.empty()) << info.notes.front();
  ASSERT_EQ(info.delays.durations.size(), 4u);
  for (int64_t d : info.delays.durations) EXPECT_EQ(d * 5, info.delays.ticksPerSecond);
  EXPECT_EQ(info.alpha, kind.alpha || std::string(kind.name) == "Gif");  // GIF may be transparent

  const std::vector<hostkit::RgbaImage> frames = ReadAll(*reader);
  const std::vector<hostkit::RgbaImage> expected = Expected(kind, path, originals);
  ASSERT_EQ(frames.size(), 4u);
  ASSERT_EQ(expected.size(), 4u);
  for (size_t i = 0; i < frames.size(); ++i) {
    EXPECT_TRUE(SameVisiblePixels(frames[i], expected[i])) << "frame " << i;
    if (!kind.alpha) {
      EXPECT_EQ(frames[i].Get(0, 0, 3), 255) << "opaque";
    }
  }
  EXPECT_FALSE(SameVisiblePixels(frames[3], frames[0])) << "the frames differ";

  // Through the tool: every frame, at the same rate, for 0.8 s.
  const RunResult r = RunTool(Args({"apply", path, dir / "out.mkv"}, false));
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.err.find("note"), std::string::npos) << r.err;
  EXPECT_EQ(Probe(dir / "out.mkv", "stream=nb_read_frames,r_frame_rate"), "5/1\n4\n");
  EXPECT_NEAR(std::stod(Probe(dir / "out.mkv", "format=duration")), 0.8, 0.001);
}

TEST_P(AnimatedImageTest, VariableDelaysPlayAtTheirAverageRateWithANote) {
  const AnimationKind& kind = GetParam();
  TempDir dir;
  WriteFrames(dir, 4, kind.alpha);
  const std::string path = EncodeVariable(dir, kind, {0.08, 0.2, 0.04, 0.4});

  std::unique_ptr<FrameReader> reader = OpenReader(path, ReadOptions{});
  const ClipInfo& info = reader->info();
  ASSERT_EQ(info.frameCount, 5);
  const FrameDelays& times = info.delays;
  ASSERT_EQ(times.durations.size(), 5u);
  const double shown[4] = {0.08, 0.2, 0.04, 0.4};
  int64_t total = 0;
  for (size_t i = 0; i < 5; ++i) {
    if (i < 4) {
      EXPECT_NEAR(double(times.durations[i]) / double(times.ticksPerSecond), shown[i], 1e-9);
    }
    total += times.durations[i];
  }
  // The average rate: five frames in the clip's own length.
  EXPECT_NEAR(info.rate.PerSecond(), 5.0 * double(times.ticksPerSecond) / double(total), 1e-6);
  ASSERT_EQ(info.notes.size(), 1u);
  EXPECT_NE(info.notes[0].find(path + ": its frames show for 0.04 to "), std::string::npos)
      << info.notes[0];
  EXPECT_NE(info.notes[0].find("average rate"), std::string::npos) << info.notes[0];
  // Each frame keeps its own time in the clip.
  ASSERT_EQ(info.times.starts.size(), 5u);
  EXPECT_FALSE(info.times.constantRate);
  int64_t at = 0;
  for (size_t i = 0; i < 5; ++i) {
    EXPECT_EQ(info.times.starts[i], at) << i;
    at += times.durations[i];
  }
  EXPECT_EQ(ReadAll(*reader).size(), 5u);

  // The note is one line on stderr, none with -q; the output keeps the
  // clip's length and each frame's time.
  const RunResult r = RunTool(Args({"apply", path, dir / "out.mkv"}, false));
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.err.find("autocolor: note: " + info.notes[0] + "\n"), std::string::npos) << r.err;
  EXPECT_NEAR(std::stod(Probe(dir / "out.mkv", "format=duration")),
              double(total) / double(times.ticksPerSecond), 0.01);
  std::istringstream shownAt(
      Shell("ffprobe -v error -select_streams v:0 -show_entries frame=pts_time -of csv=p=0 '" +
            dir / "out.mkv" + "'"));
  double expectedAt = 0;
  for (size_t i = 0; i < 5; ++i) {
    double got = -1;
    shownAt >> got;
    EXPECT_NEAR(got, expectedAt, 0.0015) << "frame " << i;
    expectedAt += double(times.durations[i]) / double(times.ticksPerSecond);
  }
  const RunResult quiet = RunTool(Args({"apply", "-y", path, dir / "out.mkv"}));
  ASSERT_EQ(quiet.exitCode, 0) << quiet.err;
  EXPECT_EQ(quiet.err, "");
}

TEST_P(AnimatedImageTest, OneFrameIsAStillAndACutAnimationIsRefused) {
  const AnimationKind& kind = GetParam();
  TempDir dir;
  WriteFrames(dir, 4, kind.alpha);
  const std::string path = EncodeConstant(dir, kind);
  const std::string whole = testing::ReadFile(path);
  testing::WriteFile(dir / "cut", whole.substr(0, whole.size() * 3 / 4));
  EXPECT_THROW(
      {
        try {
          OpenReader(dir / "cut", ReadOptions{});
        } catch (const RunError& e) {
          EXPECT_NE(std::string(e.what()).find("corrupt or truncated"), std::string::npos)
              << e.what();
          throw;
        }
      },
      RunError);

  Shell("ffmpeg -v error -i " + Quoted(dir / "f_0.png") + " " + kind.options + " " +
        Quoted(dir / ("one_" + std::string(kind.file))));
  std::unique_ptr<FrameReader> one = OpenReader(dir / ("one_" + std::string(kind.file)), {});
  EXPECT_EQ(one->info().kind, MediaKind::kStill);
  EXPECT_EQ(one->info().frameCount, 1);
}

// The decoders allocate the whole canvas for every frame, so its size in
// the file's header is what the pixel limit holds to; WebP's reader was
// not held to it at all.
TEST_P(AnimatedImageTest, TheCanvasIsHeldToThePixelLimit) {
  const AnimationKind& kind = GetParam();
  TempDir dir;
  WriteFrames(dir, 2, kind.alpha);
  const std::string path = EncodeConstant(dir, kind);
  const RunResult over = RunTool({"analyze", "-q", "--max-pixels", "383", path});
  EXPECT_EQ(over.exitCode, 1);
  EXPECT_EQ(over.err,
            "autocolor: " + path +
                ": 24x16 is 384 pixels, above the limit of 383 (--max-pixels raises it)\n");
  EXPECT_EQ(RunTool({"analyze", "-q", "--max-pixels", "384", path}).exitCode, 0);
}

INSTANTIATE_TEST_SUITE_P(Formats, AnimatedImageTest, ::testing::ValuesIn(kKinds),
                         [](const ::testing::TestParamInfo<AnimationKind>& info) {
                           return std::string(info.param.name);
                         });

// A clip written as an animated WebP: the corrected frames exactly (as the
// tool writes them into lossless PNGs), alpha too, each for its own time,
// --frames counting from the first written; as a GIF: every frame for its
// own time, reduced to 256 colours, which a note says.
TEST(AnimatedOutputTest, WebpKeepsTheFramesAndTheirTimesAndGifTellsWhatItLoses) {
  TempDir dir;
  WriteFrames(dir, 4, true);
  const std::string path = EncodeVariable(dir, kKinds[3], {0.08, 0.2, 0.04, 0.4});
  ASSERT_EQ(RunTool(Args({"apply", path, dir / "ref_%d.png"})).exitCode, 0);
  const RunResult r = RunTool(Args({"apply", path, dir / "out.webp"}, false));
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.err.find("note"), r.err.find("note: " + path + ": its frames show")) << r.err;

  std::unique_ptr<FrameReader> written = OpenReader(dir / "out.webp", ReadOptions{});
  std::unique_ptr<FrameReader> source = OpenReader(path, ReadOptions{});
  ASSERT_EQ(written->info().frameCount, 5);
  EXPECT_TRUE(written->info().alpha);
  EXPECT_EQ(written->info().times.starts, source->info().times.starts);
  EXPECT_EQ(written->info().delays.durations, source->info().delays.durations);
  const std::vector<hostkit::RgbaImage> frames = ReadAll(*written);
  ASSERT_EQ(frames.size(), 5u);
  for (size_t i = 0; i < frames.size(); ++i) {
    std::unique_ptr<FrameReader> ref =
        OpenReader(dir / ("ref_" + std::to_string(i) + ".png"), ReadOptions{});
    EXPECT_TRUE(SameVisiblePixels(frames[i], ReadAll(*ref).at(0))) << "frame " << i;
  }

  // Frames 1-2: the first written starts at 0 and the last keeps its time.
  ASSERT_EQ(RunTool(Args({"apply", "--frames", "1-2", path, dir / "part.webp"})).exitCode, 0);
  std::unique_ptr<FrameReader> part = OpenReader(dir / "part.webp", ReadOptions{});
  EXPECT_EQ(part->info().delays.durations,
            std::vector<int64_t>(source->info().delays.durations.begin() + 1,
                                 source->info().delays.durations.begin() + 3));

  const RunResult gif = RunTool(Args({"apply", path, dir / "out.gif"}, false));
  ASSERT_EQ(gif.exitCode, 0) << gif.err;
  EXPECT_NE(gif.err.find("a GIF holds 256 colours a frame"), std::string::npos) << gif.err;
  EXPECT_NE(gif.err.find("its alpha is not kept"), std::string::npos) << gif.err;
  EXPECT_EQ(Probe(dir / "out.gif", "stream=nb_read_frames"), "5\n");
  std::vector<int64_t> centiseconds;
  for (int64_t ms : source->info().delays.durations) centiseconds.push_back(ms / 10);
  EXPECT_EQ(OpenReader(dir / "out.gif", ReadOptions{})->info().delays.durations, centiseconds);
  // 100 frames a second: no GIF viewer shows a delay of 1.
  Shell("ffmpeg -v error -f lavfi -i testsrc=size=24x16:rate=100 -frames:v 3 " +
        Quoted(dir / "fast.mkv"));
  const RunResult fast = RunTool(Args({"apply", dir / "fast.mkv", dir / "fast.gif"}, false));
  ASSERT_EQ(fast.exitCode, 0) << fast.err;
  EXPECT_NE(fast.err.find("3 of its frames last less than 0.02 s"), std::string::npos) << fast.err;
  EXPECT_EQ(OpenReader(dir / "fast.gif", ReadOptions{})->info().delays.durations,
            std::vector<int64_t>(3, 2));

  const RunResult quality = RunTool(Args({"apply", "--quality", "80", path, dir / "q.gif"}));
  EXPECT_EQ(quality.exitCode, kExitUsage) << quality.err;

  // Nor what a sequence's files hold beside their pixels, nor 16 bits.
  for (int i = 0; i < 2; ++i)
    WriteImageFile(dir / ("tagged_" + std::to_string(i) + ".jpg"), TestImage(24, 16, 8, false, i),
                   false);
  Shell("exiftool -q -overwrite_original -GPSLatitude=48.85 -GPSLatitudeRef=N " +
        Quoted(dir / "tagged_0.jpg"));
  const RunResult tagged =
      RunTool(Args({"apply", dir / "tagged_%d.jpg", dir / "tagged.webp"}, false));
  ASSERT_EQ(tagged.exitCode, 0) << tagged.err;
  EXPECT_NE(tagged.err.find("its GPS position is not kept: the animated WebP writer"),
            std::string::npos)
      << tagged.err;
  for (int i = 0; i < 2; ++i)
    WriteImageFile(dir / ("deep_" + std::to_string(i) + ".png"), TestImage(24, 16, 16, false, i),
                   false);
  const RunResult deep = RunTool(Args({"apply", dir / "deep_%d.png", dir / "deep.webp"}, false));
  ASSERT_EQ(deep.exitCode, 0) << deep.err;
  EXPECT_NE(deep.err.find("its 16-bit samples are written as 8-bit: the animated WebP writer"),
            std::string::npos)
      << deep.err;

  // A video's sound has no place in pictures: one note says it is lost.
  Shell(
      "ffmpeg -v error -f lavfi -i testsrc=size=24x16:rate=5 -f lavfi -i sine -t 0.6 "
      "-c:a aac " +
      Quoted(dir / "sound.mkv"));
  for (const char* out : {"sound.webp", "sound_%d.png"}) {
    const RunResult sound = RunTool(Args({"apply", dir / "sound.mkv", dir / out}, false));
    ASSERT_EQ(sound.exitCode, 0) << sound.err;
    EXPECT_NE(sound.err.find("sound.mkv: its audio is not kept: " + dir / out + " holds pictures"),
              std::string::npos)
        << sound.err;
  }
}

// The rate and the note for delays as a file may hold them.
struct TimingCase {
  const char* name;
  int64_t ticksPerSecond;          // of the delays
  std::vector<int64_t> durations;  // as the file says
  FrameRate rate;                  // the clip plays at
  const char* said;                // in the note; empty: no note
};

class TimingTest : public ::testing::TestWithParam<TimingCase> {};

TEST_P(TimingTest, RateAndNote) {
  const TimingCase& c = GetParam();
  AnimationIndex index;
  index.times = {c.ticksPerSecond, c.durations};
  const AnimationTiming timing = TimingOf(index, "a.gif");
  EXPECT_EQ(timing.rate.num, c.rate.num);
  EXPECT_EQ(timing.rate.den, c.rate.den);
  if (*c.said == '\0') {
    EXPECT_EQ(timing.note, "");
  } else {
    EXPECT_EQ(timing.note.rfind("a.gif: ", 0), 0u) << timing.note;
    EXPECT_NE(timing.note.find(c.said), std::string::npos) << timing.note;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Delays, TimingTest,
    ::testing::Values(
        TimingCase{"Constant", 100, {4, 4, 4}, {25, 1}, ""},
        TimingCase{"ConstantOddRate", 100, {3, 3}, {100, 3}, ""},
        // 0 and 10 ms are browsers' 100 ms, and then the clip is constant.
        TimingCase{"Immediate", 1000, {0, 100, 10}, {10, 1}, "2 of its frames last 10 ms or less"},
        TimingCase{"Variable", 1000, {40, 80}, {50, 3}, "show for 0.04 to 0.08 s"},
        TimingCase{"VariableAndImmediate",
                   100,
                   {1, 30},
                   {5, 1},
                   "1 of its frames last 10 ms or less; they are shown for 100 ms, as browsers "
                   "show them; its frames show for 0.1 to 0.3 s"}),
    [](const ::testing::TestParamInfo<TimingCase>& info) { return std::string(info.param.name); });

// A name with '%' is a file when it is not a sequence pattern, "%%" is one
// '%', and the name that results is not read again.
struct NameCase {
  const char* name;
  const char* given;    // on the command line
  const char* written;  // the file that results
};

class PercentNameTest : public ::testing::TestWithParam<NameCase> {};

TEST_P(PercentNameTest, OutputAndInputNames) {
  TempDir dir;
  WriteImageFile(dir / "in.png", TestImage(16, 8, 8, false), false);
  const RunResult out = RunTool(Args({"apply", dir / "in.png", dir / GetParam().given}));
  ASSERT_EQ(out.exitCode, 0) << out.err;
  std::vector<std::string> expected = {"in.png", GetParam().written};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(dir.Names(), expected);
  // The file written is read back by its own name, and by the name given
  // when that names no other file.
  for (const std::string& name : {std::string(GetParam().written), std::string(GetParam().given)}) {
    const RunResult in = RunTool(Args({"analyze", dir / name}));
    EXPECT_EQ(in.exitCode, 0) << name << ": " << in.err;
    EXPECT_EQ(std::count(in.out.begin(), in.out.end(), '\n'), 1) << name;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Names, PercentNameTest,
    ::testing::Values(NameCase{"LonePercent", "100% crop.png", "100% crop.png"},
                      NameCase{"EscapedPercent", "100%% crop.png", "100% crop.png"},
                      NameCase{"EscapedNumber", "50%%d.png", "50%d.png"},
                      NameCase{"UnescapedOnce", "a%%%%.png", "a%%.png"},
                      NameCase{"PatternWithPercent", "p%%_%02d.png", "p%_00.png"}),
    [](const ::testing::TestParamInfo<NameCase>& info) { return std::string(info.param.name); });

TEST(PercentNameTest, AFileOfThatNameIsNotAPattern) {
  TempDir dir;
  const hostkit::RgbaImage image = TestImage(16, 8, 8, false);
  WriteImageFile(dir / "50%d.png", image, false);
  WriteImageFile(dir / "501.png", TestImage(16, 8, 8, false, 5), false);
  std::unique_ptr<FrameReader> reader = OpenReader(dir / "50%d.png", ReadOptions{});
  EXPECT_EQ(reader->info().kind, MediaKind::kStill);
  SourceFrame frame;
  ASSERT_TRUE(reader->Next(&frame));
  EXPECT_TRUE(frame.image == image);
}

// A sequence numbered 1001, 1002, 1003 (frames 0, 1, 2).
void WriteNumberedSequence(const TempDir& dir) {
  for (int i = 0; i < 3; ++i)
    WriteImageFile(dir / ("in_" + std::to_string(1001 + i) + ".png"), TestImage(16, 8, 8, false, i),
                   false);
}

TEST(FrameNumberTest, AnalyzePrintsASequencesOwnNumbers) {
  TempDir dir;
  WriteNumberedSequence(dir);
  const RunResult r = RunTool(Args({"analyze", "--frames", "1-2", dir / "in_%d.png"}));
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const std::regex line(R"re(\{"frame": (\d+), "number": (\d+), "time": [0-9.]+, "red": .*\})re");
  std::istringstream lines(r.out);
  std::string text;
  std::vector<std::pair<int, int>> seen;
  while (std::getline(lines, text)) {
    std::smatch m;
    ASSERT_TRUE(std::regex_match(text, m, line)) << text;
    seen.emplace_back(std::stoi(m[1]), std::stoi(m[2]));
  }
  EXPECT_EQ(seen, (std::vector<std::pair<int, int>>{{1, 1002}, {2, 1003}}));

  // A video has no numbers of its own.
  Shell("ffmpeg -v error -f lavfi -i testsrc=size=16x8:rate=25:duration=0.08 -c:v ffv1 " +
        Quoted(dir / "in.mkv"));
  const RunResult video = RunTool(Args({"analyze", dir / "in.mkv"}));
  ASSERT_EQ(video.exitCode, 0) << video.err;
  EXPECT_EQ(video.out.find("number"), std::string::npos) << video.out;
}

// oiiotool's names of a sequence read and write the same files as printf's.
TEST(FrameNumberTest, OiiotoolsPatternsNameTheSameFrames) {
  TempDir dir;
  WriteNumberedSequence(dir);
  const RunResult r = RunTool(Args({"apply", dir / "in_#.png", dir / "out.@@@@@.png"}));
  ASSERT_EQ(r.exitCode, 0) << r.err;
  for (const char* name : {"out.01001.png", "out.01002.png", "out.01003.png"})
    EXPECT_TRUE(std::filesystem::exists(dir / name)) << name;
}

// A sequence runs to its first missing number: the frames before the gap
// are the clip, --frames inside it works, and a note names the gap and what
// follows it.
TEST(FrameNumberTest, AGapEndsTheSequenceWithANote) {
  TempDir dir;
  WriteNumberedSequence(dir);
  WriteImageFile(dir / "in_1005.png", TestImage(16, 8, 8, false, 4), false);
  const RunResult r =
      RunTool(Args({"apply", "--frames", "1-2", dir / "in_%d.png", dir / "out_%d.png"}, false));
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_TRUE(std::filesystem::exists(dir / "out_1002.png"));
  EXPECT_TRUE(std::filesystem::exists(dir / "out_1003.png"));
  EXPECT_NE(r.err.find("note: " + dir / "in_%d.png: frame 1004 (" +
                       dir / "in_1004.png) is missing, so the sequence ends at frame 1003; the 1 "
                             "frame from 1005 on is not read"),
            std::string::npos)
      << r.err;
  // Past the gap is past the clip.
  const RunResult past = RunTool(Args({"analyze", "--frames", "3-3", dir / "in_%d.png"}));
  EXPECT_EQ(past.exitCode, 2) << past.err;
}

TEST(FrameNumberTest, StartNumbersAVideoWrittenAsASequence) {
  TempDir dir;
  Shell("ffmpeg -v error -f lavfi -i testsrc=size=16x8:rate=25:duration=0.12 -c:v ffv1 " +
        Quoted(dir / "in.mkv"));
  RunResult r = RunTool(Args({"apply", "--start", "1001", dir / "in.mkv", dir / "out_%04d.png"}));
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(dir.Names(),
            (std::vector<std::string>{"in.mkv", "out_1001.png", "out_1002.png", "out_1003.png"}));
  // Numbers belong to the source's frames: frame 2 is 1003 whatever is
  // written with it.
  r = RunTool(
      Args({"apply", "--start", "1001", "--frames", "2-2", dir / "in.mkv", dir / "part_%d.png"}));
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_TRUE(std::filesystem::exists(dir / "part_1003.png"));

  // Where nothing is numbered, --start is refused rather than ignored.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"apply", "--start", "5", dir / "in.mkv", dir / "out.mkv"},
        std::vector<std::string>{"analyze", "--start", "5", dir / "in.mkv"}}) {
    r = RunTool(Args(args));
    EXPECT_EQ(r.exitCode, 2) << r.err;
    EXPECT_NE(r.err.find("--start numbers image sequences"), std::string::npos) << r.err;
  }
}

}  // namespace
}  // namespace autocolor::cli
