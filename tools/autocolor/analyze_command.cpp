// autocolor analyze: the levels of every frame, one JSON object a line, and
// with --cube one frame's correction as a lookup table.
//
// No host is involved, and the module only declares its parameters: the
// frames go straight to the module's analysis (frame_levels.h) with the
// keyed values of "Black Clip", "White Clip" and "Snap Neutral Midtones" at
// each frame, worked out by the host's own function.  With smoothing the
// module's own smoothing then runs on those analyses (clip_levels.h),
// which gives the levels a render applies, and so the frames around the
// range that its window reaches are analysed too.  Every frame is analysed
// on its own, so frames are decoded in order, converted and analysed
// several at once (oneTBB's parallel_pipeline), and their levels are taken
// and printed in order.
#include <oneapi/tbb/parallel_pipeline.h>

#include <algorithm>
#include <cstdio>
#include <sstream>
#include <thread>

#include "cli_errors.h"
#include "commands.h"
#include "engine/first_failure.h"
#include "engine/levels/clip_levels.h"
#include "engine/levels/correction_table.h"
#include "engine/notes.h"
#include "engine/render/render_plan.h"
#include "media/lut/cube_file.h"
#include "media/output/output_file.h"
#include "media/pixel_convert.h"
#include "progress.h"

namespace autocolor::cli {
namespace {

// One frame on its way through the pipeline.
struct Item {
  int32_t index = 0;                      // frame index
  std::unique_ptr<DecodedFrame> pending;  // decoded, not converted yet
  FrameAnalysis analysis;                 // its analysis
};

std::string Seconds(double s) {
  char text[32];
  std::snprintf(text, sizeof text, "%.6f", s);
  return text;
}

// The line of one frame: its own levels and, with smoothing, those the
// module applies with the window they came from.
std::string LevelsLine(const ClipInfo& clip, const AppliedLevels& l, bool smoothing) {
  std::ostringstream s;
  s << "{\"frame\": " << l.frame;
  // A sequence's frames are known by their files' numbers too.
  if (clip.kind == MediaKind::kSequence) s << ", \"number\": " << clip.firstNumber + l.frame;
  s << ", \"time\": " << Seconds(FrameSeconds(clip, l.frame)) << ", " << ChannelsJson(l.own);
  if (smoothing) {
    s << ", \"smoothed\": {" << ChannelsJson(l.applied) << ", \"window\": [" << l.window.first
      << ", " << l.window.last << "], \"cuts\": [";
    for (size_t i = 0; i < l.window.cuts.size(); ++i) s << (i ? ", " : "") << l.window.cuts[i];
    s << "]}";
  }
  s << "}";
  return s.str();
}

// The one frame whose correction --cube writes: --frames N, or a clip of
// one frame.
void CheckCubeFrame(const Options& options, const ClipInfo& clip, FrameRange range) {
  if (options.cube.empty() || range.first == range.last) return;
  throw UsageError("--cube writes the correction of one frame: " + clip.path + " has " +
                   std::to_string(clip.frameCount) + " frames; name one with --frames N");
}

void WriteCubeOf(const Options& options, const ClipInfo& clip, const AppliedLevels& l) {
  const ParamTimeline blend = TimelineOf(options.paramTable.Require(kBlendName), options.params);
  const CorrectionTable table =
      CorrectionTableOf(l.applied, clip.hostBits, blend.ValueAt(l.frame, ClockOf(clip.rate)));
  CubeOptions cube;
  cube.lattice = options.cubeLattice;
  cube.title = "Auto Color: frame " + std::to_string(l.frame) + " of " + FileNameOf(clip.path);
  const CubeFit fit = WriteCube(options.cube, table, cube, options.overwrite);
  if (cube.lattice > 0 && !options.quiet) {
    char departure[32];
    std::snprintf(departure, sizeof departure, "%.2f", fit.departure);
    Note(options.cube + ": between the points of its " + std::to_string(cube.lattice) +
         "-point lattice it departs from the correction by up to " + departure + " of " +
         std::to_string(fit.maxSample) + " levels (without --cube-3d the 1D table is exact)");
  }
}

}  // namespace

void RunAnalyze(const Options& options, std::ostream& out) {
  if (options.cubeLattice > 0 && options.cube.empty())
    throw UsageError("--cube-3d needs --cube PATH");
  std::unique_ptr<FrameReader> reader = OpenInput(options);
  const ClipInfo& clip = reader->info();
  const FrameRange range = ResolveRange(options, clip);
  CheckClock(options, clip);
  CheckCubeFrame(options, clip, range);
  // Refused up front rather than after the work.
  if (!options.cube.empty()) Output(options.cube, options.overwrite);
  ReleaseNotes();
  ClipLevels levels(options.paramTable, options.params, ClockOf(clip.rate), clip.frameCount, range);
  const bool smoothing = MaximumSmoothing(options.paramTable, options.params) > 0.0;
  const FrameRange needed = levels.Needed();
  Progress progress(range.last - range.first + 1, "autocolor analyze", !options.progress);
  const int workers = options.sessions > 0 ? options.sessions : UsableCpus();
  reader->SkipTo(needed.first);
  int32_t next = needed.first;
  std::optional<AppliedLevels> cubeFrame;
  FirstFailure failure;
  using tbb::filter_mode;
  tbb::parallel_pipeline(
      size_t(workers) + 2,
      tbb::make_filter<void, Item>(filter_mode::serial_in_order, [&](tbb::flow_control& control) {
        Item item;
        bool more = false;
        failure.Run([&] {
          PacketList audio;
          if (next > needed.last || StopRequested().load()) return;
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
          // In the order check-outs serve, as the module analyses a frame.
          hostkit::HostFrame frame(clip.width, clip.height, clip.hostBits,
                                   hostkit::PixelOrder::kArgb, 0, false, kConverterSpareBytes);
          item.pending->ConvertInto(HostPixels::Of(frame));
          item.pending.reset();
          item.analysis = AnalyzeArgbFrame(*frame.world(), levels.ParamsAt(item.index));
        });
        return item;
      }) & tbb::make_filter<Item, void>(filter_mode::serial_in_order, [&](Item item) {
        failure.Run([&] {
          levels.Add(item.index, std::move(item.analysis));
          for (const AppliedLevels& l : levels.TakeReady()) {
            out << LevelsLine(clip, l, smoothing) << '\n';
            if (!out) throw RunError("standard output cannot be written");
            if (!options.cube.empty()) cubeFrame = l;
            progress.Update(l.frame - range.first + 1);
          }
        });
      }));
  failure.RethrowIfFailed();
  if (StopRequested().load()) throw Interrupted();
  out.flush();
  progress.Finish();
  if (cubeFrame) WriteCubeOf(options, clip, *cubeFrame);
}

}  // namespace autocolor::cli
