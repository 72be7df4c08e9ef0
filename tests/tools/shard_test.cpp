// A clip split by autocolor plan into shards, run by GNU parallel (locally
// and over ssh) or as a Slurm job array, and put together by autocolor
// join: the joined file is the file one `apply --shardable` writes, byte
// for byte, in every container the tool writes.  Also where plans split, what pieces
// carry, and every refusal of plan, apply --segment and join.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <numeric>
#include <sstream>
#include <thread>

#include "cli_errors.h"
#include "commands.h"
#include "media/containers.h"
#include "media/video/av_support.h"
#include "media/video/video_index.h"
#include "shards/segment.h"
#include "tool_runner.h"

namespace autocolor::cli {
namespace {

using testing::ReadFile;
using testing::RunResult;
using testing::RunTool;
using testing::Shell;
using testing::TempDir;

// The options every shard and the single run share: smoothing over 8
// frames with scene detection, and keys on an analysis parameter, so that
// cached analyses turn stale.
const std::vector<std::string> kRender = {
    "--smoothing",  "0.3",      "--scene-detect",      "--white-clip",
    "0:0.1,50:1.5", "--plugin", AUTOCOLOR_MODULE_PATH, "-q"};

std::vector<std::string> With(std::vector<std::string> head, const std::vector<std::string>& tail) {
  head.insert(head.end(), tail.begin(), tail.end());
  return head;
}

std::string Quoted(const std::string& path) {
  return "'" + path + "'";
}

// 70 frames of 64x48 at 25 fps: a test pattern whose exposure flickers,
// a cut at frame 40 to a different picture, H.264 with a keyframe every 8
// frames and B-frames, AAC audio a little longer than the video, a
// subtitle, two chapters and a title.
void WriteClip(const TempDir& dir, const std::string& path, const char* pattern = "testsrc2") {
  testing::WriteFile(dir / "subs.srt", "1\n00:00:00,500 --> 00:00:01,900\nShard\n");
  testing::WriteFile(dir / "meta.txt",
                     ";FFMETADATA1\ntitle=Shards\n[CHAPTER]\nTIMEBASE=1/1000\nSTART=0\nEND=1600\n"
                     "title=Flicker\n[CHAPTER]\nTIMEBASE=1/1000\nSTART=1600\nEND=2800\n"
                     "title=Cut\n");
  Shell(std::string("ffmpeg -v error -f lavfi -i \"") + pattern +
        "=size=64x48:rate=25:duration=1.6,eq=brightness='0.08*sin(n*1.7)'\" -f lavfi -i "
        "\"mandelbrot=size=64x48:rate=25,trim=duration=1.2\" -f lavfi -i "
        "sine=frequency=440:sample_rate=48000:duration=2.9 -i " +
        Quoted(dir / "subs.srt") + " -i " + Quoted(dir / "meta.txt") +
        " -filter_complex \"[0:v][1:v]concat=n=2:v=1:a=0[v]\" -map \"[v]\" -map 2:a -map 3 "
        "-map_metadata 4 -map_chapters 4 -c:v libx264 -g 8 -bf 2 -c:a aac -c:s srt " +
        Quoted(path));
}

bool Installed(const std::string& program) {
  return std::system(("command -v " + program + " >/dev/null 2>&1").c_str()) == 0;
}

// Runs `command` under bash with a time limit; its exit status.
int RunShell(const std::string& command, int seconds = 120) {
  char name[] = "/tmp/autocolor-test-command-XXXXXX";
  const int fd = mkstemp(name);
  if (fd < 0) return -1;
  close(fd);
  testing::WriteFile(name, command + "\n");
  const int status = std::system(
      ("timeout -k 5 " + std::to_string(seconds) + " bash " + name + " </dev/null").c_str());
  unlink(name);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The plan's lines for `output`: the shards', then the join's.
std::vector<std::string> Plan(const std::string& input, const std::string& output,
                              const std::vector<std::string>& options = {"--shards", "3"}) {
  const RunResult r = RunTool(With(With({"plan"}, options), With(kRender, {input, output})));
  EXPECT_EQ(r.exitCode, 0) << r.err;
  const std::vector<std::string> lines = Lines(r.out);
  for (const std::string& line : lines)
    EXPECT_NE(line.find(" --shardable "), std::string::npos) << line;
  return lines;
}

void WriteLines(const std::string& path, const std::vector<std::string>& lines, size_t from,
                size_t to) {
  std::ofstream out(path);
  for (size_t i = from; i < to; ++i) out << lines[i] << "\n";
}

// Runs the shards of `plan` through GNU parallel with `parallelOptions`,
// then its join.
void RunPlan(const std::vector<std::string>& plan, const std::string& parallelOptions,
             const TempDir& dir) {
  ASSERT_GE(plan.size(), 2u);
  WriteLines(dir / "shards.txt", plan, 0, plan.size() - 1);
  ASSERT_EQ(RunShell("parallel --will-cite --halt now,fail=1 " + parallelOptions + " < " +
                     dir / "shards.txt"),
            0);
  ASSERT_EQ(RunShell(plan.back()), 0) << plan.back();
}

// The video packets of `path`: "pts_time,flags" a line, in file order.
std::vector<std::string> VideoPackets(const std::string& path) {
  return Lines(
      Shell("ffprobe -v error -select_streams v -show_entries packet=pts_time,flags "
            "-of csv=p=0 " +
            Quoted(path)));
}

// Flips 100 bytes in the middle of the largest video packet of `path`:
// damage that leaves the container whole.
void DamageAFrame(const std::string& path) {
  int64_t at = -1, largest = 0;
  for (const std::string& line :
       Lines(Shell("ffprobe -v error -select_streams v -show_entries packet=pos,size -of "
                   "compact=p=0 " +
                   Quoted(path)))) {
    const int64_t size = std::stoll(line.substr(line.find("size=") + 5));
    if (size > largest) {
      largest = size;
      at = std::stoll(line.substr(line.find("pos=") + 4)) + size / 2 - 50;
    }
  }
  ASSERT_GE(largest, 400) << path;
  std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
  char bytes[100];
  file.seekg(at);
  file.read(bytes, sizeof bytes);
  for (char& b : bytes) b = char(~b);
  file.seekp(at);
  file.write(bytes, sizeof bytes);
  ASSERT_TRUE(file.good()) << path;
}

// The clip, made once for the suite, and its single runs in the outputs
// several tests use, made when first asked for.
class ShardTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new TempDir;
    WriteClip(*dir_, Clip());
  }
  static void TearDownTestSuite() { delete dir_; }
  static std::string Clip() { return *dir_ / "clip.mkv"; }
  static std::string Single(const std::string& ext) {
    const std::string single = *dir_ / ("single." + ext);
    if (!std::filesystem::exists(single)) {
      const RunResult r = RunTool(With(With({"apply", "--shardable"}, kRender), {Clip(), single}));
      EXPECT_EQ(r.exitCode, 0) << r.err;
    }
    return single;
  }
  static const TempDir& Dir() { return *dir_; }

  // Runs `plan` as RunPlan does; expects `output` to be the single run's
  // file `single`.
  static void RunAndCompare(const std::vector<std::string>& plan,
                            const std::string& parallelOptions, const std::string& output,
                            const std::string& single, const TempDir& dir) {
    ASSERT_EQ(plan.size(), 4u);
    RunPlan(plan, parallelOptions, dir);
    EXPECT_TRUE(ReadFile(output) == ReadFile(single)) << output << " differs from " << single;
  }

  static TempDir* dir_;
};

TempDir* ShardTest::dir_ = nullptr;

// An output the shards write and join, and how.
struct OutputCase {
  const char* name;                  // for the test's name
  const char* ext;                   // the container
  std::vector<std::string> options;  // the codec and its groups, the audio
};

class ShardOutputTest : public ShardTest, public ::testing::WithParamInterface<OutputCase> {};

// Three shards through GNU parallel, joined: the bytes of one run in every
// container and codec the tool writes, with what one run keeps of the
// input (audio copied or re-encoded, subtitles, chapters, tags).  A piece
// is video only, starts with a keyframe and keeps the clip's time stamps;
// shards of a codec in groups start on a group.  A piece damaged since it
// was written is refused.
TEST_P(ShardOutputTest, ThreeShardsThroughParallelJoinIntoTheSingleRun) {
  const OutputCase& c = GetParam();
  TempDir dir;
  const std::string single = dir / (std::string("single.") + c.ext);
  const RunResult r =
      RunTool(With(With(With({"apply", "--shardable"}, kRender), c.options), {Clip(), single}));
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const std::string output = dir / (std::string("joined.") + c.ext);
  const std::vector<std::string> plan = Plan(Clip(), output, With({"--shards", "3"}, c.options));
  RunAndCompare(plan, "-j 3", output, single, dir);
  EXPECT_EQ(VideoPackets(output).size(), 70u);
  const std::string piece = dir / (std::string("joined.shard-2-of-3.") + c.ext);
  EXPECT_EQ(Shell("ffprobe -v error -show_entries stream=codec_type -of csv=p=0 " + Quoted(piece)),
            "video\n");
  const std::vector<std::string> packets = VideoPackets(piece);
  ASSERT_FALSE(packets.empty());
  const bool groups = std::find(c.options.begin(), c.options.end(), "--gop") != c.options.end();
  // AVI holds no start time: its pieces start at 0, placed by their tags.
  const double first = std::string(c.ext) == "avi" ? 0 : (groups ? 24 : 21) / 25.0;
  EXPECT_NEAR(std::stod(packets.front()), first, 0.0011) << packets.front();
  EXPECT_NE(packets.front().find(",K"), std::string::npos) << packets.front();
  std::filesystem::remove(output);
  DamageAFrame(piece);
  EXPECT_EQ(RunShell(plan.back() + " 2> " + Quoted(dir / "join.err")), 1);
  EXPECT_NE(ReadFile(dir / "join.err").find(piece + ": damaged"), std::string::npos)
      << ReadFile(dir / "join.err");
  EXPECT_FALSE(std::filesystem::exists(output));
}

// What a machine has does not change the bytes of a shardable run: one
// session on one core (the encoders' and decoders' own threads follow the
// cores the process may use) writes what every session on every core
// writes.  The picture is
// large enough for x264 and libvpx to run several threads.  (x265 counts
// the machine's cores, not the process's, so only another machine shows
// its threads: their number is fixed, and the stream holds no settings.)
TEST_P(ShardOutputTest, OneCoreWritesTheBytesOfAllCores) {
  if (!Installed("taskset")) GTEST_SKIP() << "no taskset here (util-linux)";
  const OutputCase& c = GetParam();
  TempDir dir;
  const std::string clip = dir / "wide.mkv";
  Shell(
      "ffmpeg -v error -f lavfi -i testsrc2=size=320x256:rate=25:duration=0.8 -f lavfi -i "
      "sine=sample_rate=48000:duration=0.8 -c:v libx264 -c:a aac " +
      Quoted(clip));
  const std::string all = dir / (std::string("all.") + c.ext);
  const std::string one = dir / (std::string("one.") + c.ext);
  const RunResult r =
      RunTool(With(With(With({"apply", "--shardable"}, kRender), c.options), {clip, all}));
  ASSERT_EQ(r.exitCode, 0) << r.err;
  std::string command =
      std::string("taskset -c 0 ") + AUTOCOLOR_TOOL_PATH + " apply --shardable --sessions 1";
  for (const std::string& a : With(With(kRender, c.options), {clip, one}))
    command += " " + Quoted(a);
  ASSERT_EQ(RunShell(command), 0) << command;
  EXPECT_TRUE(ReadFile(one) == ReadFile(all)) << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    Outputs, ShardOutputTest,
    ::testing::Values(OutputCase{"Ffv1Mkv", "mkv", {}},
                      OutputCase{"H264Mp4", "mp4", {"--gop", "12"}},
                      OutputCase{"ProResMov", "mov", {}},
                      OutputCase{"Vp9WebmOpusReencoded", "webm", {"--gop", "12"}},
                      OutputCase{
                          "HevcMkvWithoutAudio", "mkv", {"--codec", "hevc", "--gop", "12", "-an"}},
                      OutputCase{"Ffv1Avi", "avi", {}},
                      // Encoding options in ffmpeg's words reach the shards and the join.
                      OutputCase{"X264ByItsNameAtAFractionalRateFactor",
                                 "mp4",
                                 {"--codec", "libx264", "--crf", "20.5", "--gop", "12"}},
                      OutputCase{"Vp9AtBitRates",
                                 "webm",
                                 {"--bitrate", "150k", "--gop", "12", "--audio-bitrate", "64k"}}),
    [](const ::testing::TestParamInfo<OutputCase>& info) { return std::string(info.param.name); });

// A run that is not shardable encodes at x264's own speed (its threads,
// its lookahead beside them, one encoder for the clip): other bytes, the
// same from run to run on one machine, and the same frames going in, which
// x264's lossless mode shows.
TEST_F(ShardTest, ADefaultRunEncodesTheFramesOfAShardableOne) {
  TempDir dir;
  const std::string clip = dir / "wide.mkv";
  Shell("ffmpeg -v error -f lavfi -i testsrc2=size=320x256:rate=25:duration=1.6 -c:v libx264 " +
        Quoted(clip));
  const std::vector<std::string> lossless = {"--crf", "0", "--pix-fmt", "yuv444p", "--gop", "12"};
  const auto apply = [&](const std::string& output, const std::vector<std::string>& extra) {
    const RunResult r =
        RunTool(With(With(With(With({"apply"}, kRender), lossless), extra), {clip, output}));
    EXPECT_EQ(r.exitCode, 0) << r.err;
    return ReadFile(output);
  };
  const std::string fast = apply(dir / "fast.mp4", {});
  EXPECT_TRUE(apply(dir / "again.mp4", {}) == fast);
  EXPECT_FALSE(apply(dir / "shardable.mp4", {"--shardable"}) == fast);
  const auto frames = [&](const std::string& path) {
    return Shell("ffmpeg -v error -i " + Quoted(path) + " -map 0:v -f framemd5 -");
  };
  EXPECT_EQ(frames(dir / "fast.mp4"), frames(dir / "shardable.mp4"));
}

// From 640x360 up FFV1 codes 24 slices, and its header then has an odd
// length, which Matroska pads: the join writes the encoder's header, as one
// run does, not the padded one it reads back from a piece.
TEST_F(ShardTest, Ffv1InSlicesJoinsIntoTheSingleRun) {
  TempDir dir;
  const std::string clip = dir / "hd.mkv";
  Shell("ffmpeg -v error -f lavfi -i testsrc2=size=640x360:rate=25:duration=0.4 -c:v libx264 " +
        Quoted(clip));
  const RunResult r =
      RunTool(With(With({"apply", "--shardable"}, kRender), {clip, dir / "single.mkv"}));
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const std::vector<std::string> plan = Plan(clip, dir / "joined.mkv", {"--shards", "2"});
  ASSERT_EQ(plan.size(), 3u);
  RunPlan(plan, "-j 2", dir);
  EXPECT_TRUE(ReadFile(dir / "joined.mkv") == ReadFile(dir / "single.mkv"));
}

// A phone's clip: 30 frames at 30 fps, then 45 at 20 fps, rotated 90
// degrees, with AAC audio.  Its pieces carry the frames' own times, and
// the join keeps them with the rotation: the bytes of one run.
TEST_F(ShardTest, VariableRateShardsKeepEachFramesTime) {
  TempDir dir;
  const std::string phone = dir / "phone.mp4";
  Shell(
      "ffmpeg -v error -f lavfi -i testsrc=size=64x48:rate=30 -f lavfi "
      "-i sine=sample_rate=48000:duration=3.5 -frames:v 75 "
      "-vf \"setpts='if(lt(N,30),N/30,1+(N-30)/20)/TB'\" -vsync vfr -c:v libx264 -c:a aac "
      "-video_track_timescale 90000 -metadata:s:v rotate=90 " +
      Quoted(phone));
  const std::vector<std::string> gop = {"--gop", "15"};
  const RunResult r = RunTool(
      With(With(With({"apply", "--shardable"}, kRender), gop), {phone, dir / "single.mp4"}));
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const std::string output = dir / "joined.mp4";
  RunAndCompare(Plan(phone, output, With({"--shards", "3"}, gop)), "-j 3", output,
                dir / "single.mp4", dir);
  // The third piece starts at frame 45, in the clip's slower part, where
  // one run shows it (MP4 keeps where a piece starts to the millisecond, in
  // its edit list).
  const std::vector<std::string> single = VideoPackets(dir / "single.mp4");
  std::vector<double> times;
  for (const std::string& p : single) times.push_back(std::stod(p));
  std::sort(times.begin(), times.end());
  ASSERT_EQ(times.size(), 75u);
  EXPECT_GT(times[45], 45 / 30.0 + 0.1);  // later than at the first part's rate
  const std::vector<std::string> piece = VideoPackets(dir / "joined.shard-3-of-3.mp4");
  ASSERT_FALSE(piece.empty());
  EXPECT_NEAR(std::stod(piece.front()), times[45], 0.0011);
}

// A batch: every clip gets its shards, all shard lines come first, then a
// join line a clip; the JSON plan holds the same commands.  A name that
// needs quoting goes through the shell quoted.
TEST_F(ShardTest, ABatchPlansEveryClipAndJoinsEach) {
  TempDir dir;
  const std::string other = dir / "other clip's.mkv";
  WriteClip(dir, dir / "other.mkv", "testsrc");
  std::filesystem::rename(dir / "other.mkv", other);
  const RunResult single =
      RunTool(With(With({"apply", "--shardable"}, kRender), {other, dir / "single.mkv"}));
  ASSERT_EQ(single.exitCode, 0) << single.err;
  std::filesystem::create_directory(dir / "out");
  const std::vector<std::string> batch =
      With(With({"plan", "--shard-frames", "40"}, kRender), {Clip(), other, dir / "out"});
  const RunResult text = RunTool(batch);
  const RunResult json = RunTool(With(batch, {"--json"}));
  ASSERT_EQ(text.exitCode, 0) << text.err;
  ASSERT_EQ(json.exitCode, 0) << json.err;
  const std::vector<std::string> lines = Lines(text.out);
  ASSERT_EQ(lines.size(), 6u) << text.out;
  for (std::string line : lines) {
    for (size_t at = line.find('\\'); at != std::string::npos; at = line.find('\\', at + 2))
      line.insert(at, "\\");
    EXPECT_NE(json.out.find("\"command\": \"" + line + "\""), std::string::npos) << line;
  }
  EXPECT_NE(lines[4].find(" join "), std::string::npos) << lines[4];
  EXPECT_NE(lines[5].find(" join "), std::string::npos) << lines[5];
  WriteLines(dir / "shards.txt", lines, 0, 4);
  ASSERT_EQ(RunShell("parallel --will-cite --halt now,fail=1 -j 4 < " + dir / "shards.txt"), 0);
  ASSERT_EQ(RunShell(lines[4] + " && " + lines[5]), 0);
  EXPECT_TRUE(ReadFile(dir / "out/clip.mkv") == ReadFile(Single("mkv")));
  EXPECT_TRUE(ReadFile(dir / "out/other clip's.mkv") == ReadFile(dir / "single.mkv"));
}

Options Parsed(std::vector<std::string> args) {
  args.insert(args.begin(), "autocolor");
  std::vector<const char*> argv;
  for (const std::string& a : args) argv.push_back(a.c_str());
  return ParseCommandLine(int(argv.size()), argv.data(),
                          [](const std::string& m) { return ReadParamTable(ModulePath(m)); });
}

// The words of a line of a plan after the tool's path (the tests' paths
// need no quotes).
std::vector<std::string> LineWords(const std::string& line) {
  std::vector<std::string> words;
  std::istringstream in(line);
  for (std::string w; in >> w;) words.push_back(w);
  words.erase(words.begin());
  return words;
}

// The options of a line of a plan, for a run in this process.
Options ShardOptions(const std::string& line) {
  return Parsed(LineWords(line));
}

// What reading a clip costs a shard and the join of a plan: the plan counts
// the clip once and hands its index on, so that a shard late in a long-GOP
// clip decodes from the keyframe before its smoothing margin to its last
// frame and nothing else, and the join decodes nothing at all.
TEST_F(ShardTest, AShardDecodesOnlyItsRangeAndTheJoinNothing) {
  TempDir dir;
  const std::vector<std::string> plan = Plan(Clip(), dir / "out.mkv");
  ASSERT_EQ(plan.size(), 4u);
  for (const std::string& line : plan) EXPECT_NE(line.find(" --index "), std::string::npos) << line;
  const Options last = ShardOptions(plan[2]);
  ASSERT_TRUE(last.frames && last.frames->last == 69) << plan[2];
  // Smoothing reaches 4 frames back, and the renders start one before;
  // decoding starts at the keyframe before that (every 8 frames).
  const int32_t keyframe = (last.frames->first - 5) / 8 * 8;
  int64_t before = PacketsDecoded();
  const ApplyReport report = RunApply(last);
  EXPECT_EQ(report.decodedFrames, 70 - keyframe);
  EXPECT_EQ(PacketsDecoded() - before, 70 - keyframe);
  for (size_t i = 0; i < 2; ++i) ASSERT_EQ(RunShell(plan[i]), 0) << plan[i];
  before = PacketsDecoded();
  RunJoin(ShardOptions(plan[3]));
  EXPECT_EQ(PacketsDecoded() - before, 0);
  EXPECT_TRUE(ReadFile(dir / "out.mkv") == ReadFile(Single("mkv")));
}

// The index a plan writes is of its input as it was: a shard or a join of
// an input that changed since is refused, and so is a file that is no
// index.  A plan run again replaces its own index, never another file.
TEST_F(ShardTest, AnIndexServesOnlyTheInputItWasPlannedFor) {
  TempDir dir;
  const std::string clip = dir / "clip.mkv";
  std::filesystem::copy_file(Clip(), clip);
  const std::vector<std::string> plan = Plan(clip, dir / "out.mkv");
  ASSERT_EQ(plan.size(), 4u);
  const std::string index = dir / "out.mkv.index";
  ASSERT_TRUE(std::filesystem::exists(index));
  EXPECT_EQ(Plan(clip, dir / "out.mkv"), plan) << "planned again over its own index";
  WriteClip(dir, dir / "other.mkv", "testsrc");
  std::filesystem::rename(dir / "other.mkv", clip);
  for (const std::string& line : {plan[0], plan[3]}) {
    const RunResult r = RunTool(LineWords(line));
    EXPECT_EQ(r.exitCode, 1) << line;
    EXPECT_EQ(r.err, "autocolor: " + clip + ": not the file " + index +
                         " was planned for (it changed since, or it is another file); plan "
                         "again\n");
  }
  testing::WriteFile(dir / "fake.index", "autocolor plan index\ninput 0\nframes 3\n");
  const RunResult fake =
      RunTool({"apply", "-q", "--index", dir / "fake.index", clip, dir / "o.mkv"});
  EXPECT_EQ(fake.err, "autocolor: " + dir.path() +
                          "/fake.index: not an index written by "
                          "autocolor plan\n");
  testing::WriteFile(dir / "mine.mkv.index", "precious");
  const RunResult kept =
      RunTool(With(With({"plan", "--shards", "2"}, kRender), {clip, dir / "mine.mkv"}));
  EXPECT_EQ(kept.exitCode, 1) << kept.err;
  EXPECT_NE(kept.err.find("exists (give -y"), std::string::npos) << kept.err;
  EXPECT_EQ(ReadFile(dir / "mine.mkv.index"), "precious");
  EXPECT_FALSE(std::filesystem::exists(dir / "o.mkv"));
}

// Over ssh: GNU parallel's --sshlogin with two logins to this machine, to an
// sshd started here; skipped where there is none.
TEST_F(ShardTest, ShardsRunOverSshLogins) {
  if (!Installed("/usr/sbin/sshd") || !Installed("ssh") || geteuid() != 0)
    GTEST_SKIP() << "no ssh server to start here (needs openssh-server, and root)";
  TempDir dir;
  const std::string ssh = dir / "ssh";
  std::filesystem::create_directory(ssh);
  Shell("ssh-keygen -q -t ed25519 -N '' -f '" + ssh +
        "/host' && ssh-keygen -q -t ed25519 -N '' -f '" + ssh + "/client' && cp '" + ssh +
        "/client.pub' '" + ssh + "/authorized'");
  const int port = 20000 + int(getpid() % 20000);
  {
    std::ofstream config(ssh + "/sshd_config");
    config << "Port " << port << "\nListenAddress 127.0.0.1\nHostKey " << ssh
           << "/host\nAuthorizedKeysFile " << ssh << "/authorized\nPidFile " << ssh
           << "/sshd.pid\nStrictModes no\nPasswordAuthentication no\n"
              "KbdInteractiveAuthentication no\nUsePAM no\nPermitRootLogin prohibit-password\n";
    std::ofstream client(ssh + "/ssh_config");
    client << "Host shard-a shard-b\n  HostName 127.0.0.1\n  Port " << port << "\n  IdentityFile "
           << ssh
           << "/client\n  StrictHostKeyChecking no\n  UserKnownHostsFile /dev/null\n"
              "  BatchMode yes\n  LogLevel ERROR\n  ConnectTimeout 10\n";
  }
  std::filesystem::create_directories("/run/sshd");
  if (RunShell("/usr/sbin/sshd -f " + ssh + "/sshd_config -E " + ssh + "/sshd.log", 20) != 0)
    GTEST_SKIP() << "sshd does not start here: " << ReadFile(ssh + "/sshd.log");
  // Stops the server on every way out of the test.
  struct Stop {
    std::string pidFile;
    ~Stop() {
      const std::string pid = ReadFile(pidFile);
      if (!pid.empty()) kill(pid_t(std::stol(pid)), SIGTERM);
    }
  } stop{ssh + "/sshd.pid"};
  bool up = false;
  for (int i = 0; i < 50 && !up; ++i) {
    up = RunShell("ssh -F " + ssh + "/ssh_config shard-a true", 15) == 0;
    if (!up) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  if (!up) GTEST_SKIP() << "cannot log in to the sshd started here";
  const std::string output = dir / "joined.mkv";
  RunAndCompare(
      Plan(Clip(), output),
      "--ssh \"ssh -F " + ssh + "/ssh_config\" -S 1/shard-a,1/shard-b --joblog " + dir / "jobs.txt",
      output, Single("mkv"), dir);
  const std::string jobs = ReadFile(dir / "jobs.txt");
  EXPECT_NE(jobs.find("shard-a"), std::string::npos) << jobs;
  EXPECT_NE(jobs.find("shard-b"), std::string::npos) << jobs;
}

// The Slurm script as Slurm runs it: each array task with its
// SLURM_ARRAY_TASK_ID, then the joins, here without a cluster.
TEST_F(ShardTest, SlurmScriptRunsTaskByTask) {
  TempDir dir;
  const std::string output = dir / "joined.mov";
  const RunResult r = RunTool(With(
      With({"plan", "--shards", "3", "--slurm", dir / "job.sbatch"}, kRender), {Clip(), output}));
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const std::string script = ReadFile(dir / "job.sbatch");
  EXPECT_NE(script.find("#SBATCH --array=0-2\n"), std::string::npos) << script;
  EXPECT_NE(r.out.find("sbatch --parsable " + dir / "job.sbatch"), std::string::npos) << r.out;
  ASSERT_EQ(RunShell("bash -n " + dir / "job.sbatch"), 0);
  for (int task = 2; task >= 0; --task)
    ASSERT_EQ(
        RunShell("SLURM_ARRAY_TASK_ID=" + std::to_string(task) + " bash " + dir / "job.sbatch"), 0)
        << task;
  EXPECT_EQ(RunShell("SLURM_ARRAY_TASK_ID=3 bash " + dir / "job.sbatch 2>/dev/null"), 2);
  ASSERT_EQ(RunShell("bash " + dir / "job.sbatch join"), 0);
  EXPECT_TRUE(ReadFile(output) == ReadFile(Single("mov")));
}

// A one-node Slurm (munge, slurmctld, slurmd) started here on ports of its
// own: the array, then the join as a job that depends on it.  Skipped where
// Slurm is not installed or will not start.
TEST_F(ShardTest, SlurmJobArrayOnAOneNodeCluster) {
  for (const char* program : {"munged", "slurmctld", "slurmd", "sbatch", "scontrol"})
    if (!Installed(program)) GTEST_SKIP() << "no " << program << " here (Debian's slurm-wlm)";
  if (geteuid() != 0) GTEST_SKIP() << "a Slurm of its own needs root here";
  TempDir dir;
  const std::string s = dir / "slurm";
  std::filesystem::create_directories(s + "/state");
  std::filesystem::create_directories(s + "/spool");
  chmod(dir.path().c_str(), 0755);
  const int port = 30000 + int(getpid() % 15000) * 2;
  char host[256] = {};
  gethostname(host, sizeof host - 1);
  const std::string shortHost = std::string(host).substr(0, std::string(host).find('.'));
  {
    std::ofstream conf(s + "/slurm.conf");
    conf << "ClusterName=autocolor\nSlurmctldHost=" << shortHost << "\nSlurmctldPort=" << port
         << "\nSlurmdPort=" << port + 1 << "\nAuthType=auth/munge\nAuthInfo=socket=" << s
         << "/munge.sock\nCredType=cred/munge\nStateSaveLocation=" << s
         << "/state\nSlurmdSpoolDir=" << s << "/spool\nSlurmctldPidFile=" << s
         << "/slurmctld.pid\nSlurmdPidFile=" << s << "/slurmd.pid\nSlurmctldLogFile=" << s
         << "/slurmctld.log\nSlurmdLogFile=" << s
         << "/slurmd.log\nProctrackType=proctrack/linuxproc\nTaskPlugin=task/none\n"
            "SelectType=select/cons_tres\nSelectTypeParameters=CR_Core\nSlurmUser=root\n"
            "SlurmdUser=root\nReturnToService=2\nMpiDefault=none\n"
            "JobAcctGatherType=jobacct_gather/none\nAccountingStorageType=accounting_storage/none\n"
            "NodeName=autocolor-node NodeHostname="
         << shortHost
         << " NodeAddr=127.0.0.1 CPUs=2 State=UNKNOWN\n"
            "PartitionName=shards Nodes=autocolor-node Default=YES MaxTime=10 State=UP\n";
  }
  Shell("dd if=/dev/urandom of='" + s + "/munge.key' bs=1024 count=1 status=none && chmod 600 '" +
        s + "/munge.key'");
  const std::string env = "export SLURM_CONF=" + s + "/slurm.conf; ";
  // Stops the daemons on every way out of the test.
  struct Stop {
    std::string env, s;
    ~Stop() {
      RunShell(env + "scontrol shutdown >/dev/null 2>&1", 15);
      for (const char* pid : {"/slurmd.pid", "/slurmctld.pid", "/munged.pid"}) {
        const std::string text = ReadFile(s + pid);
        if (!text.empty()) kill(pid_t(std::stol(text)), SIGTERM);
      }
    }
  } stop{env, s};
  if (RunShell("munged --force -S " + s + "/munge.sock --key-file=" + s +
                   "/munge.key --log-file=" + s + "/munged.log --pid-file=" + s +
                   "/munged.pid --seed-file=" + s + "/munged.seed",
               20) != 0 ||
      RunShell(env + "slurmctld -i", 20) != 0 ||
      RunShell(env + "slurmd -N autocolor-node", 20) != 0)
    GTEST_SKIP() << "Slurm does not start here: " << ReadFile(s + "/slurmctld.log")
                 << ReadFile(s + "/slurmd.log");
  bool idle = false;
  for (int i = 0; i < 100 && !idle; ++i) {
    idle = RunShell(env + "sinfo -h -o %t 2>/dev/null | grep -q idle", 10) == 0;
    if (!idle) std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  if (!idle) GTEST_SKIP() << "the Slurm node started here does not come up";

  const std::string output = dir / "joined.mkv";
  const RunResult r = RunTool(With(
      With({"plan", "--shards", "3", "--slurm", dir / "job.sbatch"}, kRender), {Clip(), output}));
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // The printed submission, the join's job id kept to wait for.
  std::string submit = r.out.substr(0, r.out.find('\n'));
  const size_t join = submit.find("&& sbatch ");
  ASSERT_NE(join, std::string::npos) << r.out;
  submit.insert(join + 10, "--parsable ");
  ASSERT_EQ(RunShell(env + submit + " > " + dir / "join-id", 30), 0) << submit;
  const std::string id = Lines(ReadFile(dir / "join-id")).at(0);
  std::string state;
  for (int i = 0; i < 600; ++i) {
    RunShell(env + "scontrol show job " + id + " > " + dir / "job.txt 2>&1", 10);
    state = ReadFile(dir / "job.txt");
    if (state.find("JobState=COMPLETED") != std::string::npos ||
        state.find("JobState=FAILED") != std::string::npos ||
        state.find("DependencyNeverSatisfied") != std::string::npos)
      break;
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  ASSERT_NE(state.find("JobState=COMPLETED"), std::string::npos) << state;
  EXPECT_TRUE(ReadFile(output) == ReadFile(Single("mkv")));
}

// A name may hold any byte but '/' and NUL.  Every line of a plan stays
// one command whatever its names hold: GNU parallel (under bash) runs the
// shards of a clip named with newlines, quotes and a command, and the join
// puts together the single run's file; sh runs nothing of the name either.
// --json keeps the name exact; a Slurm script's folder with a newline is
// refused; no message prints a control character raw.
TEST_F(ShardTest, NamesWithControlCharactersRunNothing) {
  TempDir dir;
  const std::string name = "clip\ntouch PWNED\n'$(touch PWNED)`touch PWNED`\t\x1b[31m.mkv";
  const std::string clip = dir / name;
  std::filesystem::copy_file(Clip(), clip);
  const std::string output = dir / "joined.mkv";
  const std::vector<std::string> plan = Plan(clip, output, {"--shards", "2"});
  ASSERT_EQ(plan.size(), 3u);  // two shards and the join, a line each
  WriteLines(dir / "plan.sh", plan, 0, plan.size());
  RunShell("cd " + Quoted(dir.path()) + " && sh plan.sh");
  RunPlan(plan, "-j 2", dir);
  EXPECT_TRUE(ReadFile(output) == ReadFile(Single("mkv")));
  EXPECT_FALSE(std::filesystem::exists(dir / "PWNED"));
  EXPECT_FALSE(std::filesystem::exists("PWNED"));

  const RunResult json =
      RunTool(With(With({"plan", "--json", "--shards", "2"}, kRender), {clip, dir / "json.mkv"}));
  ASSERT_EQ(json.exitCode, 0) << json.err;
  EXPECT_NE(json.out.find(
                "clip\\u000atouch PWNED\\u000a'$(touch PWNED)`touch PWNED`\\u0009\\u001b[31m.mkv"),
            std::string::npos)
      << json.out;

  std::filesystem::create_directory(dir / "jobs\ntouch PWNED");
  const std::string script = dir / "jobs\ntouch PWNED/run.sh";
  const RunResult slurm = RunTool(
      With(With({"plan", "--shards", "2", "--slurm", script}, kRender), {clip, dir / "s.mkv"}));
  EXPECT_EQ(slurm.exitCode, 2);
  EXPECT_EQ(slurm.err, "autocolor: --slurm " + dir.path() +
                           "/jobs\\ntouch PWNED/run.sh: a control character in the script's "
                           "name or folder cannot go into its #SBATCH lines; choose a name "
                           "without one\n");
  EXPECT_FALSE(std::filesystem::exists(script));

  // The notes and progress of a run on it: every line the tool's own.
  const RunResult notes = RunTool({"analyze", "--frames", "0-0", clip});
  ASSERT_EQ(notes.exitCode, 0) << notes.err;
  for (const std::string& line : Lines(notes.err)) {
    EXPECT_EQ(line.rfind("autocolor", 0), 0u) << line;
    EXPECT_EQ(line.find_first_of("\t\r\x1b"), std::string::npos) << line;
  }
  const RunResult missing = RunTool({"analyze", dir / "gone\n\x1b[31m.png"});
  EXPECT_EQ(missing.err, "autocolor: " + dir.path() + "/gone\\n\\x1b[31m.png: no such file\n");
}

// Bad plans, segments and joins: one line on stderr, the right exit code,
// and nothing written.
TEST_F(ShardTest, RefusesBadPlansSegmentsAndJoins) {
  const TempDir& d = Dir();
  const std::vector<std::string> three = Plan(Clip(), d / "p.mkv");
  const std::vector<std::string> two = Plan(Clip(), d / "q.mkv", {"--shards", "2"});
  WriteClip(d, d / "other.mkv", "testsrc");
  const std::vector<std::string> other = Plan(d / "other.mkv", d / "o.mkv");
  for (const std::string& line : {three[0], three[1], three[2], two[0], other[1]})
    ASSERT_EQ(RunShell(line), 0) << line;
  const RunResult settings =
      RunTool({"apply", "--smoothing", "0.2", "--plugin", AUTOCOLOR_MODULE_PATH, "-q", "--frames",
               "21-44", "--segment", Clip(), d / "s.mkv"});
  ASSERT_EQ(settings.exitCode, 0) << settings.err;
  const std::string piece = ReadFile(d / "p.shard-2-of-3.mkv");
  testing::WriteFile(d / "cut.mkv", piece.substr(0, piece.size() / 2));
  testing::WriteFile(d / "kept.mkv", "precious");
  const std::string p1 = d / "p.shard-1-of-3.mkv", p2 = d / "p.shard-2-of-3.mkv",
                    p3 = d / "p.shard-3-of-3.mkv";
  struct Case {
    std::vector<std::string> args;  // after the tool's name
    int exitCode;                   // 1 or 2
    std::string message;            // a piece of the stderr line
  };
  const std::string out = d / "out.mkv";
  const std::vector<Case> cases = {
      {{"join", Clip(), out, p1, p3}, 1, "frames 21-44 of " + Clip() + " are in no piece"},
      {{"join", Clip(), out, p1, p2}, 1, "frames 45-69 of " + Clip() + " are in no piece"},
      {{"join", Clip(), out, d / "q.shard-1-of-2.mkv", p2, p3},
       1,
       "p.shard-2-of-3.mkv (frames 21-44) overlaps"},
      {{"join", Clip(), out, p1, p1, p2, p3}, 1, "overlaps"},
      {{"join", Clip(), out, p1, d / "o.shard-2-of-3.mkv", p3},
       1,
       "a piece of another input (other.mkv)"},
      {{"join", Clip(), out, p1, d / "s.mkv", p3}, 1, "s.mkv: rendered with other settings"},
      {{"join", Clip(), out, p1, Clip(), p3}, 1, "clip.mkv: not a piece"},
      {{"join", Clip(), out, p1, d / "cut.mkv", p3}, 1, "cut.mkv"},
      {{"join", Clip(), d / "out.mp4", p1, p2, p3}, 2, "must be a .mkv like its pieces"},
      {{"join", Clip(), d / "kept.mkv", p1, p2, p3}, 1, "exists (give -y"},
      {{"join", "--depth", "16", Clip(), out, p1, p2, p3},
       2,
       "p.shard-1-of-3.mkv: encoded with other options than this join's"},
      {{"plan", "--shards", "71", Clip(), out}, 2, "the clip has 70 frames"},
      {{"plan", "--shards", "7", "--gop", "12", Clip(), d / "out.mp4"}, 2, "6 groups of 12 frames"},
      {{"plan", "--shards", "2", "--shard-frames", "9", Clip(), out}, 2, "one of --shards"},
      {{"plan", "--shards", "2", Clip(), d / "out.png"},
       2,
       "is not " + ExtensionList(nullptr, "or")},
      {{"plan", "--shards", "2", "--codec", "h264", Clip(), d / "out.avi"},
       2,
       ".avi holds no time stamps to put the frames of h264 back in order"},
      {{"plan", "--shards", "2", Clip(), Clip(), out}, 2, "is not a folder"},
      {{"plan", "--shards", "2", Clip(), d / "kept.mkv"}, 1, "exists (give -y"},
      {{"plan", "--shards", "2", "--frames", "0-9", Clip(), out},
       2,
       "--frames is not an option of plan"},
      {{"join", "--smoothing", "1", Clip(), out, p1, p2, p3},
       2,
       "--smoothing is not an option of join"},
      {{"apply", "--segment", "--gop", "12", "--frames", "5-20", Clip(), d / "out.mp4"},
       2,
       "encoded in groups of 12 frames (--gop), and a piece starts and ends on one"},
      {{"apply", "--segment", Clip(), d / "out.png"}, 2, "--segment writes video pieces"},
      {{"apply", "--gop", "12", Clip(), d / "out.mov"},
       2,
       "--gop applies to h264, hevc, vp9 and av1"},
  };
  const std::vector<std::string> before = d.Names();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0] + " " + c.message);
    std::vector<std::string> args = c.args;
    args.insert(args.begin() + 1, {"-q"});
    if (args[0] != "join") args.insert(args.begin() + 1, {"--plugin", AUTOCOLOR_MODULE_PATH});
    const RunResult r = RunTool(args);
    EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_EQ(r.err.rfind("autocolor: ", 0), 0u) << r.err;
    EXPECT_EQ(d.Names(), before) << "nothing written, nothing left behind";
  }
  EXPECT_EQ(ReadFile(d / "kept.mkv"), "precious");
}

// Where a plan splits a clip of 70 frames.
struct SplitCase {
  const char* name;                   // for the test's name
  int32_t shards, shardFrames, grid;  // as ShardSplit
  std::vector<int32_t> seek;          // the input's seek points; empty: every frame
  int32_t lead;                       // frames decoded before a shard
  std::vector<int32_t> starts;        // the shards' first frames
};

std::vector<int32_t> EveryFrame(int32_t count) {
  std::vector<int32_t> frames(size_t(count), 0);
  std::iota(frames.begin(), frames.end(), 0);
  return frames;
}

class SplitClipTest : public ::testing::TestWithParam<SplitCase> {};

TEST_P(SplitClipTest, CoversTheClipOnItsGrid) {
  const SplitCase& c = GetParam();
  const std::vector<int32_t>& seek = c.seek;
  ShardSplit split;
  split.frameCount = 70;
  split.shards = c.shards;
  split.shardFrames = c.shardFrames;
  split.grid = c.grid;
  split.seek = c.seek.empty() ? nullptr : &seek;
  split.lead = c.lead;
  const std::vector<FrameRange> ranges = SplitClip(split);
  std::vector<int32_t> starts;
  int32_t next = 0;
  for (const FrameRange& r : ranges) {
    EXPECT_EQ(r.first, next);
    EXPECT_LE(r.first, r.last);
    starts.push_back(r.first);
    next = r.last + 1;
  }
  EXPECT_EQ(next, 70);
  EXPECT_EQ(starts, c.starts);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SplitClipTest,
    ::testing::Values(
        SplitCase{"EvenShares", 3, 0, 1, {}, 5, {0, 23, 46}},
        SplitCase{"ByLength", 0, 30, 1, {}, 5, {0, 23, 46}},
        SplitCase{"LongerThanTheClip", 0, 500, 1, {}, 5, {0}},
        SplitCase{"OneAFrame", 70, 0, 1, {}, 0, EveryFrame(70)},
        SplitCase{"OnGroups", 3, 0, 12, {}, 5, {0, 24, 48}},
        SplitCase{"GroupsAndAShortTail", 0, 24, 12, {}, 5, {0, 24, 48}},
        // Decoding of the shard at 23 would start at 18: moved to 16 + 5.
        SplitCase{"BackToAKeyframe", 3, 0, 1, {0, 8, 16, 24, 32, 40, 48, 56, 64}, 5, {0, 21, 45}},
        // Keyframes too far back for a shard of 23 frames: left where they are.
        SplitCase{"KeyframesTooFar", 3, 0, 1, {0, 60}, 5, {0, 23, 46}}),
    [](const ::testing::TestParamInfo<SplitCase>& info) { return std::string(info.param.name); });

TEST(SplitClipTest, RefusesMoreShardsThanPlaces) {
  ShardSplit split;
  split.frameCount = 70;
  split.shards = 71;
  EXPECT_THROW(SplitClip(split), UsageError);
  split.shards = 6;
  split.grid = 12;
  EXPECT_NO_THROW(SplitClip(split));
  split.shards = 7;
  EXPECT_THROW(SplitClip(split), UsageError);
}

TEST(PieceTagTest, ReadsBackWhatItWritesAndNothingElse) {
  const PieceTag tag{21,
                     44,
                     70,
                     "0123456789abcdef",
                     "fedcba9876543210",
                     "00112233aabbccdd",
                     "00112233445566778899aabbccddeeff",
                     "odd; name=1.mkv"};
  const std::optional<PieceTag> back = ParsePieceTag(FormatPieceTag(tag));
  ASSERT_TRUE(back);
  EXPECT_EQ(back->first, 21);
  EXPECT_EQ(back->last, 44);
  EXPECT_EQ(back->clipFrames, 70);
  EXPECT_EQ(back->input, tag.input);
  EXPECT_EQ(back->settings, tag.settings);
  EXPECT_EQ(back->encoding, tag.encoding);
  EXPECT_EQ(back->packets, tag.packets);
  EXPECT_EQ(back->inputName, tag.inputName);
  for (const char* bad : {"", "frames=21-44", "frames=21-44;clip=70;input=a;settings=b;name=c",
                          "frames=21-44;clip=70;input=a;settings=b;encoding=e;name=c",
                          "frames=44-21;clip=70;input=a;settings=b;encoding=e;packets=p;name=c",
                          "frames=21-70;clip=70;input=a;settings=b;encoding=e;packets=p;name=c",
                          "frames=x-44;clip=70;input=a;settings=b;encoding=e;packets=p;name=c"})
    EXPECT_FALSE(ParsePieceTag(bad)) << bad;
}

// An index reads back as written, times it does not know included, and
// text that is no index, or one that contradicts itself, reads as nothing.
TEST(VideoIndexTest, ReadsBackWhatItWritesAndNothingElse) {
  VideoIndex index;
  index.frames = 4;
  index.dataEnd = 16000;
  index.hdr = {{19, {0x00, 0x7f, 0xff}}};
  index.starts = {0, INT64_MIN, 80, 120};
  index.lastDuration = 40;
  index.seekFrames = {0, 2};
  const std::string text = FormatVideoIndex(index);
  const std::optional<VideoIndex> back = ParseVideoIndex(text);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->frames, 4);
  EXPECT_EQ(back->dataEnd, 16000);
  ASSERT_EQ(back->hdr.size(), 1u);
  EXPECT_EQ(back->hdr[0].type, 19);
  EXPECT_EQ(back->hdr[0].bytes, index.hdr[0].bytes);
  EXPECT_EQ(back->starts, index.starts);
  EXPECT_EQ(back->lastDuration, 40);
  EXPECT_EQ(back->seekFrames, index.seekFrames);
  auto replaced = [&](const std::string& from, const std::string& to) {
    std::string t = text;
    t.replace(t.find(from), from.size(), to);
    return t;
  };
  for (const std::string& bad : {std::string(), text.substr(0, text.size() / 2),
                                 replaced("frames 4", "frames 5"), replaced("seek 0 2", "seek 0 4"),
                                 replaced("seek 0 2", "seek 2"), replaced("seek 0 2", "seek 0 2 1"),
                                 replaced("starts 0", "starts x"), replaced("index 1", "index 2"),
                                 text + "extra 1\n", text + "hdr 19 7\n", text + "hdr 19 zz\n"})
    EXPECT_FALSE(ParseVideoIndex(bad)) << bad;
}

// The seek frames of a clip: every keyframe of its closed groups of 8
// frames (x264 adds one at the cut), and none of an open group's.
TEST_F(ShardTest, SeekFramesAreTheKeyframesThatStartClosedGroups) {
  std::vector<int32_t> keyframes;
  int32_t index = 0;
  for (const std::string& line :
       Lines(Shell("ffprobe -v error -select_streams v -show_entries frame=key_frame -of compact " +
                   Quoted(Clip())))) {
    if (line.rfind("frame|key_frame=1", 0) == 0) keyframes.push_back(index);
    if (line.rfind("frame|", 0) == 0) ++index;
  }
  EXPECT_EQ(OpenReader(Clip(), ReadOptions{})->info().seekFrames, keyframes);
  TempDir dir;
  Shell(
      "ffmpeg -v error -f lavfi -i testsrc2=size=64x48:rate=25:duration=2 -c:v libx264 -g 10 "
      "-bf 3 -x264-params open-gop=1:b-adapt=0:scenecut=0 " +
      Quoted(dir / "open.mkv"));
  EXPECT_EQ(OpenReader(dir / "open.mkv", ReadOptions{})->info().seekFrames,
            std::vector<int32_t>{0});
}

// Seek frames from packets, file order, against the frames presented.
struct SeekCase {
  const char* name;
  std::vector<PacketStamp> packets;  // pts and key flag
  std::vector<int64_t> starts;       // the frames presented
  std::vector<int32_t> frames;       // the seek frames
};

class SeekFramesTest : public ::testing::TestWithParam<SeekCase> {};

TEST_P(SeekFramesTest, AreTheKeyframesNothingCrosses) {
  EXPECT_EQ(SeekFrames(GetParam().packets, GetParam().starts), GetParam().frames);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SeekFramesTest,
    ::testing::Values(
        SeekCase{"IntraOnly", {{0, true}, {1, true}, {2, true}}, {0, 1, 2}, {0, 1, 2}},
        // I0 P2 B1 | I3 P5 B4: closed groups.
        SeekCase{"ClosedGroups",
                 {{0, true}, {2, false}, {1, false}, {3, true}, {5, false}, {4, false}},
                 {0, 1, 2, 3, 4, 5},
                 {0, 3}},
        // I0 P3 | I4 B2: the B-frame after the second keyframe shows before it.
        SeekCase{"OpenGroup", {{0, true}, {3, false}, {4, true}, {2, false}}, {0, 2, 3, 4}, {0}},
        // A packet of two fields makes frame 1 a packet early: the keyframe
        // packet 2 is frame 3, which it is not, and is passed over.
        SeekCase{"FramesAreNotPackets", {{0, true}, {2, false}, {4, true}}, {0, 1, 2, 4}, {0}},
        SeekCase{"NoTimes", {{0, true}, {INT64_MIN, false}, {2, true}}, {0, 1, 2}, {0}}),
    [](const ::testing::TestParamInfo<SeekCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace autocolor::cli
