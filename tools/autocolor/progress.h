// Progress of a long run on stderr.
//
// On a terminal one line is redrawn in place: a bar, frames done, frames
// per second and the time left.  Into a file or a pipe (a CI log, say) a
// plain line goes out at most once a second, so that logs stay short.
// Nothing is printed when quiet.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>

#include "engine/notes.h"
#include "tool_layers.h"

namespace autocolor::cli {

class Progress {
 public:
  // `total` frames to go; `label` starts every line.
  Progress(int64_t total, std::string label, bool quiet, std::FILE* out = stderr);
  // `done` frames are complete.
  void Update(int64_t done);
  // Ends the line (on a terminal) after the last update.
  void Finish();

 private:
  using Clock = std::chrono::steady_clock;
  std::string Line(int64_t done, double seconds) const;

  int64_t total_;                // frames in the run
  std::string label_;            // what is running
  bool quiet_;                   // print nothing
  bool terminal_;                // stderr is a terminal
  std::FILE* out_;               // where lines go
  Clock::time_point start_;      // when the run started
  Clock::time_point lastPrint_;  // when the last line went out
  bool printed_ = false;         // something was printed
};

// "1:05" for 65 seconds, "1:01:05" for an hour more.
std::string FormatDuration(double seconds);

}  // namespace autocolor::cli
