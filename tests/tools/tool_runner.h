// Running the autocolor binary from a test, and the small files the tests
// feed it.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

#include "hostkit/frames.h"

namespace autocolor::cli::testing {

// What one run of the tool did.
struct RunResult {
  int exitCode = -1;  // the exit status, or minus the signal that ended it
  std::string out;    // standard output
  std::string err;    // standard error
  // The most memory the run had resident at once, in KiB (its rusage).
  // A spawned child starts out sharing this process's pages, so this
  // process's own peak counts as a floor.
  int64_t peakKilobytes = 0;
};

// `args` with the module under test and -q.
std::vector<std::string> Args(std::vector<std::string> args);

// A run of the tool in the background, for a test that acts while it runs
// (signals it, starts another run, changes its folder).
class ToolProcess {
 public:
  // Starts the tool with `args`; `fileSizeLimit` > 0 limits the size of
  // every file it writes (RLIMIT_FSIZE), in bytes.
  explicit ToolProcess(const std::vector<std::string>& args, int64_t fileSizeLimit = 0);
  // Kills the run if it is still going.
  ~ToolProcess();
  ToolProcess(const ToolProcess&) = delete;
  ToolProcess& operator=(const ToolProcess&) = delete;

  pid_t pid() const { return pid_; }
  bool Running();
  void Signal(int signal);
  // Waits for the end of the run.
  RunResult Wait();

 private:
  // Collects the run's status and usage once it has ended (`options` of
  // wait4: WNOHANG not to wait).
  void Reap(int options);

  pid_t pid_ = 0;        // the tool's process, 0 when it could not start
  int status_ = -1;      // its wait status once it ended
  int64_t peakKb_ = 0;   // its peak resident memory once it ended
  bool ended_ = false;   // reaped
  std::string outName_;  // files receiving its standard output and error
  std::string errName_;
};

// Runs the tool with `args`; `interruptAfterMs` > 0 sends SIGINT after that
// many milliseconds.
RunResult RunTool(const std::vector<std::string>& args, int interruptAfterMs = 0);

// Runs a shell command (ffmpeg, ffprobe); returns its standard output and
// fails the test when it exits non-zero.
std::string Shell(const std::string& command);

// `path` in single quotes, for a Shell command (the tests' names hold none).
inline std::string Quoted(const std::string& path) {
  return "'" + path + "'";
}

// The lines of `text`, without their line breaks.
std::vector<std::string> Lines(const std::string& text);

// A fresh empty folder for one test, removed at exit.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }
  // The names in the folder, sorted.
  std::vector<std::string> Names() const;

 private:
  std::string path_;  // absolute path of the folder
};

// A test picture: smooth gradients with a colour cast and, optionally,
// alpha that varies; `seed` shifts the content.
hostkit::RgbaImage TestImage(int32_t width, int32_t height, int bits, bool alpha, int seed = 0);

// Writes `image` with OpenImageIO's own writer (host samples converted with
// the tool's fixed rule), independently of the tool's writers.
void WriteImageFile(const std::string& path, const hostkit::RgbaImage& image, bool alpha);

// Reads a file with the tool's reader at its automatic depth.
hostkit::RgbaImage ReadImageFile(const std::string& path);

std::string ReadFile(const std::string& path);
void WriteFile(const std::string& path, const std::string& bytes);

}  // namespace autocolor::cli::testing
