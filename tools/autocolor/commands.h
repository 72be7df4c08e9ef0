// The tool's commands, each run from main once the command line is parsed.
// Every one throws UsageError or RunError on failure and Interrupted when
// Ctrl-C stopped it; main turns those into a line on stderr and an exit code.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "command_line/cli_options.h"
#include "hostkit/frames.h"
#include "hostkit/module.h"
#include "hostkit/param_definitions.h"
#include "media/media.h"
#include "tool_layers.h"

namespace autocolor::cli {

// Set by Ctrl-C; every long loop polls it.
std::atomic<bool>& StopRequested();
// Makes StopRequested `flag` from now on (set before any thread starts).
void UseStopFlag(std::atomic<bool>* flag);

// The module file: --plugin, else where every host finds it
// (hostkit/module_search.h): the file AUTOCOLOR_MODULE names when it is
// set, else lib/libautocolor.so beside the tool's folder (the build's bin/
// and lib/), then where `make install` puts it relative to the tool, then
// the install prefix's.  Throws RunError, saying where it looked, when none
// is there.
std::string ModulePath(const Options& options);
// The same for the value of --plugin (empty: not given).
std::string ModulePath(const std::string& plugin);

// Loads the module, turning a failure into a RunError naming the file.
std::unique_ptr<hostkit::Module> LoadModule(const std::string& path);

// What the module at `path` declares in parameter setup, the input layer
// included.  Throws RunError naming the file when it cannot be loaded or a
// command fails.
std::vector<hostkit::ParamDefinition> ReadDefinitions(const std::string& path);
// The same as the tool's options.
ParamTable ReadParamTable(const std::string& path);

// Opens options.input with the read options of the command line; refuses
// --fps for a video, which keeps its own rate.
std::unique_ptr<FrameReader> OpenInput(const Options& options);

// Prints the reader's notes on what the output cannot keep, one line each
// on stderr, unless quiet.
void PrintNotes(const ClipInfo& clip, bool quiet);

// Refuses (UsageError) a clip or a key that does not fit the host's 32-bit
// clock at the clip's rate.
void CheckClock(const Options& options, const ClipInfo& clip);

// The frames to process: --frames, checked against the clip, or those
// --from and --to name, else all.
FrameRange ResolveRange(const Options& options, const ClipInfo& clip);

// The memory budget of a run's frames: --memory, else a quarter of the
// machine's memory.
uint64_t MemoryBudgetOf(const Options& options);

// Frames an apply decodes before its first frame, for its first render to
// analyse: half the largest smoothing window and one more (none without
// smoothing).
int32_t LeadFrames(const Options& options, FrameRate rate);

// Sees a frame of an apply as it is rendered: its index, the input and the
// output in host samples.
using FrameObserver = std::function<void(int32_t frame, const hostkit::RgbaImage& input,
                                         const hostkit::RgbaImage& output)>;

// What watches an apply as it runs (a report of it); every part may be empty.
struct ApplyWatch {
  // The input opened and the frames to render, before any is decoded.
  std::function<void(const ClipInfo& clip, FrameRange range)> opened;
  // Every frame the run decodes (those it reads around the range for
  // smoothing too) as the sessions get it: converted into host samples in
  // the order check-outs serve.  On the conversion threads, several at once.
  std::function<void(int32_t frame, const HostPixels& converted)> converted;
  // Every frame of the range once written, in order.
  std::function<void(int32_t frame)> written;
  // The frames `rendered` sees (all when empty), in order, before written.
  std::function<bool(int32_t frame)> keeps;
  FrameObserver rendered;
};

// What an apply cost in frames.
struct ApplyReport {
  int64_t decodedFrames = 0;  // frames the reader decoded
  size_t peakFrames = 0;      // most decoded frames held at once
  int sessions = 1;           // effect sessions that rendered at once
  size_t windowFrames = 0;    // most decoded frames the plan lets the run hold
};

// How a run of a batch shares the process with the others (RunApplyBatch):
// what its input may be, and the memory its plan holds, taken from the
// batch's budget before anything is rendered.
struct RunSharing {
  std::function<void(const ClipInfo& clip)> checkInput;  // throws to refuse the input
  std::function<void(uint64_t bytes)> holdMemory;        // may wait for the others
};

// autocolor apply: corrects options.input into options.output, watched by
// `watch`.
ApplyReport RunApply(const Options& options, const ApplyWatch& watch = {},
                     const RunSharing& sharing = {});

// autocolor apply --report: RunApply, and the report of what it did to
// every frame written to options.report (report/apply_report.cpp).
void RunApplyWithReport(const Options& options);

// autocolor apply INPUT... --output-dir DIR: corrects each of
// options.inputs, a still, into options.outputDir, several at once.
void RunApplyBatch(const Options& options);

// autocolor plan: the shards' command lines on `out` (or a Slurm script).
void RunPlan(const Options& options, std::ostream& out);

// autocolor join: the pieces of options.input into options.output.
void RunJoin(const Options& options);

// autocolor analyze: one JSON object a frame on `out`.
void RunAnalyze(const Options& options, std::ostream& out);

// autocolor info: the module as a host sees it, and its parameters.
void RunInfo(const Options& options, std::ostream& out);

// autocolor demo: builds the demo clip, corrects it and writes the report.
void RunDemo(const Options& options, std::ostream& out);

}  // namespace autocolor::cli
