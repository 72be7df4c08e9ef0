// autocolor apply: one effect instance over one clip, as a video application
// runs it.
//
// The clip's clock is its frame rate as a fraction (25/1, 30000/1001): one
// frame lasts `den` units of 1/`num` second, which is what the module sees
// as time step and time scale.  The parameters the command line sets go to
// the host as values or keys; the host works out their values at every frame and tells the
// module when a keyed analysis parameter changes (hostkit's EffectSession).
// Frames are rendered in order on this thread; the input of other frames,
// which temporal smoothing asks for, comes from the decoder's window
// (pipeline.h), sized from the largest smoothing value of the run:
//
//   N = trunc(rate * seconds + 0.5) frames, half = (N + 1) / 2
//
// frames ahead of the current one, and behind it one frame (the nearest
// cached frame that the module checks for changed footage) or, when an
// analysis parameter has keys and cached frames may go stale, half + 1.  The
// first render of a run finds nothing cached and analyses its whole window,
// so decoding starts half + 1 frames before the first frame rendered.
#include <algorithm>
#include <climits>
#include <cmath>
#include <exception>

#include "cli_errors.h"
#include "commands.h"
#include "hostkit/session.h"
#include "pipeline.h"
#include "progress.h"

namespace autocolor::cli {
namespace {

// Frames of smoothing on each side for the largest smoothing value (none
// for a module without smoothing).
int32_t SmoothingHalf(const Options& options, FrameRate rate) {
  const double seconds = MaximumSmoothing(options.paramTable, options.params);
  const double frames = double(rate.num) * seconds / double(rate.den) + 0.5;
  return int32_t((int64_t(frames) + 1) / 2);
}

// The host's clock is 32-bit: the clip and every key must fit on it.
void CheckClock(const Options& options, const ClipInfo& clip) {
  const int64_t step = clip.rate.den;
  int64_t last = clip.frameCount;
  for (const auto& [index, t] : options.params) last = std::max<int64_t>(last, t.keys.back().frame);
  if (last * step > INT32_MAX)
    throw UsageError(clip.path + ": " + std::to_string(last) +
                     " frames do not fit the host's clock at this frame rate");
}

// A failed module command in the user's terms: out of memory is said so,
// other results are given by number with the module's own message.
std::string Failure(const char* what, KxErr err, hostkit::EffectSession& session) {
  std::string line = std::string("the module's ") + what + " failed";
  line += err == kKxErrOutOfMemory ? ": out of memory (result " + std::to_string(err) + ")"
                                   : " with result " + std::to_string(err);
  const std::string message = session.LastMessage();
  if (!message.empty()) line += ": " + message;
  return line;
}

}  // namespace

ApplyReport RunApply(const Options& options, const FrameObserver& observer) {
  std::unique_ptr<hostkit::Module> module = LoadModule(ModulePath(options));
  std::unique_ptr<FrameReader> reader = OpenInput(options);
  const ClipInfo& clip = reader->info();
  const FrameRange range = ResolveRange(options, clip);
  CheckClock(options, clip);
  std::unique_ptr<FrameWriter> writer =
      CreateWriter(options.output, *reader, WriteOptions{options.overwrite, range, options.encode});

  hostkit::SessionOptions sessionOptions;
  sessionOptions.kind = options.host;
  sessionOptions.time = {clip.rate.num, int32_t(clip.rate.den)};
  sessionOptions.frameCount = clip.frameCount;
  hostkit::EffectSession session(*module, sessionOptions);
  SetTimelines(session, options.params);

  const int32_t half = SmoothingHalf(options, clip.rate);
  const int32_t behind = AnalysisParamsKeyed(options.paramTable, options.params) ? half + 1 : 1;
  FrameFeed feed(*reader, std::max(0, range.first - half - 1), StopRequested());
  int32_t missed = -1;  // a frame asked for outside the window
  // Nothing may be thrown through the module: a failure to decode (or
  // Ctrl-C) while it asks for a frame is kept and raised once it returns.
  std::exception_ptr sourceFailure;
  session.SetFrameSource([&](int32_t frame, hostkit::RgbaImage* image) {
    try {
      const SourceFrame* source = feed.Get(frame);
      if (!source) {
        if (frame >= 0 && frame < clip.frameCount) missed = frame;
        return false;
      }
      *image = source->image;
      return true;
    } catch (...) {
      if (!sourceFailure) sourceFailure = std::current_exception();
      return false;
    }
  });

  if (KxErr err = session.Start()) throw RunError(Failure("setup", err, session));
  FrameSink sink(*writer);
  Progress progress(range.last - range.first + 1, "autocolor", options.quiet);
  for (int32_t f = range.first; f <= range.last; ++f) {
    if (StopRequested().load()) throw Interrupted();
    // The first render analyses every frame of its window afresh, behind it
    // too; from then on only `behind` frames can be asked for again.
    if (f > range.first) feed.Forget(f - behind);
    const SourceFrame* input = feed.Get(f);
    if (!input) throw RunError(clip.path + ": frame " + std::to_string(f) + " cannot be read");
    hostkit::RgbaImage output;
    const KxErr err = session.Render(f, input->image, &output);
    if (sourceFailure) std::rethrow_exception(sourceFailure);
    if (err)
      throw RunError(Failure(("render of frame " + std::to_string(f)).c_str(), err, session));
    if (missed >= 0)
      throw RunError("internal: the module asked for frame " + std::to_string(missed) +
                     ", outside the frames kept for smoothing");
    if (observer) observer(f, input->image, output);
    sink.Push(std::move(output), input->extras, feed.TakeAudio());
    progress.Update(f - range.first + 1);
  }
  progress.Finish();
  if (KxErr err = session.Finish()) throw RunError(Failure("setdown", err, session));
#ifndef NDEBUG
  // What the module borrowed from the host must all be back.
  if (!session.host().ledger().Clean())
    throw RunError("the module left resources in the host: " + session.host().ledger().Report());
#endif
  if (range.last == clip.frameCount - 1) feed.DrainToEnd();
  sink.Finish(feed.TakeAudio());
  return {reader->decodedFrames(), feed.peakFrames()};
}

}  // namespace autocolor::cli
