// autocolor analyze: the levels of every frame, one JSON object a line, with
// the file's number beside the frame index for a sequence.
//
// No host is involved, and the module only declares its parameters: the
// frames go straight to the analysis core (frame_levels.h) with the keyed
// values of "Black Clip", "White Clip" and "Snap Neutral Midtones" at each
// frame, worked out as the host works them out.  Smoothing, scene detection and blend act after the
// analysis and are not part of what is printed.
#include "cli_errors.h"
#include "commands.h"
#include "frame_levels.h"
#include "pipeline.h"
#include "progress.h"

namespace autocolor::cli {

void RunAnalyze(const Options& options, std::ostream& out) {
  const ParamTable& table = options.paramTable;
  const ParamTimeline black = TimelineOf(table.Require(kBlackClipName), options.params);
  const ParamTimeline white = TimelineOf(table.Require(kWhiteClipName), options.params);
  const ParamTimeline snap = TimelineOf(table.Require(kSnapNeutralName), options.params);
  std::unique_ptr<FrameReader> reader = OpenInput(options);
  const ClipInfo& clip = reader->info();
  const FrameRange range = ResolveRange(options, clip);
  FrameFeed feed(*reader, range.first, StopRequested());
  Progress progress(range.last - range.first + 1, "autocolor analyze", options.quiet);
  for (int32_t f = range.first; f <= range.last; ++f) {
    if (StopRequested().load()) throw Interrupted();
    feed.Forget(f);
    const SourceFrame* frame = feed.Get(f);
    if (!frame) throw RunError(clip.path + ": frame " + std::to_string(f) + " cannot be read");
    AnalysisParams params;
    params.blackClip = black.ValueAt(f);
    params.whiteClip = white.ValueAt(f);
    params.snapNeutral = snap.ValueAt(f) != 0.0;
    // A sequence's frames are known by their files' numbers too.
    const std::optional<int64_t> number = clip.kind == MediaKind::kSequence
                                              ? std::optional<int64_t>(clip.firstNumber + f)
                                              : std::nullopt;
    out << LevelsJson(f, AnalyzeImage(frame->image, params), number) << '\n';
    if (!out) throw RunError("standard output cannot be written");
    progress.Update(f - range.first + 1);
  }
  out.flush();
  progress.Finish();
}

}  // namespace autocolor::cli
