// The tool in the words its users bring from ffmpeg, and its errors in one
// code each: encoders by FFmpeg's names, fractional rate factors, bit rates,
// times in place of frame numbers (the frames ffmpeg's trim keeps), option
// errors alone on stderr with exit 2, the module's strings as a host shows
// them, and a plan's JSON valid whatever bytes its names hold.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <sstream>

#include "cli_errors.h"
#include "hostkit/host.h"
#include "hostkit/module.h"
#include "tool_runner.h"

namespace autocolor::cli {
namespace {

using namespace testing;

// 10 frames of 64x64 (SVT-AV1's smallest) in FFV1 with PCM audio.
std::string SmallClip(const TempDir& dir) {
  const std::string clip = dir / "in.mkv";
  Shell(
      "ffmpeg -v error -f lavfi -i testsrc2=size=64x64:rate=25:duration=0.4 -f lavfi "
      "-i sine=sample_rate=48000:duration=0.4 -c:v ffv1 -c:a pcm_s16le " +
      Quoted(clip));
  return clip;
}

// --codec takes FFmpeg's encoder as well as the codec's own name, and the
// two write the same file.
TEST(FfmpegWordsTest, AnEncoderNameIsItsCodec) {
  TempDir dir;
  const std::string clip = SmallClip(dir);
  struct Names {
    const char* codec;
    const char* encoder;
    const char* ext;
  };
  for (const Names& n : {Names{"h264", "libx264", "mp4"}, Names{"hevc", "libx265", "mkv"},
                         Names{"prores", "prores_ks", "mov"}, Names{"vp9", "libvpx-vp9", "webm"},
                         Names{"ffv1", "ffv1", "avi"}, Names{"av1", "libsvtav1", "webm"}}) {
    const std::string byCodec = dir / (std::string(n.codec) + "." + n.ext);
    const std::string byEncoder = dir / (std::string(n.encoder) + "-encoder." + n.ext);
    for (const auto& [name, out] : {std::pair{n.codec, byCodec}, std::pair{n.encoder, byEncoder}}) {
      const RunResult r = RunTool(Args({"apply", "--codec", name, clip, out}));
      ASSERT_EQ(r.exitCode, 0) << name << ": " << r.err;
    }
    EXPECT_TRUE(ReadFile(byCodec) == ReadFile(byEncoder)) << n.encoder;
  }
}

// A fractional rate factor and a bit rate reach x264 as given (it writes
// its settings into the stream); a bit rate of the audio has it encoded
// rather than copied, at that rate.
TEST(FfmpegWordsTest, RateFactorsAndBitRatesReachTheEncoders) {
  TempDir dir;
  const std::string clip = SmallClip(dir);
  const auto apply = [&](std::vector<std::string> options, const std::string& out) {
    std::vector<std::string> args = {"apply"};
    args.insert(args.end(), options.begin(), options.end());
    args.insert(args.end(), {clip, dir / out});
    const RunResult r = RunTool(Args(args));
    EXPECT_EQ(r.exitCode, 0) << out << ": " << r.err;
    return ReadFile(dir / out);
  };
  EXPECT_NE(apply({"--crf", "18.5"}, "crf.mp4").find(" crf=18.5 "), std::string::npos);
  const std::string abr = apply({"--bitrate", "300k"}, "abr.mp4");
  EXPECT_NE(abr.find(" rc=abr "), std::string::npos);
  EXPECT_NE(abr.find(" bitrate=300 "), std::string::npos);
  const auto audio = [&](const std::string& out, const char* entry) {
    return Shell("ffprobe -v error -select_streams a:0 -show_entries stream=" + std::string(entry) +
                 " -of csv=p=0 " + Quoted(dir / out));
  };
  apply({"--audio-bitrate", "48k"}, "low.mkv");
  EXPECT_EQ(audio("low.mkv", "codec_name"), "aac\n");
  apply({"--audio-bitrate", "48k"}, "low.mp4");
  apply({"--audio-bitrate", "160k"}, "high.mp4");
  const int64_t low = std::stoll(audio("low.mp4", "bit_rate"));
  EXPECT_LT(low, 64000);
  EXPECT_GT(std::stoll(audio("high.mp4", "bit_rate")), 2 * low);
}

// Every option error is one line of ours and exit 2, nothing written, even
// where reading the input made a note first (an untagged video: the matrix
// it is read with).  Those options need the files to be told wrong: the
// codec comes from the output's name, the frames from the clip.
TEST(OneExitCodeTest, AnOptionErrorComesAloneWithExitTwo) {
  TempDir dir;
  Shell(
      "ffmpeg -v error -f lavfi -i testsrc=size=64x48:rate=25:duration=0.4 -c:v libx264 "
      "-pix_fmt yuv420p " +
      Quoted(dir / "untagged.mp4"));
  const auto run = [&](std::vector<std::string> options, const std::string& out) {
    std::vector<std::string> args = {"apply", "--plugin", AUTOCOLOR_MODULE_PATH, "--no-progress"};
    args.insert(args.end(), options.begin(), options.end());
    args.insert(args.end(), {dir / "untagged.mp4", dir / out});
    return RunTool(args);
  };
  const RunResult fine = run({}, "fine.mp4");
  ASSERT_EQ(fine.exitCode, 0) << fine.err;
  ASSERT_NE(fine.err.find("autocolor: note: "), std::string::npos) << "no note to hold back";
  struct Case {
    std::vector<std::string> options;
    const char* output;
    const char* message;
  };
  for (const Case& c : {
           // x264 would print its own line and fail the encoder (exit 1).
           Case{{"--preset", "superslow"},
                "out.mp4",
                "--preset: h264 takes ultrafast, superfast, veryfast, faster, fast, medium, slow, "
                "slower, veryslow or placebo, not \"superslow\""},
           Case{{"--crf", "60"}, "out.mp4", "--crf: h264 takes 0 to 51, not 60"},
           Case{{"--crf", "30.5"}, "out.webm", "--crf: vp9 takes a whole number from 0 to 63"},
           Case{{"--crf", "20", "--bitrate", "1M"}, "out.mp4", "--crf and --bitrate each set"},
           Case{{"--bitrate", "1M"},
                "out.mov",
                "--bitrate applies to h264, hevc, vp9 and av1, not prores"},
           Case{{"--snap-neutral", "yes"},
                "out.mp4",
                "--snap-neutral is a checkbox: it takes 0 or 1, keys FRAME:0|1,... (0:0,48:1), or "
                "nothing (on); not \"yes\""},
           Case{{"--codec", "libsvtav1"}, "out.mkv", "SVT-AV1 takes frames of 64x64 or more"},
           // FFmpeg's muxer says it holds AV1, and refuses it when the
           // encoder is open.
           Case{{"--codec", "av1"}, "out.mov", ".mov cannot hold av1 video"},
           Case{{}, "out.xyz", ".xyz is not a format this tool writes"},
           Case{{}, "one.png", "a still image holds one frame and the clip has 10"},
           Case{{"--from", "5"}, "out.mp4", "--from 5: no frame of"},
           Case{{"--frames", "0-20"}, "out.mp4", "has 10 frames"},
       }) {
    const RunResult r = run(c.options, c.output);
    EXPECT_EQ(r.exitCode, kExitUsage) << c.message << ": " << r.err;
    const std::vector<std::string> lines = Lines(r.err);
    ASSERT_EQ(lines.size(), 1u) << r.err;
    EXPECT_EQ(lines[0].rfind("autocolor: ", 0), 0u) << r.err;
    EXPECT_NE(lines[0].find(c.message), std::string::npos) << r.err;
  }
  EXPECT_EQ(dir.Names(), (std::vector<std::string>{"fine.mp4", "untagged.mp4"}));
}

// AV1 in groups: the plan's shards joined are the file one shardable apply writes,
// a piece encoded otherwise is refused, and a run refused after its
// encoder opened ends.
TEST(FfmpegWordsTest, Av1ShardsJoinIntoTheSingleRun) {
  TempDir dir;
  const std::string clip = dir / "in.mkv";
  Shell(
      "ffmpeg -v error -f lavfi -i testsrc2=size=64x64:rate=25:duration=1.6 -f lavfi "
      "-i sine=sample_rate=48000:duration=1.6 -c:v ffv1 -c:a pcm_s16le " +
      Quoted(clip));
  const std::vector<std::string> options = {"--codec", "libsvtav1",       "--gop",
                                            "12",      "--audio-bitrate", "64k"};
  std::vector<std::string> args = {"plan", "--shards", "2"};
  args.insert(args.end(), options.begin(), options.end());
  args.insert(args.end(), {clip, dir / "joined.webm"});
  const RunResult plan = RunTool(Args(args));
  ASSERT_EQ(plan.exitCode, 0) << plan.err;
  const std::vector<std::string> lines = Lines(plan.out);
  ASSERT_EQ(lines.size(), 3u) << plan.out;
  for (const std::string& line : lines) Shell(line);
  args = {"apply", "--shardable"};
  args.insert(args.end(), options.begin(), options.end());
  args.insert(args.end(), {clip, dir / "single.webm"});
  const RunResult single = RunTool(Args(args));
  ASSERT_EQ(single.exitCode, 0) << single.err;
  EXPECT_TRUE(ReadFile(dir / "joined.webm") == ReadFile(dir / "single.webm"));
  // The second shard again at another rate factor.
  std::filesystem::remove(dir / "joined.webm");
  const size_t frames = lines[1].find(" --frames");
  Shell(lines[1].substr(0, frames) + " --crf 40 -y" + lines[1].substr(frames));
  const int status = std::system((lines[2] + " 2> " + Quoted(dir / "join.err")).c_str());
  EXPECT_EQ(WEXITSTATUS(status), kExitFailure);
  EXPECT_NE(ReadFile(dir / "join.err").find("rendered with other settings"), std::string::npos)
      << ReadFile(dir / "join.err");
  EXPECT_FALSE(std::filesystem::exists(dir / "joined.webm"));
  // Refused once its encoder is open, before any frame: SVT-AV1 freed
  // then waited for ever.
  const RunResult refused =
      RunTool(Args({"apply", "--codec", "av1", "--memory", "1M", clip, dir / "small.webm"}));
  EXPECT_EQ(refused.exitCode, kExitUsage) << refused.err;
  EXPECT_NE(refused.err.find("more than the memory budget"), std::string::npos) << refused.err;
}

// A clip whose frames come at two rates, starting about 0.3 s after its
// audio and 1 s into its file: the frames --from and --to pick are those
// ffmpeg's trim filter keeps, times counted from the start of the file as
// ffmpeg counts them, in seconds and in timecode.
TEST(FfmpegWordsTest, TimesPickTheFramesFfmpegsTrimKeeps) {
  TempDir dir;
  const std::string clip = dir / "vfr.mp4";
  Shell(
      "ffmpeg -v error -f lavfi -i testsrc=size=32x24:rate=25:duration=2 -f lavfi -i "
      "sine=sample_rate=48000:duration=2.5 -filter_complex "
      "\"[0:v]settb=1/1000,setpts='(0.3+if(lt(N,10),N*0.1,1+(N-10)/25))/TB'[v]\" -map \"[v]\" "
      "-map 1:a -fps_mode vfr -output_ts_offset 1 -c:v libx264 -bf 0 -c:a aac "
      "-video_track_timescale 1000 " +
      Quoted(clip));
  // Each frame of the clip by its checksum, in order.
  const auto checksums = [&](const std::string& filter) {
    std::vector<std::string> sums;
    for (const std::string& line : Lines(Shell("ffmpeg -v error -i " + Quoted(clip) + " -map 0:v " +
                                               filter + " -fps_mode passthrough -f framemd5 -")))
      if (!line.empty() && line[0] != '#') sums.push_back(line.substr(line.rfind(',') + 2));
    return sums;
  };
  const std::vector<std::string> all = checksums("");
  ASSERT_EQ(all.size(), 50u);
  struct Case {
    std::vector<std::string> options;  // ours
    const char* trim;                  // ffmpeg's
  };
  for (const Case& c : {
           Case{{"--from", "0.3", "--to", "0.5"}, "trim=start=0.3:end=0.5"},
           Case{{"--from", "0.35", "--to", "1.3"}, "trim=start=0.35:end=1.3"},
           Case{{"--from", "00:00:01.38", "--to", "0:02.101"}, "trim=start=1.38:end=2.101"},
           Case{{"--from", "2"}, "trim=start=2"},
           Case{{"--to", "0.45"}, "trim=end=0.45"},
       }) {
    std::vector<std::string> args = {"analyze"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    args.push_back(clip);
    const RunResult r = RunTool(Args(args));
    ASSERT_EQ(r.exitCode, 0) << c.trim << ": " << r.err;
    std::vector<std::string> ours;
    for (const std::string& line : Lines(r.out)) {
      const size_t frame = std::stoul(line.substr(line.find(':') + 1));
      ASSERT_LT(frame, all.size()) << line;
      ours.push_back(all[frame]);
    }
    EXPECT_FALSE(ours.empty()) << c.trim;
    EXPECT_EQ(ours, checksums("-vf " + std::string(c.trim))) << c.trim;
  }
  // apply writes those frames.
  const RunResult r =
      RunTool(Args({"apply", "--from", "0.35", "--to", "1.3", clip, dir / "o.mkv"}));
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(Shell("ffprobe -v error -count_frames -select_streams v -show_entries "
                  "stream=nb_read_frames -of csv=p=0 " +
                  Quoted(dir / "o.mkv")),
            std::to_string(checksums("-vf trim=start=0.35:end=1.3").size()) + "\n");
}

// info shows the property list's name and category as a host shows them;
// --string-keys shows them as the module writes them, with its table.
TEST(InfoTest, ShowsTheStringsAsAHostShowsThem) {
  const RunResult shown = RunTool({"info", "--plugin", AUTOCOLOR_MODULE_PATH});
  ASSERT_EQ(shown.exitCode, 0) << shown.err;
  EXPECT_NE(shown.out.find("\nname                    Auto Color\n"), std::string::npos)
      << shown.out;
  EXPECT_NE(shown.out.find("\ncategory                Adjust\n"), std::string::npos);
  EXPECT_EQ(shown.out.find("$$$"), std::string::npos) << shown.out;
  const RunResult keys = RunTool({"info", "--plugin", AUTOCOLOR_MODULE_PATH, "--string-keys"});
  ASSERT_EQ(keys.exitCode, 0) << keys.err;
  EXPECT_NE(keys.out.find("$$$/Vantorium/QxFilters/QxAutoColor/Name=Auto Color"),
            std::string::npos);
  EXPECT_NE(keys.out.find("\nString table\n$$$/Vantorium/QxFilters/QxAutoColor/kStrAbout  "),
            std::string::npos)
      << keys.out;
}

// A host shows a key's text from the module's table, else its own
// translation of the key, else the default the entry carries.
TEST(InfoTest, AHostResolvesAKeyFromTheTableThenItsOwnThenTheDefault) {
  std::string error;
  const std::unique_ptr<hostkit::Module> module =
      hostkit::Module::Load(AUTOCOLOR_MODULE_PATH, &error);
  ASSERT_TRUE(module) << error;
  hostkit::Host host(*module);
  const std::string key = "$$$/Vantorium/QxFilters/QxAutoColor/";
  host.SetTranslation(key + "kStrAutoColor", "Couleur auto");
  host.SetTranslation(key + "Name", "Farbe automatisch");
  ASSERT_EQ(host.GlobalSetup(), 0);
  EXPECT_EQ(host.ShownText(key + "kStrAutoColor=Auto Color"), "Couleur auto");
  EXPECT_EQ(host.ShownText(key + "Name=Auto Color"), "Farbe automatisch");
  EXPECT_EQ(host.ShownText(key + "Other=Default text"), "Default text");
  EXPECT_EQ(host.ShownText("Plain"), "Plain");
  EXPECT_EQ(host.GlobalSetdown(), 0);
}

// A name that is not UTF-8 (bytes from another system's encoding) keeps the
// plan valid JSON; Python's surrogateescape reads the bytes back.
TEST(PlanJsonTest, NamesThatAreNotUtf8StayValidJson) {
  TempDir dir;
  const std::string clip = dir / "caf\xc3\xa9 \xff\xfe.mkv";
  Shell("ffmpeg -v error -f lavfi -i testsrc=size=32x24:rate=25:duration=0.4 -c:v ffv1 " +
        Quoted(dir / "plain.mkv"));
  ASSERT_EQ(std::rename((dir / "plain.mkv").c_str(), clip.c_str()), 0);
  const RunResult r = RunTool(Args({"plan", "--shards", "2", "--json", clip, dir / "out.mkv"}));
  ASSERT_EQ(r.exitCode, 0) << r.err;
  testing::WriteFile(dir / "plan.json", r.out);
  testing::WriteFile(dir / "name", clip);
  EXPECT_EQ(Shell("python3 -c \"import json, os, sys; "
                  "plan = json.loads(open(sys.argv[1], 'rb').read().decode('utf-8')); "
                  "name = os.fsencode(plan['clips'][0]['input']); "
                  "print(name == open(sys.argv[2], 'rb').read(), "
                  "len(plan['clips'][0]['shards']))\" " +
                  Quoted(dir / "plan.json") + " " + Quoted(dir / "name")),
            "True 2\n");
}

}  // namespace
}  // namespace autocolor::cli
