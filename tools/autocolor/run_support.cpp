// What the commands share: the module's location and loading, the Ctrl-C
// flag, opening the input with the command line's choices and telling what
// of it cannot be kept.
#include <unistd.h>

#include <algorithm>
#include <climits>

#include "cli_errors.h"
#include "commands.h"
#include "engine/notes.h"
#include "engine/render/render_plan.h"
#include "shards/plan_index.h"

namespace autocolor::cli {

std::atomic<bool>& StopRequested() {
  static std::atomic<bool> stop{false};
  return stop;
}

std::string ModulePath(const Options& options) {
  return ModulePath(options.plugin);
}

std::string ModulePath(const std::string& plugin) {
  if (!plugin.empty()) return plugin;
  char exe[PATH_MAX];
  const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
  if (n <= 0) return "libautocolor.so";
  std::string dir(exe, size_t(n));
  dir = dir.substr(0, dir.rfind('/'));      // .../bin
  dir = dir.substr(0, dir.rfind('/') + 1);  // .../
  return dir + "lib/libautocolor.so";
}

std::unique_ptr<hostkit::Module> LoadModule(const std::string& path) {
  std::string error;
  std::unique_ptr<hostkit::Module> module = hostkit::Module::Load(path, &error);
  if (!module) throw RunError("module " + path + ": " + error);
  return module;
}

std::vector<hostkit::ParamDefinition> ReadDefinitions(const std::string& path) {
  std::vector<hostkit::ParamDefinition> definitions;
  std::string error;
  if (!hostkit::ReadParamDefinitions(*LoadModule(path), &definitions, &error))
    throw RunError("module " + path + ": " + error);
  return definitions;
}

ParamTable ReadParamTable(const std::string& path) {
  return ParamTable(ReadDefinitions(path));
}

uint64_t MemoryBudget(const Options& options) {
  if (options.memoryBytes > 0) return options.memoryBytes;
  const uint64_t physical = PhysicalMemoryBytes();
  return physical > 0 ? physical / 4 : uint64_t(2) << 30;
}

std::unique_ptr<FrameReader> OpenInput(const Options& options) {
  // Readers and writers make their notes as they open.
  SetNotesQuiet(options.quiet);
  ReadOptions read;
  read.depth = options.depth;
  read.fps = options.fps;
  read.start = options.start;
  read.maxPixels = options.maxPixels;
  read.stop = &StopRequested();
  read.forImageOutput = options.command == Command::kApply && IsImageOutput(options.output);
  read.videoOnly = options.segment;
  read.memoryBytes = MemoryBudget(options);
  if (!options.indexFile.empty()) read.index = ReadPlanIndex(options.indexFile, options.input);
  std::unique_ptr<FrameReader> reader = OpenReader(options.input, read);
  const ClipInfo& clip = reader->info();
  if (read.index && clip.kind != MediaKind::kVideo)
    throw UsageError("--index: " + options.input + " is not a video; only a video has an index");
  if (options.fpsGiven && clip.kind == MediaKind::kVideo)
    throw UsageError("--fps applies to image sequences and stills; " + options.input +
                     " keeps its own rate");
  // --start numbers the frames of a sequence: the input's, or else the
  // output's.  Anywhere else it would change nothing.
  const bool numbered =
      clip.kind == MediaKind::kSequence ||
      (options.command == Command::kApply && OutputKind(options.output) == MediaKind::kSequence);
  if (options.start && !numbered)
    throw UsageError("--start numbers image sequences; " +
                     (options.command == Command::kApply
                          ? "neither " + options.input + " nor " + options.output + " is one"
                          : options.input + " is not one"));
  PrintNotes(clip, options.quiet);
  return reader;
}

void PrintNotes(const ClipInfo& clip, bool quiet) {
  if (quiet) return;
  for (const std::string& note : clip.notes) Note(note);
}

void CheckClock(const Options& options, const ClipInfo& clip) {
  const int64_t step = clip.rate.den;
  int64_t last = clip.frameCount;
  for (const auto& [index, t] : options.params) last = std::max<int64_t>(last, t.keys.back().frame);
  if (last * step > INT32_MAX)
    throw UsageError(clip.path + ": " + std::to_string(last) +
                     " frames do not fit the host's clock at this frame rate");
}

FrameRange ResolveRange(const Options& options, const ClipInfo& clip) {
  const FrameRange all{0, clip.frameCount - 1};
  if (!options.frames) return all;
  if (options.frames->last > all.last)
    throw UsageError("--frames " + std::to_string(options.frames->first) + "-" +
                     std::to_string(options.frames->last) + ": " + clip.path + " has " +
                     std::to_string(clip.frameCount) + " frames (0-" + std::to_string(all.last) +
                     ")");
  return *options.frames;
}

}  // namespace autocolor::cli
