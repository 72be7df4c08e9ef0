// autocolor apply: one effect instance over one clip, as a video application
// runs it.
//
// The clip's clock is its frame rate as a fraction (25/1, 30000/1001): one
// frame lasts `den` units of 1/`num` second, which is what the module sees
// as time step and time scale.  The six parameters go to the host as values
// or keys; the host works out their values at every frame and tells the
// module when a keyed analysis parameter changes (hostkit's EffectSession).
// The clip runs through the engine's stages (engine/pipeline/clip_run.h):
// frames are rendered by several sessions at once, fed by the decoder's
// pipeline; the input of other frames, which temporal smoothing asks for,
// comes from the shared window of decoded frames, sized from the largest
// smoothing value of the run (engine.h: ReachOf).  Rendered frames are
// prepared for the output by the sessions too (pixel formats, or whole
// image files) and written in order on this thread.  What a frame brings
// beside its pixels (the audio met before it, a still's metadata) is kept
// here by frame, on its way from the reader to the writer.
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <map>
#include <mutex>
#include <optional>
#include <thread>

#include "cli_errors.h"
#include "commands.h"
#include "copied_packets.h"
#include "engine/notes.h"
#include "engine/pipeline/clip_run.h"
#include "hostkit/session.h"
#include "media/pixel_convert.h"
#include "progress.h"
#include "shards/segment.h"

namespace autocolor::cli {
namespace {

// "6144 MB"; a budget below a megabyte in its own unit, so that
// --memory 1 is not called 1 MB.
std::string SizeText(uint64_t bytes) {
  if (bytes >= (1u << 20)) return std::to_string((bytes + (1u << 20) - 1) >> 20) + " MB";
  if (bytes >= 1024) return std::to_string((bytes + 1023) >> 10) + " KB";
  return std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes");
}

void SetReach(const WindowReach& reach, RenderNeeds* needs) {
  needs->ahead = reach.ahead;
  needs->margin = reach.margin;
  needs->behind = reach.behind;
}

// What the run's sessions need, from the options, the clip and its writer.
RenderNeeds NeedsOf(const Options& options, const ClipInfo& clip, FrameRange range,
                    const FrameWriter& writer) {
  RenderNeeds needs;
  needs.frames = range.last - range.first + 1;
  SetReach(ReachOf(options.paramTable, options.params, ClockOf(clip.rate), true), &needs);
  needs.frameBytes = size_t(clip.width) * size_t(clip.height) * 4 * size_t(clip.hostBits / 8);
  needs.decodedBytes = clip.decodedBytes;
  needs.decodesInConversion = clip.kind == MediaKind::kSequence;
  const WriterFootprint footprint = writer.Footprint();
  needs.preparedBytes = footprint.prepared;
  needs.preparingBytes = footprint.preparing;
  needs.decoderBytes = clip.decoderBytes;
  needs.fixedBytes = footprint.encoder;
  needs.againDecoderBytes = clip.againDecoderBytes;
  needs.sessionsWanted = options.sessions > 0 ? options.sessions : UsableCpus();
  needs.budgetBytes = MemoryBudgetOf(options);
  return needs;
}

// The longest smoothing, in seconds to a hundredth, whose frames one
// session can hold within the budget; 0 when none fits.
double SmoothingThatFits(const Options& options, const ClipInfo& clip, RenderNeeds needs) {
  int32_t fits = 0;
  for (int32_t lo = 1, hi = needs.ahead - 1; lo <= hi;) {
    const int32_t half = lo + (hi - lo) / 2;
    SetReach(ReachOfHalf(half, RevisitsFramesBehind(options.paramTable, options.params)), &needs);
    if (LeanestPlan(needs).heldBytes <= needs.budgetBytes) {
      fits = half;
      lo = half + 1;
    } else {
      hi = half - 1;
    }
  }
  // A window of 2 * half frames has half a side.
  const double seconds = 2.0 * fits * double(clip.rate.den) / double(clip.rate.num);
  return std::floor(seconds * 100.0) / 100.0;
}

// Refuses a run that one session cannot render within the budget, saying
// what would fit.
void RefuseOverBudget(const Options& options, const ClipInfo& clip, const RenderNeeds& needs,
                      const RenderPlan& plan) {
  const uint64_t mib = uint64_t(1) << 20;
  // What would fit: one session holding its window, or decoding its frames
  // again, whichever holds less.
  uint64_t fits = plan.heldBytes;
  if (needs.ahead > 0 && needs.againDecoderBytes > 0)
    fits = std::min(fits, PlanDecodingAgain(needs, 1, needs.frames, 0).heldBytes);
  const std::string size = std::to_string(clip.width) + "x" + std::to_string(clip.height);
  std::string line = clip.path + ": rendering " +
                     (clip.frameCount == 1 ? "its " + size + " frame" : size + " frames") + " at " +
                     std::to_string(clip.hostBits) + " bits" +
                     (needs.ahead > 0 ? " with this smoothing" : "") + " holds about " +
                     SizeText(fits) + ", more than the memory budget of " +
                     SizeText(needs.budgetBytes) + "; --memory " +
                     std::to_string((fits + mib - 1) / mib) + "M would fit";
  if (needs.ahead > 0) {
    const double seconds = SmoothingThatFits(options, clip, needs);
    if (seconds > 0.0) {
      char text[32];
      std::snprintf(text, sizeof text, "%.2f", seconds);
      line += std::string(", or --smoothing ") + text + " or less";
    }
  }
  throw UsageError(line);
}

// "1 session", "3 sessions".
std::string SessionsText(int sessions) {
  return std::to_string(sessions) + (sessions == 1 ? " session" : " sessions");
}

void NotePlan(const RenderNeeds& needs, const RenderPlan& plan) {
  if (plan.decodesAgain) {
    Note("the frames smoothing needs do not fit the memory budget of " +
         SizeText(needs.budgetBytes) +
         " (--memory): they are decoded again as the renders ask for them, holding about " +
         SizeText(plan.heldBytes) + " with " + SessionsText(plan.sessions));
    return;
  }
  if (plan.fewerForMemory)
    Note("rendering with " + SessionsText(plan.sessions) + " rather than " +
         std::to_string(std::min(needs.sessionsWanted, needs.frames)) +
         ", so that the frames held (about " + SizeText(plan.heldBytes) +
         ") fit the memory budget of " + SizeText(needs.budgetBytes) + " (--memory)");
}

// Where the run's time went (--profile), on stderr, when no library call
// has it muted.
void PrintProfile(const StageClock& clock, int sessions, int32_t frames) {
  std::string text = "autocolor: profile: " + SessionsText(sessions) + ", " + clock.Table(frames);
  const StderrLine line;
  std::fputs(text.c_str(), stderr);
}

// The reader as the engine's decoder.  The packets of the other streams met
// before each frame, and what each frame's file held beside its pixels, are
// kept here by frame until the writer takes them.  Where the run decodes
// frames again as its renders ask for them (out of order, and more than
// once), another reader of the clip decodes them (Reopen), what their files
// held is kept here until their frame is written, and the other streams'
// packets are handed out by time instead (copied_packets.h).
class ReaderDecoder final : public FrameDecoder {
 public:
  ReaderDecoder(FrameReader& reader, const ApplyWatch& watch)
      : reader_(reader), watch_(watch), owner_(*this) {}

  const std::string& name() const override { return reader_.info().path; }
  FrameShape shape() const override {
    const ClipInfo& clip = reader_.info();
    return {clip.width, clip.height, clip.hostBits, kConverterSpareBytes};
  }
  void SkipTo(int32_t index) override { reader_.SkipTo(index); }
  bool Next(int32_t index, std::unique_ptr<PendingFrame>* frame) override {
    std::unique_ptr<DecodedFrame> decoded;
    PacketList audio;
    const bool got = reader_.NextPending(&decoded, &audio);
    // What follows the last frame is kept after every frame.
    KeepAudio(got ? index : INT32_MAX, std::move(audio));
    if (got) *frame = std::make_unique<Keeping>(std::move(decoded), index, owner_);
    return got;
  }

  std::unique_ptr<FrameDecoder> Reopen() override {
    std::unique_ptr<FrameReader> again = reader_.ReadAgain();
    if (!again) return nullptr;
    return std::unique_ptr<FrameDecoder>(new ReaderDecoder(std::move(again), owner_));
  }
  int32_t StartBefore(int32_t index) const override {
    const ClipInfo& clip = reader_.info();
    return clip.kind == MediaKind::kVideo ? std::max(0, SeekFrameBefore(clip.seekFrames, index))
                                          : index;
  }
  void MoveTo(int32_t start) override { reader_.MoveTo(start); }

  // The frames are decoded by other readers: the other streams' packets go
  // by time.
  void HandOutByTime() { byTime_ = true; }

  // The audio met before frames up to `frame` that was not taken yet.
  PacketList TakeAudioThrough(int32_t frame) {
    if (byTime_) {
      if (!others_) others_.emplace(reader_);
      return others_->Before(frame == INT32_MAX ? INT64_MAX : FrameEndUs(reader_.info(), frame));
    }
    std::lock_guard<std::mutex> lock(mutex_);
    PacketList taken;
    auto end = audio_.upper_bound(frame);
    for (auto it = audio_.begin(); it != end; ++it)
      for (PacketPtr& p : it->second) taken.push_back(std::move(p));
    audio_.erase(audio_.begin(), end);
    return taken;
  }

  // What the file of `frame` held beside its pixels, taken once, for its
  // output; null for most readers.  Any thread.
  std::shared_ptr<const FileExtras> TakeExtras(int32_t frame) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto found = extras_.find(frame);
    if (found == extras_.end()) return nullptr;
    std::shared_ptr<const FileExtras> taken = std::move(found->second);
    extras_.erase(found);
    return taken;
  }

  // Frames up to `frame` are written: a frame decoded again for a later
  // render keeps nothing here.
  void Written(int32_t frame) {
    std::lock_guard<std::mutex> lock(mutex_);
    written_ = frame;
    extras_.erase(extras_.begin(), extras_.upper_bound(frame));
  }

 private:
  // Another reader of the clip, whose frames' extras go to `owner`.
  ReaderDecoder(std::unique_ptr<FrameReader> again, ReaderDecoder& owner)
      : again_(std::move(again)), reader_(*again_), watch_(owner.watch_), owner_(owner) {}

  // A decoded frame that leaves its file's extras with its owner once
  // converted, before the frame can be rendered, and shows itself to the
  // watch.
  class Keeping final : public PendingFrame {
   public:
    Keeping(std::unique_ptr<DecodedFrame> frame, int32_t index, ReaderDecoder& owner)
        : frame_(std::move(frame)), index_(index), owner_(owner) {}
    void ConvertInto(const HostPixels& out) override {
      frame_->ConvertInto(out);
      if (std::shared_ptr<const FileExtras> extras = frame_->Extras())
        owner_.KeepExtras(index_, std::move(extras));
      if (owner_.watch_.converted) owner_.watch_.converted(index_, out);
    }

   private:
    std::unique_ptr<DecodedFrame> frame_;  // the reader's frame
    int32_t index_;                        // its index in the clip
    ReaderDecoder& owner_;                 // where its extras go
  };

  void KeepAudio(int32_t frame, PacketList audio) {
    if (audio.empty()) return;
    std::lock_guard<std::mutex> lock(mutex_);
    PacketList& kept = audio_[frame];
    for (PacketPtr& p : audio) kept.push_back(std::move(p));
  }

  void KeepExtras(int32_t frame, std::shared_ptr<const FileExtras> extras) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (frame > written_) extras_[frame] = std::move(extras);
  }

  std::unique_ptr<FrameReader> again_;   // a reader of its own (Reopen), else null
  FrameReader& reader_;                  // the input
  const ApplyWatch& watch_;              // sees each frame converted
  ReaderDecoder& owner_;                 // keeps the extras: this one, or the one reopened
  std::mutex mutex_;                     // guards audio_, extras_ and written_
  std::map<int32_t, PacketList> audio_;  // audio met before each frame (INT32_MAX: after the last)
  std::map<int32_t, std::shared_ptr<const FileExtras>> extras_;  // by frame, until taken
  int32_t written_ = INT32_MIN;                                  // the last frame written
  bool byTime_ = false;                 // the other streams' packets go by time
  std::optional<OtherPackets> others_;  // then read from here
};

// The writer as the engine's encoder, with the watch looking on.
class WriterEncoder final : public FrameEncoder {
 public:
  WriterEncoder(FrameWriter& writer, ReaderDecoder& decoder, int32_t first, const ApplyWatch& watch)
      : writer_(writer), decoder_(decoder), first_(first), watch_(watch) {}

  std::unique_ptr<PreparedFrame> Prepare(int32_t frame, hostkit::HostFrame& output,
                                         const hostkit::SharedFramePtr& input) override {
    auto rendered = std::make_unique<Rendered>();
    if (watch_.rendered && (!watch_.keeps || watch_.keeps(frame))) {
      rendered->input = input;
      rendered->output = output.ToRgba();
    }
    rendered->prepared =
        writer_.Prepare(frame - first_, HostPixels::Of(output), decoder_.TakeExtras(frame).get());
    return rendered;
  }

  void Write(int32_t frame, std::unique_ptr<PreparedFrame> prepared) override {
    auto& rendered = static_cast<Rendered&>(*prepared);
    if (rendered.input) watch_.rendered(frame, rendered.input->full().ToRgba(), rendered.output);
    writer_.WritePrepared(std::move(rendered.prepared), decoder_.TakeAudioThrough(frame));
    decoder_.Written(frame);
    if (watch_.written) watch_.written(frame);
  }

 private:
  // A rendered frame on its way to the writer.
  struct Rendered final : PreparedFrame {
    std::unique_ptr<PreparedFrame> prepared;  // ready for the output
    hostkit::SharedFramePtr input;            // for the watch only, when it keeps the frame
    hostkit::RgbaImage output;                // for the watch only
  };

  FrameWriter& writer_;      // the output
  ReaderDecoder& decoder_;   // the audio and extras of each frame
  const int32_t first_;      // the first frame written
  const ApplyWatch& watch_;  // may be empty
};

}  // namespace

uint64_t MemoryBudgetOf(const Options& options) {
  const uint64_t physical = PhysicalMemoryBytes();
  return options.memoryBytes > 0 ? options.memoryBytes
         : physical > 0          ? physical / 4
                                 : uint64_t(2) << 30;
}

int32_t LeadFrames(const Options& options, FrameRate rate) {
  return ReachOf(options.paramTable, options.params, ClockOf(rate), true).margin;
}

ApplyReport RunApply(const Options& options, const ApplyWatch& watch, const RunSharing& sharing) {
  std::unique_ptr<hostkit::Module> module = LoadModule(ModulePath(options));
  std::unique_ptr<FrameReader> reader = OpenInput(options);
  const ClipInfo& clip = reader->info();
  if (sharing.checkInput) sharing.checkInput(clip);
  const FrameRange range = ResolveRange(options, clip);
  CheckClock(options, clip);
  std::unique_ptr<FrameWriter> writer =
      CreateWriter(options.output, *reader, WriteOptionsFor(options, clip, range));
  if (watch.opened) watch.opened(clip, range);

  const RenderNeeds needs = NeedsOf(options, clip, range, *writer);
  ClipRun run;
  run.plan = PlanRender(needs);
  if (run.plan.overBudget) RefuseOverBudget(options, clip, needs, run.plan);
  NotePlan(needs, run.plan);
  if (sharing.holdMemory) sharing.holdMemory(run.plan.heldBytes);
  // Every option is checked against the files now: what opening them had
  // to say goes out, before the progress line.
  ReleaseNotes();
  run.setup.module = module.get();
  run.setup.options.kind = options.host;
  run.setup.options.time = ClockOf(clip.rate);
  run.setup.options.frameCount = clip.frameCount;
  run.setup.configure = [&](hostkit::EffectSession& s) { SetTimelines(s, options.params); };
  run.setup.clipName = clip.path;
  run.setup.outputSpareBytes = kConverterSpareBytes;
  run.range = range;
  // The reader goes on to the end for the audio after the last frame; a
  // piece holds none.
  run.decodeToEnd = range.last == clip.frameCount - 1 && !options.segment;
  run.stop = &StopRequested();
  // Sessions asked for by number all render; one per core are added as
  // they help an encoder that is the slower side.  Where the sessions
  // write whole files, they are all of the work and all start at once.
  run.growSessions = options.sessions == 0 && writer->WritesInOrder();
  Progress progress(range.last - range.first + 1, "autocolor", !options.progress);
  run.progress = [&](int32_t written) { progress.Update(written); };

  StageClock clock;
  if (options.profile) run.clock = &clock;

  ReaderDecoder decoder(*reader, watch);
  if (run.plan.decodesAgain) decoder.HandOutByTime();
  WriterEncoder encoder(*writer, decoder, range.first, watch);
  const ClipRunReport report = RunClip(run, decoder, encoder);
  progress.Finish();
  writer->Finish(decoder.TakeAudioThrough(INT32_MAX));
  if (options.profile) PrintProfile(clock, report.sessions, range.last - range.first + 1);
  return {reader->decodedFrames(), report.peakFrames, run.plan.sessions, run.plan.windowFrames};
}

}  // namespace autocolor::cli
