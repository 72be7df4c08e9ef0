/*
 * Starts the autocolor binary as a child process, collects its output, exit status and peak
 * memory, and makes the images and folders it works on. A run sends standard output and error to
 * two temporary files, which are read back once the child has been reaped, so a chatty child
 * cannot block on a full pipe. Reap records the end of a run in ended_, and the other ToolProcess
 * methods consult that flag before touching the pid. Fixtures are written through OpenImageIO
 * directly, while results come back through the tool's own reader.
 */
#include "tool_runner.h"

#include <OpenImageIO/imageio.h>
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include "media/media.h"
#include "media/pixel_convert.h"
#include "tool_layers.h"

extern char** environ;

namespace autocolor::cli::testing {

// A file that cannot be opened gives an empty string, the same as an empty file.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out << bytes;
}

// The options go in after the command word, so `args` must not be empty: {"apply", "a", "b"}
// becomes {"apply", "--plugin", path, "-q", "a", "b"}.
std::vector<std::string> Args(std::vector<std::string> args) {
  args.insert(args.begin() + 1, {"--plugin", AUTOCOLOR_MODULE_PATH, "-q"});
  return args;
}

ToolProcess::ToolProcess(const std::vector<std::string>& args, int64_t fileSizeLimit) {
  char outName[] = "/tmp/autocolor-test-out-XXXXXX";
  char errName[] = "/tmp/autocolor-test-err-XXXXXX";
  const int outFd = mkstemp(outName), errFd = mkstemp(errName);
  outName_ = outName;
  errName_ = errName;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, outFd, 1);
  posix_spawn_file_actions_adddup2(&actions, errFd, 2);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  std::vector<std::string> argv = {AUTOCOLOR_TOOL_PATH};
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<char*> raw;
  // These pointers refer into argv's strings, so argv must stay unchanged until the spawn.
  for (std::string& a : argv) raw.push_back(a.data());
  raw.push_back(nullptr);
  // The child inherits the limit; this process has it only while spawning.
  rlimit saved = {};
  getrlimit(RLIMIT_FSIZE, &saved);
  if (fileSizeLimit > 0) {
    rlimit limited = saved;
    // Only the soft limit is lowered; with the hard limit untouched, an unprivileged process can
    // raise it back afterwards.
    limited.rlim_cur = rlim_t(fileSizeLimit);
    setrlimit(RLIMIT_FSIZE, &limited);
  }
  if (posix_spawn(&pid_, raw[0], &actions, nullptr, raw.data(), environ) != 0) pid_ = 0;
  if (fileSizeLimit > 0) setrlimit(RLIMIT_FSIZE, &saved);
  posix_spawn_file_actions_destroy(&actions);
  close(outFd);
  close(errFd);
}

ToolProcess::~ToolProcess() {
  // Killing alone would leave a zombie, so Wait reaps the child before its output files go.
  if (Running()) {
    Signal(SIGKILL);
    Wait();
  }
  unlink(outName_.c_str());
  unlink(errName_.c_str());
}

bool ToolProcess::Running() {
  if (pid_ == 0 || ended_) return false;
  Reap(WNOHANG);
  return !ended_;
}

void ToolProcess::Signal(int signal) {
  // Once reaped, the pid may belong to another process, so it must not be signalled.
  if (pid_ != 0 && !ended_) kill(pid_, signal);
}

void ToolProcess::Reap(int options) {
  rusage usage = {};
  // With WNOHANG, wait4 returns 0 while the child runs, and nothing is recorded.
  if (wait4(pid_, &status_, options, &usage) != pid_) return;
  ended_ = true;
  peakKb_ = usage.ru_maxrss;
}

RunResult ToolProcess::Wait() {
  RunResult result;
  if (pid_ == 0) return result;
  if (!ended_) Reap(0);
  // Death by SIGINT gives -2, whereas a tool that catches it and exits with 130 gives 130.
  result.exitCode = WIFEXITED(status_) ? WEXITSTATUS(status_) : -WTERMSIG(status_);
  result.peakKilobytes = peakKb_;
  result.out = ReadFile(outName_);
  result.err = ReadFile(errName_);
  return result;
}

RunResult RunTool(const std::vector<std::string>& args, int interruptAfterMs) {
  ToolProcess process(args);
  if (interruptAfterMs > 0) {
    std::this_thread::sleep_for(std::chrono::milliseconds(interruptAfterMs));
    process.Signal(SIGINT);
  }
  return process.Wait();
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  // "a\n\nb\n" gives "a", "", "b": empty lines count, but the final break adds none.
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::string Shell(const std::string& command) {
  std::string out;
  FILE* p = popen((command + " 2>/dev/null").c_str(), "r");
  char buf[4096];
  size_t n;
  while (p && (n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  const int status = p ? pclose(p) : -1;
  EXPECT_EQ(status, 0) << command;
  return out;
}

TempDir::TempDir() {
  char name[] = "/tmp/autocolor-test-XXXXXX";
  path_ = mkdtemp(name);
}

TempDir::~TempDir() {
  std::system(("rm -rf '" + path_ + "'").c_str());
}

std::vector<std::string> TempDir::Names() const {
  std::vector<std::string> names;
  if (DIR* d = opendir(path_.c_str())) {
    while (dirent* e = readdir(d))
      if (std::string(e->d_name) != "." && std::string(e->d_name) != "..")
        names.push_back(e->d_name);
    closedir(d);
  }
  // readdir promises no order; sorting lets tests compare listings directly.
  std::sort(names.begin(), names.end());
  return names;
}

// Both sides must be at least 2, as the gradients divide by side minus one. The colours stay
// within about 0.09 to 0.75 of full scale, so nothing clips. `seed` moves green and blue only.
hostkit::RgbaImage TestImage(int32_t width, int32_t height, int bits, bool alpha, int seed) {
  hostkit::RgbaImage image = hostkit::RgbaImage::Make(width, height, bits);
  const double max = bits == 16 ? hostkit::kHostMax16 : hostkit::kHostMax8;
  for (int32_t y = 0; y < height; ++y)
    for (int32_t x = 0; x < width; ++x) {
      const double u = double(x) / (width - 1), v = double(y) / (height - 1);
      const double ph = seed * 0.37;
      const double rgb[3] = {0.15 + 0.6 * u, 0.1 + 0.5 * (0.5 + 0.5 * std::sin(6 * v + ph)),
                             0.2 + 0.35 * (u * v + 0.3 * std::cos(4 * u + ph))};
      for (int c = 0; c < 3; ++c) image.Set(x, y, c, uint16_t(std::lround(rgb[c] * max)));
      image.Set(x, y, 3,
                alpha ? uint16_t(std::lround(max * (x + y) / (width + height))) : uint16_t(max));
    }
  return image;
}

void WriteImageFile(const std::string& path, const hostkit::RgbaImage& image, bool alpha) {
  const int channels = alpha ? 4 : 3;
  auto out = OIIO::ImageOutput::create(path);
  ASSERT_TRUE(out) << path;
  OIIO::ImageSpec spec(image.width, image.height, channels,
                       image.bits == 16 ? OIIO::TypeDesc::UINT16 : OIIO::TypeDesc::UINT8);
  // Without this, OpenImageIO takes the colours as premultiplied by alpha and may alter them on
  // writing.
  spec.attribute("oiio:UnassociatedAlpha", 1);
  ASSERT_TRUE(out->open(path, spec)) << out->geterror();
  if (image.bits == 16) {
    // Four samples a pixel in memory: 16x8 has 512, so 128 pixels and 384 samples for RGB.
    std::vector<uint16_t> s(image.SampleCount() / 4 * size_t(channels));
    HostToFile(image, channels, s.data());
    ASSERT_TRUE(out->write_image(OIIO::TypeDesc::UINT16, s.data()));
  } else {
    std::vector<uint8_t> s(image.SampleCount() / 4 * size_t(channels));
    HostToFile(image, channels, s.data());
    ASSERT_TRUE(out->write_image(OIIO::TypeDesc::UINT8, s.data()));
  }
  // Some formats write their last data on closing, so an error may show only here.
  ASSERT_TRUE(out->close());
}

// Reads just the first frame, even of a clip.
hostkit::RgbaImage ReadImageFile(const std::string& path) {
  std::unique_ptr<FrameReader> reader = OpenReader(path, ReadOptions{});
  SourceFrame frame;
  EXPECT_TRUE(reader->Next(&frame)) << path;
  return frame.image;
}

}  // namespace autocolor::cli::testing
