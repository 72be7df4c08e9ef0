// What the commands share: the module's location and loading, the Ctrl-C
// flag, opening the input with the command line's choices and telling what
// of it cannot be kept.
#include <unistd.h>

#include <algorithm>
#include <climits>

#include "cli_errors.h"
#include "commands.h"
#include "engine/notes.h"
#include "hostkit/module_search.h"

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
  // The tool's own folder, symbolic links followed: a link to an installed
  // tool finds the module beside the tool, not beside the link.
  char exe[PATH_MAX];
  const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
  const std::string path = n > 0 ? std::string(exe, size_t(n)) : "";
  const size_t slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash);
  // The build tree's bin/ and lib/, then where `make install` puts it.
  std::string error;
  const std::string found = hostkit::FindModule(
      hostkit::HostModuleSearch(folder, {"../lib/libautocolor.so", AUTOCOLOR_MODULE_FROM_HOST}),
      &error);
  if (found.empty()) throw RunError(error + " or give --plugin");
  return found;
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
  std::unique_ptr<FrameReader> reader = OpenReader(options.input, read);
  const ClipInfo& clip = reader->info();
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

namespace {

// Microseconds as seconds: "12.5".
std::string SecondsText(int64_t us) {
  std::string text = std::to_string(us / 1000000);
  if (const int64_t micros = us % 1000000) {
    std::string fraction = std::to_string(1000000 + micros).substr(1);
    text += "." + fraction.substr(0, fraction.find_last_not_of('0') + 1);
  }
  return text;
}

// The frames --from and --to name, refused when there are none.
FrameRange FramesOfTimes(const Options& options, const ClipInfo& clip) {
  const FrameRange range = FramesBetween(clip, options.fromUs, options.toUs);
  if (range.last >= range.first) return range;
  std::string asked;
  if (options.fromUs) asked = "--from " + SecondsText(*options.fromUs);
  if (options.toUs)
    asked += (asked.empty() ? "" : " ") + std::string("--to ") + SecondsText(*options.toUs);
  throw UsageError(asked + ": no frame of " + clip.path + " is shown " +
                   (options.fromUs && options.toUs ? "between them"
                    : options.fromUs               ? "from then on"
                                                   : "before then") +
                   " (it has " + std::to_string(clip.frameCount) + " frames)");
}

}  // namespace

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
  if (options.fromUs || options.toUs) return FramesOfTimes(options, clip);
  if (!options.frames) return all;
  if (options.frames->last > all.last)
    throw UsageError("--frames " + std::to_string(options.frames->first) + "-" +
                     std::to_string(options.frames->last) + ": " + clip.path + " has " +
                     std::to_string(clip.frameCount) + " frames (0-" + std::to_string(all.last) +
                     ")");
  return *options.frames;
}

}  // namespace autocolor::cli
