// The tool's command line: which command, which files, which options.
//
//   autocolor apply [options] INPUT OUTPUT
//   autocolor analyze [options] INPUT
//   autocolor info [--plugin PATH]
//   autocolor demo [options] [DIR]
//   autocolor --help | --version
//
// Parsing checks everything that can be checked without opening a file:
// unknown options, values that do not parse, values out of range, options
// the command does not take.  What depends on the files (a frame range past
// the end of the clip, say) is checked when they are open.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "hostkit/host.h"
#include "param_timeline.h"

namespace autocolor::cli {

enum class Command { kApply, kAnalyze, kInfo, kDemo, kHelp, kVersion };

// Processing depth requested with --depth.
enum class DepthChoice {
  kAuto,  // 16 bits when the input has more than 8 bits per channel, else 8
  k8,     // always 8 bits
  k16     // always 16 bits
};

// A frame rate as a fraction, frames per second = num / den.
struct FrameRate {
  uint32_t num = 25;  // time units per second
  uint32_t den = 1;   // time units per frame
  double PerSecond() const { return double(num) / double(den); }
};

// Frames first..last of the clip, both included, counted from 0.
struct FrameRange {
  int32_t first = 0;  // first frame rendered
  int32_t last = 0;   // last frame rendered
};

struct Options {
  Command command = Command::kHelp;                          // what to do
  std::string input;                                         // apply, analyze: the clip read
  std::string output;                                        // apply: the clip written
  std::string demoDir = "autocolor-demo";                    // demo: where its files go
  ParamTimelines params = DefaultTimelines();                // the six parameters
  FrameRate fps;                                             // rate of image sequences and stills
  bool fpsGiven = false;                                     // --fps was on the command line
  DepthChoice depth = DepthChoice::kAuto;                    // processing depth
  hostkit::HostKind host = hostkit::HostKind::kCompositing;  // host played
  std::optional<FrameRange> frames;                          // --frames, else the whole clip
  std::optional<int64_t> start;  // --start: first number of an input sequence
  std::string plugin;            // --plugin, else empty: the module beside the tool
  bool overwrite = false;        // -y: replace existing outputs
  bool quiet = false;            // -q: no progress, no notes
  int sessions = 0;              // --sessions: effect sessions at once; 0: one per core
  uint64_t memoryBytes = 0;      // --memory: budget of the frames held; 0: a quarter of RAM
  int pngCompression = 3;        // --png-compression: zlib level of PNG outputs
};

// Parses a size: bytes, or a number with K, M, G or T (powers of 1024);
// throws UsageError naming `option`.
uint64_t ParseSize(const std::string& option, const std::string& text);

// Parses argv (argv[0] is the program).  Throws UsageError.
Options ParseCommandLine(int argc, const char* const* argv);

// Parses "25", "30000/1001" or "29.97"; throws UsageError.
FrameRate ParseFrameRate(const std::string& text);

// The text of --help.
std::string HelpText();

// The version line of --version.
std::string VersionText();

}  // namespace autocolor::cli
