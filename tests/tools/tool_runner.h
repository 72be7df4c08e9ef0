// Running the autocolor binary from a test, and the small files the tests
// feed it.
#pragma once

#include <string>
#include <vector>

#include "hostkit/frames.h"

namespace autocolor::cli::testing {

// What one run of the tool did.
struct RunResult {
  int exitCode = -1;  // the exit status, or minus the signal that ended it
  std::string out;    // standard output
  std::string err;    // standard error
};

// Runs the tool with `args`; `interruptAfterMs` > 0 sends SIGINT after that
// many milliseconds.
RunResult RunTool(const std::vector<std::string>& args, int interruptAfterMs = 0);

// Runs a shell command (ffmpeg, ffprobe); returns its standard output and
// fails the test when it exits non-zero.
std::string Shell(const std::string& command);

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
