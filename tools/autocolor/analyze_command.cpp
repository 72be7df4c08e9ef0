// autocolor analyze: the levels of every frame, one JSON object a line.
//
// No host is involved, and the module only declares its parameters: the
// frames go straight to the analysis core (frame_levels.h) with the keyed values of "Black Clip",
// "White Clip" and "Snap Neutral Midtones" at each frame, worked out as the
// host works them out.  Smoothing, scene detection and blend act after the
// analysis and are not part of what is printed.  Every frame is analysed on
// its own, so frames are decoded in order, converted and analysed several
// at once (oneTBB's parallel_pipeline) and printed in order.
#include <oneapi/tbb/parallel_pipeline.h>

#include <algorithm>
#include <thread>

#include "cli_errors.h"
#include "commands.h"
#include "engine/first_failure.h"
#include "engine/levels/frame_levels.h"
#include "engine/notes.h"
#include "engine/render/render_plan.h"
#include "media/pixel_convert.h"
#include "progress.h"

namespace autocolor::cli {
namespace {

// One frame on its way through the pipeline.
struct Item {
  int32_t index = 0;                      // frame index
  std::unique_ptr<DecodedFrame> pending;  // decoded, not converted yet
  std::string line;                       // its levels as JSON
};

// The analysis parameters' timelines, from the module's table.
struct AnalysisTimelines {
  ParamTimeline black, white, snap;  // "Black Clip", "White Clip", "Snap Neutral Midtones"

  explicit AnalysisTimelines(const Options& options)
      : black(TimelineOf(options.paramTable.Require(kBlackClipName), options.params)),
        white(TimelineOf(options.paramTable.Require(kWhiteClipName), options.params)),
        snap(TimelineOf(options.paramTable.Require(kSnapNeutralName), options.params)) {}

  AnalysisParams At(int32_t frame) const {
    AnalysisParams params;
    params.blackClip = black.ValueAt(frame);
    params.whiteClip = white.ValueAt(frame);
    params.snapNeutral = snap.ValueAt(frame) != 0.0;
    return params;
  }
};

}  // namespace

void RunAnalyze(const Options& options, std::ostream& out) {
  const AnalysisTimelines timelines(options);
  std::unique_ptr<FrameReader> reader = OpenInput(options);
  const ClipInfo& clip = reader->info();
  const FrameRange range = ResolveRange(options, clip);
  ReleaseNotes();
  Progress progress(range.last - range.first + 1, "autocolor analyze", !options.progress);
  const int workers = options.sessions > 0 ? options.sessions : UsableCpus();
  reader->SkipTo(range.first);
  int32_t next = range.first;
  FirstFailure failure;
  using tbb::filter_mode;
  tbb::parallel_pipeline(
      size_t(workers) + 2,
      tbb::make_filter<void, Item>(filter_mode::serial_in_order, [&](tbb::flow_control& control) {
        Item item;
        bool more = false;
        failure.Run([&] {
          PacketList audio;
          if (next > range.last || StopRequested().load()) return;
          if (!reader->NextPending(&item.pending, &audio))
            throw RunError(clip.path + ": frame " + std::to_string(next) + " cannot be read");
          item.index = next++;
          more = true;
        });
        if (!more) {
          control.stop();
          return Item();
        }
        return item;
      }) & tbb::make_filter<Item, Item>(filter_mode::parallel, [&](Item item) {
        failure.Run([&] {
          hostkit::RgbaImage image =
              hostkit::RgbaImage::Make(clip.width, clip.height, clip.hostBits);
          item.pending->ConvertInto(HostPixels::Of(image));
          item.pending.reset();
          // A sequence's frames are known by their files' numbers too.
          const std::optional<int64_t> number =
              clip.kind == MediaKind::kSequence
                  ? std::optional<int64_t>(clip.firstNumber + item.index)
                  : std::nullopt;
          item.line = LevelsJson(item.index, AnalyzeImage(image, timelines.At(item.index)), number);
        });
        return item;
      }) & tbb::make_filter<Item, void>(filter_mode::serial_in_order, [&](Item item) {
        failure.Run([&] {
          out << item.line << '\n';
          if (!out) throw RunError("standard output cannot be written");
          progress.Update(item.index - range.first + 1);
        });
      }));
  failure.RethrowIfFailed();
  if (StopRequested().load()) throw Interrupted();
  out.flush();
  progress.Finish();
}

}  // namespace autocolor::cli
