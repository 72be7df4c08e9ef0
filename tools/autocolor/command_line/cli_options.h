// The tool's command line: which command, which files, which options.
//
//   autocolor apply [options] INPUT OUTPUT
//   autocolor apply [options] INPUT... --output-dir DIR
//   autocolor plan (--shards N | --shard-frames K) [options] INPUT... OUTPUT
//   autocolor join [options] INPUT OUTPUT PIECE...
//   autocolor analyze [options] INPUT
//   autocolor info [--plugin PATH] [--string-keys]
//   autocolor demo [options] [DIR]
//   autocolor --help | --version
//
// Parsing checks everything that can be checked without opening a file:
// unknown options, values that do not parse, values out of range, options
// the command does not take.  What depends on the files (a frame range past
// the end of the clip, say) is checked when they are open.  The effect
// parameters' options are the module's own (param_options.h): commands that
// take them read the module's parameter table before the options are parsed.
// The commands and the tool's own options are rows of two tables
// (option_rows.h), which the parser and --help read alike.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "command_line/param_values.h"
#include "engine/engine.h"
#include "hostkit/host.h"
#include "media/media.h"
#include "tool_layers.h"

namespace autocolor::cli {

enum class Command { kApply, kPlan, kJoin, kAnalyze, kInfo, kDemo, kHelp, kVersion };

struct Options {
  Command command = Command::kHelp;        // what to do
  Command helpTopic = Command::kHelp;      // --help after a command: that command; else every one
  std::string input;                       // apply, analyze: the clip read
  std::string output;                      // apply: the clip written
  std::string outputDir;                   // apply --output-dir: the folder of a batch's
                                           // outputs (its inputs in `inputs`)
  std::string demoDir = "autocolor-demo";  // demo: where its files go
  ParamTable paramTable;                   // the module's parameters
  ParamTimelines params;                   // the ones the command line sets
  FrameRate fps;                           // rate of image sequences and stills
  bool fpsGiven = false;                   // --fps was on the command line
  DepthChoice depth = DepthChoice::kAuto;  // processing depth
  hostkit::HostKind host = hostkit::HostKind::kCompositing;  // host played
  std::optional<FrameRange> frames;                          // --frames, else the whole clip
  std::optional<int64_t> fromUs;  // --from: the first frame at or after it, in microseconds
  std::optional<int64_t> toUs;    // --to: the frames before it, in microseconds
  std::optional<int64_t> start;   // --start: an input sequence's first number, else frame 0's
  std::string plugin;             // --plugin, else empty: the module beside the tool
  bool overwrite = false;         // -y: replace existing outputs
  bool quiet = false;             // -q: no progress, no notes
  bool progress = true;           // the progress line; false with -q and --no-progress
  int64_t maxPixels = kDefaultMaxPixels;  // --max-pixels: largest frame read
  EncodeOptions encode;                   // apply: how the output is encoded
  int sessions = 0;                       // --sessions: effect sessions at once; 0: one per core
  uint64_t memoryBytes = 0;  // --memory: budget of the frames held; 0: a quarter of RAM
  int pngCompression = 3;    // --png-compression: zlib level of PNG outputs
  bool segment = false;      // apply --segment: write a piece for autocolor join
  bool profile = false;      // apply --profile: print where the run's time went
  bool stringKeys = false;   // info --string-keys: the module's strings by their keys
  std::string indexFile;     // --index: the input's index, as a plan wrote it
  std::string report;        // apply --report PATH: the report of the correction, else empty
  std::string cube;          // analyze --cube PATH: a frame's correction as a .cube, else empty
  int32_t cubeLattice = 0;   // analyze --cube-3d N: a 3D lattice of N points a side; 0: 1D
  std::string commandLine;   // the command line as given (for a report)
  // autocolor plan and join.
  std::vector<std::string> inputs;     // plan: the clips; join: the pieces; apply: a batch's
  std::vector<std::string> applyArgs;  // plan: the options its shards take, as given
  std::vector<std::string> joinArgs;   // plan: the options its joins take, as given
  int32_t shards = 0;                  // --shards N, else 0
  int32_t shardFrames = 0;             // --shard-frames K, else 0
  bool json = false;                   // --json: the plan as JSON
  std::string slurmScript;             // --slurm FILE: the plan as a Slurm job array
  std::string tool;                    // --tool PATH: the tool the plan's lines run
};

// Parses a size: bytes, or a number with K, M, G or T (powers of 1024);
// throws UsageError naming `option`.
uint64_t ParseSize(const std::string& option, const std::string& text);

// The parameter table of the module that --plugin names (empty: the
// default module).  Throws RunError when the module cannot be read.
using ParamTableSource = std::function<ParamTable(const std::string& plugin)>;

// Parses argv (argv[0] is the program), asking `source` for the parameter
// table when the command takes effect parameters.  Throws UsageError, and
// whatever `source` throws.
Options ParseCommandLine(int argc, const char* const* argv, const ParamTableSource& source);

// `arg` as one word of a shell command, quoted where it must be.
std::string ShellQuote(const std::string& arg);
// `argv` as one shell command line, each word quoted where it must be.
std::string CommandLine(const std::vector<std::string>& argv);

// Parses "25", "30000/1001" or "29.97"; throws UsageError.
FrameRate ParseFrameRate(const std::string& text);

// Parses a time as ffmpeg takes it, seconds ("90", "12.5") or
// "[HH:]MM:SS[.mmm]", into microseconds; throws UsageError naming `option`.
int64_t ParseTime(const std::string& option, const std::string& text);

// Parses a bit rate as ffmpeg takes it, bits a second with k (1000), M or
// G ("2500k", "1.5M", "128000"); throws UsageError naming `option`.
int64_t ParseBitRate(const std::string& option, const std::string& text);

// The text of --help with the options of `params`: of every command, or of
// `command` alone; when `unreadable` is not empty the module could not be
// read, and it says why in their place.
std::string HelpText(const ParamTable& params, const std::string& unreadable = {},
                     Command command = Command::kHelp);

// The version line of --version.
std::string VersionText();

}  // namespace autocolor::cli
