// Opening a command's input with the command line's choices, telling what
// of it cannot be kept, and the frames it asks for.
#include <algorithm>
#include <climits>

#include "cli_errors.h"
#include "commands.h"
#include "engine/notes.h"
#include "shards/plan_index.h"

namespace autocolor::cli {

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
  read.memoryBytes = MemoryBudgetOf(options);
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

namespace {

// Microseconds as --from and --to take them: "12.5".
std::string TimeText(int64_t us) {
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
  if (options.fromUs) asked = "--from " + TimeText(*options.fromUs);
  if (options.toUs)
    asked += (asked.empty() ? "" : " ") + std::string("--to ") + TimeText(*options.toUs);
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
