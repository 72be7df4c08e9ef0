// What the tool's outputs survive: a full disk or a file size limit in every
// writer, a second run to the same output, links planted in the output's
// folder, signals and a killed run, long names, and folders or containers
// that refuse the output.  Each runs the binary on files made here; a
// second process (the test's own, or another run) acts while it writes.
#include <dirent.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <thread>

#include "tool_runner.h"

namespace autocolor::cli {
namespace {

using testing::Args;
using testing::ReadFile;
using testing::RunResult;
using testing::RunTool;
using testing::Shell;
using testing::TempDir;
using testing::ToolProcess;
using testing::WriteFile;

// Names in `folder` that start with "." + `prefix`: whatever a run writes
// before its output is complete.
std::vector<std::string> Hidden(const std::string& folder, const std::string& prefix) {
  std::vector<std::string> names;
  if (DIR* d = opendir(folder.c_str())) {
    while (dirent* e = readdir(d))
      if (std::string(e->d_name).rfind("." + prefix, 0) == 0) names.push_back(e->d_name);
    closedir(d);
  }
  std::sort(names.begin(), names.end());
  return names;
}

// Waits while `run` goes on until `done` holds; whether it does.
bool WaitFor(ToolProcess& run, const std::function<bool()>& done) {
  while (!done()) {
    if (!run.Running()) return done();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// Waits until `run` has started writing an output whose name starts with
// `prefix` (something hidden of it is in `folder`); false when it ended
// first.
bool StartedWriting(ToolProcess& run, const std::string& folder, const std::string& prefix) {
  return WaitFor(run, [&] { return !Hidden(folder, prefix).empty(); });
}

// A testsrc video of `frames` frames of `size`, FFV1 in Matroska.
void MakeVideo(const std::string& path, int frames, const char* size = "160x120") {
  Shell("ffmpeg -v error -f lavfi -i testsrc=size=" + std::string(size) + ":rate=25 -frames:v " +
        std::to_string(frames) + " -c:v ffv1 '" + path + "'");
}

// A run of the tool that lasts seconds, for tests that act while it
// writes: 150 frames through a module that takes 20 ms over each, one
// session at a time, however fast the machine.
constexpr const char* kLongVideo = "long.mkv";
void MakeLongVideo(const TempDir& dir) {
  MakeVideo(dir / kLongVideo, 150, "320x240");
}
std::vector<std::string> LongRun(const TempDir& dir, const std::string& output,
                                 std::vector<std::string> options = {}) {
  std::vector<std::string> args = {"apply", "--plugin", SLOW_MODULE_PATH, "-q", "--sessions", "1"};
  args.insert(args.end(), options.begin(), options.end());
  args.insert(args.end(), {dir / kLongVideo, dir / output});
  return args;
}

// Noise compresses badly, so that every format's file outgrows the space
// below.
void MakeNoisyInputs(const TempDir& dir) {
  const std::string noise = "testsrc=size=320x240:rate=25,noise=alls=60:allf=t";
  Shell("ffmpeg -v error -f lavfi -i " + noise + " -frames:v 1 '" + dir / "in.png" + "'");
  Shell("ffmpeg -v error -f lavfi -i " + noise + " -frames:v 10 -c:v ffv1 '" + dir / "in.mkv" +
        "'");
}

// How the space for the output runs out.
enum class Limit {
  kSmallDisk,     // a tmpfs of 32 KB (mounting it needs root)
  kFileSizeLimit  // RLIMIT_FSIZE of 24 KB on the tool's run
};

// A folder where outputs run out of room.
class SmallSpace {
 public:
  SmallSpace(const TempDir& dir, Limit limit) : limit_(limit), path_(dir / "small") {
    std::filesystem::create_directory(path_);
    if (limit == Limit::kSmallDisk)
      mounted_ = std::system(
                     ("mount -t tmpfs -o size=32k tmpfs '" + path_ + "' 2>/dev/null").c_str()) == 0;
  }
  ~SmallSpace() {
    if (mounted_) std::system(("umount '" + path_ + "'").c_str());
  }
  SmallSpace(const SmallSpace&) = delete;
  SmallSpace& operator=(const SmallSpace&) = delete;

  bool ready() const { return limit_ == Limit::kFileSizeLimit || mounted_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }
  // The tool with `args` (module and -q added), under the limit.
  RunResult Run(const std::vector<std::string>& args) const {
    ToolProcess run(Args(args), limit_ == Limit::kFileSizeLimit ? 24 * 1024 : 0);
    return run.Wait();
  }
  // How the tool names the failure of a write it saw.
  const char* reason() const {
    return limit_ == Limit::kSmallDisk ? "the disk is full" : "file size limit";
  }
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(path_))
      names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

 private:
  Limit limit_;           // how room runs out
  std::string path_;      // the folder
  bool mounted_ = false;  // a tmpfs is mounted there
};

// One writer meeting the end of the room.
struct FullDiskCase {
  const char* output;    // in the small folder
  const char* existing;  // the file of the output that exists already
  const char* input;     // in.png or in.mkv
  bool watched;          // the writer's writes go through the tool's checks
};

class FullDiskTest : public ::testing::TestWithParam<std::tuple<FullDiskCase, Limit>> {};

// The write fails, the tool says so in one line of its own naming the file,
// the existing output (replaced with -y on success) stays as it was, and
// nothing else is left.
TEST_P(FullDiskTest, FailsAndKeepsTheExistingOutput) {
  const auto& [c, limit] = GetParam();
  TempDir dir;
  SmallSpace space(dir, limit);
  if (!space.ready()) GTEST_SKIP() << "cannot mount a small tmpfs here (not root?)";
  MakeNoisyInputs(dir);
  WriteFile(space / c.existing, "precious");
  const RunResult r = space.Run({"apply", "-y", "--depth", "16", dir / c.input, space / c.output});
  EXPECT_EQ(r.exitCode, 1) << r.err;
  EXPECT_EQ(r.err.rfind("autocolor: " + space / c.existing + ": cannot be written: ", 0), 0u)
      << r.err;
  EXPECT_NE(r.err.find(c.watched ? space.reason() : "did not reach the disk"), std::string::npos)
      << r.err;
  EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
  EXPECT_EQ(space.Names(), std::vector<std::string>{c.existing});
  EXPECT_EQ(ReadFile(space / c.existing), "precious");
}

INSTANTIATE_TEST_SUITE_P(
    Writers, FullDiskTest,
    ::testing::Combine(
        ::testing::Values(FullDiskCase{"out.png", "out.png", "in.png", true},
                          FullDiskCase{"out.tif", "out.tif", "in.png", true},
                          FullDiskCase{"out.jpg", "out.jpg", "in.png", true},
                          FullDiskCase{"out.exr", "out.exr", "in.png", true},
                          FullDiskCase{"out.dpx", "out.dpx", "in.png", true},
                          FullDiskCase{"out.ppm", "out.ppm", "in.png", true},  // the tool's own
                          FullDiskCase{"out.sgi", "out.sgi", "in.png", false},
                          FullDiskCase{"out_%04d.png", "out_0000.png", "in.png", true},
                          FullDiskCase{"out.mkv", "out.mkv", "in.mkv", true},
                          FullDiskCase{"out.mp4", "out.mp4", "in.mkv", true},
                          FullDiskCase{"out.mov", "out.mov", "in.mkv", true},
                          FullDiskCase{"out.webp", "out.webp", "in.mkv", true},  // animated
                          FullDiskCase{"out.gif", "out.gif", "in.mkv", false}),
        ::testing::Values(Limit::kSmallDisk, Limit::kFileSizeLimit)),
    [](const auto& info) {
      std::string name = std::get<0>(info.param).output;
      name.erase(std::remove_if(name.begin(), name.end(),
                                [](unsigned char ch) { return !std::isalnum(ch); }),
                 name.end());
      return name + (std::get<1>(info.param) == Limit::kSmallDisk ? "_Disk" : "_FileSizeLimit");
    });

// A long sequence of small frames that each fit, onto a disk that fills
// part way: no frame is left, empty or whole, and the run fails.
TEST(FullDiskSequenceTest, StopsAtTheFullDiskAndLeavesNoFrame) {
  TempDir dir;
  SmallSpace space(dir, Limit::kSmallDisk);
  if (!space.ready()) GTEST_SKIP() << "cannot mount a small tmpfs here (not root?)";
  Shell(
      "ffmpeg -v error -f lavfi -i testsrc=size=16x16:rate=25,noise=alls=60:allf=t -frames:v 60 '" +
      dir / "in_%04d.png" + "'");
  const RunResult r = space.Run({"apply", dir / "in_%04d.png", space / "out_%04d.png"});
  EXPECT_EQ(r.exitCode, 1) << r.err;
  EXPECT_NE(r.err.find("the disk is full"), std::string::npos) << r.err;
  EXPECT_EQ(space.Names(), std::vector<std::string>{});
}

// The frames of a sequence, "out_0000.png" on.
std::vector<std::string> FrameNames(int count) {
  std::vector<std::string> names;
  for (int i = 0; i < count; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "out_%04d.png", i);
    names.push_back(name);
  }
  return names;
}

// A sequence's frames are read and written several at once, one file a
// session: the files are those of one session reading and writing them
// one after the other, byte for byte, under the same names, at either
// depth, with alpha.
TEST(SequenceSideBySideTest, FilesAreThoseOfOneSessionWritingThemInTurn) {
  TempDir dir;
  Shell(
      "ffmpeg -v error -f lavfi -i testsrc=size=96x64:rate=25,noise=alls=20:allf=t,format=rgba "
      "-frames:v 24 '" +
      dir / "in_%02d.png" + "'");
  for (const char* depth : {"8", "16"}) {
    const auto run = [&](const char* sessions, const std::string& folder) {
      std::filesystem::create_directory(dir / folder);
      const RunResult r = RunTool(Args({"apply", "-q", "--depth", depth, "--sessions", sessions,
                                        dir / "in_%02d.png", dir / (folder + "/f_%02d.png")}));
      EXPECT_EQ(r.exitCode, 0) << r.err;
      std::vector<std::string> files;
      for (const auto& entry : std::filesystem::directory_iterator(dir / folder))
        files.push_back(entry.path().filename().string() + ": " + ReadFile(entry.path().string()));
      std::sort(files.begin(), files.end());
      return files;
    };
    const std::vector<std::string> inTurn = run("1", std::string("in_turn") + depth);
    EXPECT_EQ(inTurn.size(), 24u);
    EXPECT_TRUE(run("6", std::string("together") + depth) == inTurn) << depth << " bits";
  }
}

class SequenceFrameTooLargeTest : public ::testing::TestWithParam<Limit> {};

// One frame of a sequence that does not fit, among frames that do and are
// written beside it: the run fails, in one line, and leaves none of the
// frames (a small disk holds the others' temporaries, no more).  Over the
// file size limit the line names that frame; on the full disk, the frame
// whose write met the end of the room first, maybe one written beside it.
TEST_P(SequenceFrameTooLargeTest, FailsOnItAndLeavesNoFrame) {
  TempDir dir;
  SmallSpace space(dir, GetParam());
  if (!space.ready()) GTEST_SKIP() << "cannot mount a small tmpfs here (not root?)";
  // Flat grey compresses to almost nothing; frame 3 alone is noise.
  Shell(
      "ffmpeg -v error -f lavfi -i color=c=gray:size=160x120:rate=25,"
      "noise=alls=60:allf=t:enable='eq(n\\,3)' -frames:v 6 -c:v ffv1 '" +
      dir / "in.mkv" + "'");
  const RunResult r = space.Run(
      {"apply", "--depth", "16", "--sessions", "4", dir / "in.mkv", space / "out_%04d.png"});
  EXPECT_EQ(r.exitCode, 1) << r.err;
  const std::string frame = GetParam() == Limit::kFileSizeLimit ? "out_0003.png" : "out_00";
  EXPECT_EQ(r.err.rfind("autocolor: " + space / frame, 0), 0u) << r.err;
  EXPECT_NE(r.err.find(".png: cannot be written: "), std::string::npos) << r.err;
  EXPECT_NE(r.err.find(space.reason()), std::string::npos) << r.err;
  EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
  EXPECT_EQ(space.Names(), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Limits, SequenceFrameTooLargeTest,
                         ::testing::Values(Limit::kSmallDisk, Limit::kFileSizeLimit),
                         [](const auto& info) {
                           return std::string(info.param == Limit::kSmallDisk ? "Disk"
                                                                              : "FileSizeLimit");
                         });

// A file made at the output's name while a run writes it (by hand, or by a
// second run that finished first) is kept: without -y the run fails at
// its end rather than replace it.
TEST(ConcurrentRunTest, AFileMadeMeanwhileIsKept) {
  TempDir dir;
  MakeLongVideo(dir);
  ToolProcess run(LongRun(dir, "out.mkv"));
  ASSERT_TRUE(StartedWriting(run, dir.path(), "out.mkv")) << run.Wait().err;
  WriteFile(dir / "out.mkv", "theirs");
  const RunResult r = run.Wait();
  EXPECT_EQ(r.exitCode, 1) << r.err;
  EXPECT_NE(r.err.find("out.mkv: appeared while this run was writing it"), std::string::npos)
      << r.err;
  EXPECT_EQ(ReadFile(dir / "out.mkv"), "theirs");
  EXPECT_EQ(dir.Names(), (std::vector<std::string>{kLongVideo, "out.mkv"}));
}

// Two runs into one sequence, both with -y, would mix their frames: the
// second is refused while the first writes, and touches none of them.
TEST(ConcurrentRunTest, ASecondRunIntoTheSameOutputIsRefused) {
  TempDir dir;
  MakeLongVideo(dir);
  for (const char* output : {"out_%04d.png", "out.mkv"}) {
    ToolProcess first(LongRun(dir, output, {"-y"}));
    ASSERT_TRUE(StartedWriting(first, dir.path(), std::string(output).substr(0, 4)))
        << first.Wait().err;
    const RunResult second =
        RunTool(Args({"apply", "-y", "--blend", "50", dir / kLongVideo, dir / output}));
    ASSERT_TRUE(first.Running()) << "the first run ended too soon to tell";
    EXPECT_EQ(second.exitCode, 1) << second.err;
    EXPECT_NE(second.err.find(std::string(output) + ": another autocolor run is writing it"),
              std::string::npos)
        << second.err;
  }
}

// What gets in the way of one frame of a sequence while it is written.
struct InTheWay {
  const char* name;  // for the test's name
  bool overwrite;    // -y, over an older sequence of the same frames
  bool folder;       // a folder made at the frame's name, else a file
  const char* says;  // what the run says of it
};

class SequenceCommitTest : public ::testing::TestWithParam<InTheWay> {};

// A sequence is all or nothing: when one frame cannot be put in place,
// none is, and with -y every frame of the older sequence is still its own.
TEST_P(SequenceCommitTest, OneFrameInTheWayLeavesTheFolderAsItWas) {
  const InTheWay& c = GetParam();
  TempDir dir;
  MakeLongVideo(dir);
  const std::vector<std::string> frames = FrameNames(150);
  if (c.overwrite)
    for (const std::string& frame : frames) WriteFile(dir / frame, "old " + frame);
  ToolProcess run(
      LongRun(dir, "out_%04d.png",
              c.overwrite ? std::vector<std::string>{"-y"} : std::vector<std::string>{}));
  ASSERT_TRUE(StartedWriting(run, dir.path(), "out_")) << run.Wait().err;
  const std::string blocked = dir / frames[100];
  std::filesystem::remove(blocked);
  if (c.folder)
    std::filesystem::create_directory(blocked);
  else
    WriteFile(blocked, "theirs");
  ASSERT_TRUE(run.Running()) << "the run ended too soon to tell";
  const RunResult r = run.Wait();
  EXPECT_EQ(r.exitCode, 1) << r.err;
  EXPECT_NE(r.err.find(frames[100] + ": " + c.says), std::string::npos) << r.err;
  std::vector<std::string> expected = {kLongVideo, frames[100]};
  if (c.overwrite) expected.insert(expected.end(), frames.begin(), frames.end());
  std::sort(expected.begin(), expected.end());
  expected.erase(std::unique(expected.begin(), expected.end()), expected.end());
  EXPECT_EQ(dir.Names(), expected);
  for (const std::string& frame : frames)
    if (c.overwrite && frame != frames[100]) {
      EXPECT_EQ(ReadFile(dir / frame), "old " + frame);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Sequences, SequenceCommitTest,
    ::testing::Values(InTheWay{"FileMadeMeanwhile", false, false, "appeared while this run"},
                      InTheWay{"FolderOverAnOlderSequence", true, true, "is a folder"}),
    [](const auto& info) { return std::string(info.param.name); });

// A still written to one frame's name while a sequence is written (both
// with -y) is a run of its own, under a lock of its own: it leaves the
// sequence's temporary alone, and the sequence is put in place whole.  A
// file of the user's that looks like a temporary stays.
TEST(ConcurrentRunTest, AStillIntoOneFrameOfALiveSequenceLeavesItWhole) {
  TempDir dir;
  MakeLongVideo(dir);
  MakeVideo(dir / "in.mkv", 1);
  const std::string lookalike = ".out_0005.png.acMYBACKUP";
  WriteFile(dir / lookalike, "mine");
  ToolProcess sequence(LongRun(dir, "out_%04d.png", {"-y"}));
  ASSERT_TRUE(WaitFor(sequence, [&] { return Hidden(dir.path(), "out_0005.png.ac").size() >= 2; }))
      << sequence.Wait().err;
  const RunResult still = RunTool(Args({"apply", "-y", dir / "in.mkv", dir / "out_0005.png"}));
  EXPECT_EQ(still.exitCode, 0) << still.err;
  ASSERT_TRUE(sequence.Running()) << "the sequence ended too soon to tell";
  const RunResult r = sequence.Wait();
  EXPECT_EQ(r.exitCode, 0) << r.err;
  std::vector<std::string> expected = FrameNames(150);
  expected.insert(expected.end(), {lookalike, "in.mkv", kLongVideo});
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(dir.Names(), expected);
  EXPECT_EQ(ReadFile(dir / lookalike), "mine");
}

// The names a run used to write first were predictable: another user could
// plant a link there to a file of the user's, and have it overwritten.
class PlantedLinkTest : public ::testing::TestWithParam<const char*> {};

TEST_P(PlantedLinkTest, TheToolNeverWritesThroughIt) {
  const std::string output = GetParam();
  TempDir dir;
  MakeVideo(dir / "in.mkv", 1);
  WriteFile(dir / "victim.txt", "victim");
  ToolProcess run(Args({"apply", dir / "in.mkv", dir / output}));
  const std::string planted =
      dir / ("." + output + ".autocolor-" + std::to_string(run.pid()) + ".part");
  ASSERT_EQ(symlink((dir / "victim.txt").c_str(), planted.c_str()), 0);
  const RunResult r = run.Wait();
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(ReadFile(dir / "victim.txt"), "victim");
  struct stat st;
  ASSERT_EQ(lstat((dir / output).c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
}

INSTANTIATE_TEST_SUITE_P(Outputs, PlantedLinkTest, ::testing::Values("out.png", "out.mkv"),
                         [](const auto& info) {
                           return std::string(info.param) == "out.png" ? "Still" : "Video";
                         });

// With -y a link at the final name is replaced by the new file; the file
// it points to stays as it was.
TEST(PlantedLinkTest, ALinkAtTheOutputsNameIsReplacedNotFollowed) {
  TempDir dir;
  MakeVideo(dir / "in.mkv", 1);
  WriteFile(dir / "victim.txt", "victim");
  ASSERT_EQ(symlink((dir / "victim.txt").c_str(), (dir / "out.png").c_str()), 0);
  const RunResult r = RunTool(Args({"apply", "-y", dir / "in.mkv", dir / "out.png"}));
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(ReadFile(dir / "victim.txt"), "victim");
  struct stat st;
  ASSERT_EQ(lstat((dir / "out.png").c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
}

// A closed terminal, a kill, Ctrl-\ and the user signals stop a run as
// Ctrl-C does: one line, exit 130, nothing left.
class SignalTest : public ::testing::TestWithParam<int> {};

TEST_P(SignalTest, StopsCleanly) {
  TempDir dir;
  MakeLongVideo(dir);
  ToolProcess run(LongRun(dir, "out.mkv"));
  ASSERT_TRUE(StartedWriting(run, dir.path(), "out.mkv")) << run.Wait().err;
  run.Signal(GetParam());
  const RunResult r = run.Wait();
  EXPECT_EQ(r.exitCode, 130) << r.err;
  EXPECT_NE(r.err.find("interrupted"), std::string::npos) << r.err;
  EXPECT_EQ(dir.Names(), std::vector<std::string>{kLongVideo});
}

INSTANTIATE_TEST_SUITE_P(Signals, SignalTest,
                         ::testing::Values(SIGHUP, SIGTERM, SIGQUIT, SIGUSR1, SIGUSR2),
                         [](const auto& info) { return std::string(sigabbrev_np(info.param)); });

// Signals this process ignores for the life of the object; a child started
// meanwhile inherits their disposition.
class SignalsIgnored {
 public:
  explicit SignalsIgnored(std::vector<int> signals) : signals_(std::move(signals)) {
    for (int s : signals_) saved_.push_back(std::signal(s, SIG_IGN));
  }
  ~SignalsIgnored() {
    for (size_t i = 0; i < signals_.size(); ++i) std::signal(signals_[i], saved_[i]);
  }
  SignalsIgnored(const SignalsIgnored&) = delete;
  SignalsIgnored& operator=(const SignalsIgnored&) = delete;

 private:
  std::vector<int> signals_;          // ignored
  std::vector<void (*)(int)> saved_;  // their dispositions before
};

// Started under nohup (SIGHUP ignored) or as a shell's background job
// (SIGINT and SIGQUIT ignored), a run keeps those signals ignored and
// finishes its output; the ones it was not told to ignore still stop it.
TEST(IgnoredSignalTest, StaysIgnoredAndTheRunFinishes) {
  TempDir dir;
  MakeLongVideo(dir);
  std::unique_ptr<ToolProcess> run;
  {
    SignalsIgnored ignored({SIGHUP, SIGINT, SIGQUIT});
    run = std::make_unique<ToolProcess>(LongRun(dir, "out.mkv"));
  }
  ASSERT_TRUE(StartedWriting(*run, dir.path(), "out.mkv")) << run->Wait().err;
  for (int s : {SIGHUP, SIGINT, SIGQUIT}) run->Signal(s);
  const RunResult r = run->Wait();
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(dir.Names(), (std::vector<std::string>{kLongVideo, "out.mkv"}));

  SignalsIgnored hangup({SIGHUP});
  ToolProcess stopped(LongRun(dir, "other.mkv"));
  ASSERT_TRUE(StartedWriting(stopped, dir.path(), "other.mkv")) << stopped.Wait().err;
  stopped.Signal(SIGHUP);
  stopped.Signal(SIGTERM);
  EXPECT_EQ(stopped.Wait().exitCode, 130);
  EXPECT_EQ(dir.Names(), (std::vector<std::string>{kLongVideo, "out.mkv"}));
}

// A run killed outright cannot clean up.  The next run to the same output
// removes what it left; what a killed run left of another output stays.
class KilledRunTest : public ::testing::TestWithParam<std::pair<const char*, const char*>> {};

TEST_P(KilledRunTest, TheNextRunToTheSameOutputRemovesItsLeftovers) {
  const auto& [output, other] = GetParam();
  TempDir dir;
  MakeLongVideo(dir);
  MakeVideo(dir / "in.mkv", 3);
  // A file of the user's named like a temporary of the output.
  const std::string lookalike = "." + std::string(output) + ".acMYBACKUP";
  WriteFile(dir / lookalike, "mine");
  for (const char* killed : {output, other}) {
    ToolProcess run(LongRun(dir, killed));
    // Two things of it in the folder: the file being written and its lock,
    // or two frames.
    const std::string prefix = std::string(killed).substr(0, 3);
    ASSERT_TRUE(WaitFor(run, [&] { return Hidden(dir.path(), prefix).size() >= 2; }))
        << run.Wait().err;
    run.Signal(SIGKILL);
    run.Wait();
  }
  ASSERT_GT(Hidden(dir.path(), "out").size(), 1u);
  const std::vector<std::string> othersLeft = Hidden(dir.path(), "oth");
  ASSERT_FALSE(othersLeft.empty());
  const RunResult r = RunTool(Args({"apply", dir / "in.mkv", dir / output}));
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(Hidden(dir.path(), "out"), std::vector<std::string>{lookalike});
  EXPECT_EQ(ReadFile(dir / lookalike), "mine");
  EXPECT_EQ(Hidden(dir.path(), "oth"), othersLeft);
  // Of the killed runs' own locks, the one of the other output stays with
  // its files.
  const std::vector<std::string> hidden = Hidden(dir.path(), "");
  EXPECT_EQ(std::count_if(hidden.begin(), hidden.end(),
                          [](const std::string& name) {
                            return name.size() > 6 &&
                                   name.compare(name.size() - 6, 6, ".acrun") == 0;
                          }),
            1)
      << ::testing::PrintToString(hidden);
}

INSTANTIATE_TEST_SUITE_P(Outputs, KilledRunTest,
                         ::testing::Values(std::make_pair("out_%04d.png", "oth_%04d.png"),
                                           std::make_pair("out.mkv", "oth.mkv")),
                         [](const auto& info) {
                           return std::string(info.param.first) == "out.mkv" ? "Video" : "Sequence";
                         });

// A run killed while it renames a sequence's frames into place leaves it
// part new, part old.  Nothing is lost: every older frame is at its name or
// in a file the run left, which the next run keeps, saying so.  (Thousands
// of tiny frames, so that the renames take long enough to be killed in.)
TEST(KilledRunTest, KilledWhileRenamingLosesNoOlderFrame) {
  TempDir dir;
  constexpr int kFrames = 8000;
  Shell("ffmpeg -v error -f lavfi -i testsrc=size=8x8:rate=25 -frames:v " +
        std::to_string(kFrames) + " -c:v ffv1 '" + dir / "tiny.mkv" + "'");
  const std::vector<std::string> frames = FrameNames(kFrames);
  for (const std::string& frame : frames) WriteFile(dir / frame, "old " + frame);
  struct stat old;
  ASSERT_EQ(stat((dir / frames[0]).c_str(), &old), 0);
  const std::vector<std::string> args = {"apply", "-y", dir / "tiny.mkv", dir / "out_%04d.png"};
  ToolProcess run(Args(args));
  ASSERT_TRUE(WaitFor(run, [&] {
    struct stat st;
    return stat((dir / frames[0]).c_str(), &st) == 0 && st.st_ino != old.st_ino;
  })) << run.Wait().err;
  run.Signal(SIGKILL);
  ASSERT_EQ(run.Wait().exitCode, -SIGKILL) << "the run ended before it could be killed";
  // What it left beside its lock, which the next run takes over.
  std::vector<std::string> left = Hidden(dir.path(), "out_");
  left.erase(std::remove(left.begin(), left.end(), ".out_%04d.png.aclock"), left.end());
  std::set<std::string> olderFrames;
  for (const std::string& frame : frames) olderFrames.insert(ReadFile(dir / frame));
  for (const std::string& name : left) olderFrames.insert(ReadFile(dir / name));
  for (const std::string& frame : frames) EXPECT_EQ(olderFrames.count("old " + frame), 1u) << frame;
  std::vector<std::string> noted = args;
  noted.insert(noted.begin() + 1, {"--plugin", AUTOCOLOR_MODULE_PATH});
  const RunResult r = RunTool(noted);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.err.find("a run killed while it renamed its files into place left"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(Hidden(dir.path(), "out_"), left);
}

// An output name of `length` bytes.
struct LongName {
  size_t length;       // bytes of the file name, extension and frame number included
  const char* ending;  // ".png", ".mkv", or "_%04d.png" (four digits for four characters)
  bool fits;           // at most the folder's 255 bytes
};

class LongNameTest : public ::testing::TestWithParam<LongName> {};

TEST_P(LongNameTest, WorksUpToTheLimitAndSaysWhenTooLong) {
  const LongName& p = GetParam();
  const std::string ending = p.ending;
  const bool sequence = ending.find('%') != std::string::npos;
  const std::string stem(p.length - ending.size(), 'n');
  TempDir dir;
  MakeVideo(dir / "in.mkv", sequence ? 2 : 1);
  const RunResult r = RunTool(Args({"apply", dir / "in.mkv", dir / (stem + ending)}));
  if (p.fits) {
    EXPECT_EQ(r.exitCode, 0) << r.err;
    const std::string first = sequence ? stem + "_0000.png" : stem + ending;
    EXPECT_TRUE(std::filesystem::is_regular_file(dir / first));
    EXPECT_EQ(dir.Names().size(), sequence ? 3u : 2u);
  } else {
    EXPECT_EQ(r.exitCode, 1) << r.err;
    EXPECT_NE(r.err.find(stem + ending + ": name too long"), std::string::npos) << r.err;
    EXPECT_EQ(dir.Names(), std::vector<std::string>{"in.mkv"});
  }
}

INSTANTIATE_TEST_SUITE_P(Lengths, LongNameTest,
                         ::testing::Values(LongName{240, ".png", true}, LongName{240, ".mkv", true},
                                           LongName{244, "_%04d.png", true},
                                           LongName{255, ".png", true},
                                           LongName{256, ".png", false}),
                         [](const auto& info) {
                           std::string ending = info.param.ending;
                           return std::to_string(info.param.length) + (ending == ".mkv" ? "Video"
                                                                       : ending == ".png"
                                                                           ? "Still"
                                                                           : "Sequence");
                         });

// A folder the output cannot go into: the reason in the user's words, and
// the file as the user named it.  Root writes into any folder, so as root
// the folder is a read-only tmpfs.
class UnwritableFolderTest : public ::testing::TestWithParam<const char*> {};

TEST_P(UnwritableFolderTest, SaysWhyNamingTheFile) {
  TempDir dir;
  MakeVideo(dir / "in.mkv", 1);
  const std::string folder = dir / "locked";
  std::filesystem::create_directory(folder);
  const bool root = geteuid() == 0;
  if (root && std::system(("mount -t tmpfs -o ro tmpfs '" + folder + "'").c_str()) != 0)
    GTEST_SKIP() << "cannot mount a tmpfs here";
  if (!root) chmod(folder.c_str(), 0555);
  const std::string output = folder + "/" + GetParam();
  const RunResult r = RunTool(Args({"apply", dir / "in.mkv", output}));
  if (root) Shell("umount '" + folder + "'");
  EXPECT_EQ(r.exitCode, 1) << r.err;
  EXPECT_EQ(r.err, "autocolor: " + output + ": cannot be written: " +
                       (root ? "the disk is read-only" : "permission denied") + "\n");
}

INSTANTIATE_TEST_SUITE_P(Outputs, UnwritableFolderTest,
                         ::testing::Values("out.png", "out.mkv", "out_%04d.png"),
                         [](const auto& info) {
                           const std::string output = info.param;
                           return output == "out.png"   ? "Still"
                                  : output == "out.mkv" ? "Video"
                                                        : "Sequence";
                         });

// Every regular file in `dir` with its bytes, for a run that must change
// nothing.
std::map<std::string, std::string> Contents(const TempDir& dir) {
  std::map<std::string, std::string> files;
  for (const std::string& name : dir.Names())
    if (std::filesystem::is_regular_file(dir / name)) files[name] = ReadFile(dir / name);
  return files;
}

// A run whose output is one of its inputs, however named.
struct InputAsOutput {
  const char* name;               // for the test's name
  std::vector<std::string> args;  // after the tool's name; $ is the test folder
};

class InputAsOutputTest : public ::testing::TestWithParam<InputAsOutput> {};

// The run would read the input while it writes the output's temporary, and
// then rename that over the input.  With or without -y, for every command
// that writes, and for a sequence whose pattern names an input's frame, it
// is refused with one line before anything is written.
TEST_P(InputAsOutputTest, IsRefusedAndTheInputKept) {
  TempDir dir;
  MakeVideo(dir / "in.mkv", 3);
  std::filesystem::create_symlink("in.mkv", dir / "link.mkv");
  std::filesystem::create_hard_link(dir / "in.mkv", dir / "hard.mkv");
  std::filesystem::create_directory(dir / "sub");
  Shell("ffmpeg -v error -i '" + dir / "in.mkv" + "' -start_number 1 '" + dir / "in_%04d.png" +
        "'");
  // The two pieces of a plan, for the join.
  const RunResult plan = RunTool(Args({"plan", "--shards", "2", dir / "in.mkv", dir / "out.mkv"}));
  ASSERT_EQ(plan.exitCode, 0) << plan.err;
  std::istringstream lines(plan.out);
  std::string line;
  for (int shard = 0; shard < 2 && std::getline(lines, line); ++shard)
    ASSERT_EQ(std::system(line.c_str()), 0) << line;
  const std::map<std::string, std::string> before = Contents(dir);

  std::vector<std::string> args;
  for (std::string a : GetParam().args) {
    for (size_t at; (at = a.find('$')) != std::string::npos;) a.replace(at, 1, dir.path());
    args.push_back(a);
  }
  const RunResult r = RunTool(args);
  EXPECT_EQ(r.exitCode, 1) << r.err;
  EXPECT_NE(r.err.find(": is an input of this run; the tool never writes over what it reads\n"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
  EXPECT_EQ(Contents(dir), before);
}

INSTANTIATE_TEST_SUITE_P(
    Names, InputAsOutputTest,
    ::testing::Values(
        InputAsOutput{"Same", {"apply", "-q", "-y", "$/in.mkv", "$/in.mkv"}},
        InputAsOutput{"WithoutOverwrite", {"apply", "-q", "$/in.mkv", "$/in.mkv"}},
        InputAsOutput{"SomeFrames",
                      {"apply", "-q", "-y", "--frames", "1-2", "$/in.mkv", "$/in.mkv"}},
        InputAsOutput{"DotSpelled", {"apply", "-q", "-y", "$/in.mkv", "$/./sub/../in.mkv"}},
        InputAsOutput{"DoubleSlash", {"apply", "-q", "-y", "$/in.mkv", "/$//in.mkv"}},
        InputAsOutput{"SymbolicLink", {"apply", "-q", "-y", "$/in.mkv", "$/link.mkv"}},
        InputAsOutput{"HardLink", {"apply", "-q", "-y", "$/in.mkv", "$/hard.mkv"}},
        InputAsOutput{"SequenceIntoItself",
                      {"apply", "-q", "-y", "$/in_%04d.png", "$/in_%04d.png"}},
        InputAsOutput{"PatternNamingTheStill",
                      {"apply", "-q", "-y", "--start", "2", "$/in_0002.png", "$/in_%04d.png"}},
        InputAsOutput{"JoinOverAPiece",
                      {"join", "-q", "-y", "$/in.mkv", "$/out.shard-1-of-2.mkv",
                       "$/out.shard-1-of-2.mkv", "$/out.shard-2-of-2.mkv"}},
        InputAsOutput{"JoinOverTheClip",
                      {"join", "-q", "-y", "$/in.mkv", "$/link.mkv", "$/out.shard-1-of-2.mkv",
                       "$/out.shard-2-of-2.mkv"}},
        InputAsOutput{"PlanOverTheClip",
                      {"plan", "-q", "-y", "--shards", "2", "$/in.mkv", "$/in.mkv"}},
        InputAsOutput{"SlurmScriptOverTheClip",
                      {"plan", "-q", "-y", "--shards", "2", "--slurm", "$/in.mkv", "$/in.mkv",
                       "$/out2.mkv"}}),
    [](const ::testing::TestParamInfo<InputAsOutput>& info) {
      return std::string(info.param.name);
    });

// FFmpeg 5's MP4 muxer lists FLAC among its codecs but refuses it when it
// starts ("experimental"): told to copy the audio, the tool says so before
// writing anything, as a choice the output cannot take (exit 2), like a
// video codec the container cannot hold.
TEST(AudioContainerTest, FlacIntoMp4IsRefusedBeforeWriting) {
  TempDir dir;
  Shell(
      "ffmpeg -v error -f lavfi -i testsrc=size=64x48:rate=25:duration=0.4 -f lavfi "
      "-i sine=frequency=440:sample_rate=48000:duration=0.4 -c:v ffv1 -c:a flac '" +
      dir / "flac.mkv" + "'");
  const RunResult r =
      RunTool(Args({"apply", "--audio-codec", "copy", dir / "flac.mkv", dir / "out.mp4"}));
  EXPECT_EQ(r.exitCode, 2) << r.err;
  EXPECT_EQ(r.err, "autocolor: " + dir / "out.mp4" +
                       ": its container cannot hold the input's flac audio (this FFmpeg's "
                       "support for it there is experimental); try .mkv or another "
                       "--audio-codec\n");
  EXPECT_EQ(dir.Names(), std::vector<std::string>{"flac.mkv"});
}

}  // namespace
}  // namespace autocolor::cli
