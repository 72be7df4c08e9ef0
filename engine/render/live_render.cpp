#include "engine/render/live_render.h"

#include <algorithm>
#include <climits>
#include <new>

#include "engine/errors.h"

namespace autocolor::engine {

// One input frame held for the renders that may still check it out.
struct Held {
  LiveFrame frame;    // as pushed
  int32_t half = 0;   // smoothing frames on each side at this frame
  int32_t ahead = 0;  // frames that must have arrived after it before it renders
};

// A clip: frames counted from 0, rendered as the module sees one clip.
struct LiveRenderer::Run {
  int64_t firstSequence = 0;        // sequence number of frame 0
  std::deque<Held> frames;          // frames base..count - 1 still held
  int32_t base = 0;                 // index of frames.front()
  int32_t count = 0;                // frames pushed
  int32_t rendered = 0;             // frames whose output is done
  int32_t nextUnit = 0;             // first frame of the next unit to claim
  int32_t maxHalf = 0;              // largest half of any frame
  bool revisit = false;             // renders may check out frames as far as maxHalf + 1 behind
  int32_t lastUncached = -1;        // the last frame rendered without smoothing, or skipped
  bool ended = false;               // no frame follows the last pushed
  bool cancelled = false;           // Clear dropped it
  std::vector<double> firstValues;  // the values of frame 0

  const Held& At(int32_t f) const { return frames[size_t(f - base)]; }
  bool Holds(int32_t f) const { return f >= base && f < count; }
};

// Where a worker stands.
struct LiveRenderer::Slot {
  std::shared_ptr<Run> run;  // the run of its unit; null while idle
  int32_t current = 0;       // the frame it renders next
  bool first = false;        // `current` is its session's first render
  int32_t missed = -1;       // a frame the module asked for and the run no longer held
};

// A run of frames one session renders in order.
struct LiveRenderer::Unit {
  std::shared_ptr<Run> run;  // whose frames
  int32_t first = 0;         // first frame
  int32_t last = 0;          // last frame, included (the run may end before)
};

// A parameter's values over the frames a render may reach.
struct ParamWindow {
  int32_t index = 0;                    // the module's index
  std::vector<hostkit::Keyframe> keys;  // one a frame; a single key: constant
};

struct LiveRenderer::Job {
  std::shared_ptr<Run> run;         // whose frame
  int32_t frame = 0;                // its index in the run
  int64_t sequence = 0;             // its number in the stream
  LiveFrame input;                  // as pushed
  int32_t half = 0;                 // the frame's smoothing frames a side
  int32_t total = 0;                // the clip's length the host announces
  std::vector<ParamWindow> values;  // the parameters around the frame
};

namespace {

int32_t IndexOf(const ParamTable* params, const char* name) {
  const ParamOption* o = params ? params->Find(name) : nullptr;
  return o ? o->index : -1;
}

double ValueOf(const LiveFrame& frame, int32_t index) {
  return index >= 0 && size_t(index) < frame.values.size() ? frame.values[size_t(index)] : 0.0;
}

}  // namespace

int32_t FramesAhead(WindowShape window, const hostkit::TimeBase& time, double seconds) {
  return window == WindowShape::kCentred ? SmoothingHalf(time, seconds) : 0;
}

LiveRenderer::LiveRenderer(const LiveOptions& options)
    : options_(options),
      maxFrames_(INT32_MAX / std::max(options.time.step, 1)),
      smoothingIndex_(IndexOf(options.params, kSmoothingName)) {
  const int count = std::max(1, options_.sessions);
  slots_.resize(size_t(count));
  try {
    for (int i = 0; i < count; ++i) workers_.emplace_back([this, i] { Work(i); });
  } catch (...) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stopping_ = true;
    }
    workReady_.notify_all();
    for (std::thread& t : workers_) t.join();
    throw;
  }
}

LiveRenderer::~LiveRenderer() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
    for (const std::shared_ptr<Run>& run : runs_) run->cancelled = true;
  }
  workReady_.notify_all();
  outputReady_.notify_all();
  for (std::thread& t : workers_) t.join();
}

// --- The caller's side --------------------------------------------------

std::shared_ptr<LiveRenderer::Run> LiveRenderer::CurrentRunLocked() {
  if (!runs_.empty() && !runs_.back()->ended && runs_.back()->count < maxFrames_)
    return runs_.back();
  if (!runs_.empty()) EndRunLocked();
  auto run = std::make_shared<Run>();
  run->firstSequence = pushed_;
  run->maxHalf = SmoothingHalf(options_.time, options_.maxSmoothing);
  run->revisit = options_.varying;
  runs_.push_back(run);
  return run;
}

void LiveRenderer::Push(LiveFrame frame) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    const double seconds = ValueOf(frame, smoothingIndex_);
    Held held;
    held.half = SmoothingHalf(options_.time, seconds);
    held.ahead = FramesAhead(options_.window, options_.time, seconds);
    std::shared_ptr<Run> run = CurrentRunLocked();
    if (run->count == 0) run->firstValues = frame.values;
    // A frame whose parameters differ from the clip's first makes renders
    // reach further behind: analyses can go stale, the window can grow, and
    // a walk can cross a cut it stopped at.  The module has analyses only of
    // frames rendered with smoothing and of their windows: a fresh session
    // only of the window of its first frame.  Where renders would now need
    // frames already let go that it has not analysed, the clip starts again
    // here.
    const bool revisit = run->revisit || frame.values != run->firstValues;
    const int32_t maxHalf = std::max(run->maxHalf, held.half);
    if (run->count > 0 && (revisit != run->revisit || maxHalf != run->maxHalf)) {
      const int32_t lowest = LowestNeededLocked(*run, maxHalf, revisit);
      if (lowest < run->base && (options_.sessions > 1 || run->lastUncached >= lowest)) {
        EndRunLocked();
        run = CurrentRunLocked();
        run->firstValues = frame.values;
      }
    }
    run->revisit = run->revisit || frame.values != run->firstValues;
    run->maxHalf = std::max(run->maxHalf, held.half);
    frameBytes_ = std::max<uint64_t>(frameBytes_, frame.input ? frame.input->HeldBytes() : 0);
    held.frame = std::move(frame);
    run->frames.push_back(std::move(held));
    ++run->count;
    ++pushed_;
    peakFrames_ = std::max(peakFrames_, ++heldFrames_);
  }
  workReady_.notify_all();
}

void LiveRenderer::EndRunLocked() {
  if (runs_.empty() || runs_.back()->ended) return;
  runs_.back()->ended = true;
  if (runs_.back()->count == 0) runs_.pop_back();
}

void LiveRenderer::EndRun() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    EndRunLocked();
  }
  workReady_.notify_all();
  outputReady_.notify_all();
}

void LiveRenderer::Clear() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    for (const std::shared_ptr<Run>& run : runs_) run->cancelled = true;
    runs_.clear();
    done_.clear();
    taken_ = pushed_;
    heldFrames_ = 0;
  }
  workReady_.notify_all();
  outputReady_.notify_all();
}

bool LiveRenderer::RenderableLocked(int64_t sequence) const {
  for (const std::shared_ptr<Run>& run : runs_) {
    if (sequence < run->firstSequence || sequence >= run->firstSequence + run->count) continue;
    const int32_t f = int32_t(sequence - run->firstSequence);
    return run->ended || int64_t(f) + run->At(f).ahead < run->count;
  }
  return false;
}

bool LiveRenderer::NextRenderable() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return done_.count(taken_) || RenderableLocked(taken_);
}

std::optional<LiveOutput> LiveRenderer::Take(bool wait) {
  std::unique_lock<std::mutex> lock(mutex_);
  const int64_t wanted = taken_;
  for (;;) {
    if (taken_ != wanted || taken_ >= pushed_) return std::nullopt;  // cleared, or nothing pending
    auto it = done_.find(taken_);
    if (it != done_.end()) {
      LiveOutput output = std::move(it->second);
      done_.erase(it);
      ++taken_;
      return output;
    }
    if (!wait || !RenderableLocked(taken_)) return std::nullopt;
    outputReady_.wait(lock);
  }
}

int64_t LiveRenderer::Pending() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return pushed_ - taken_;
}

size_t LiveRenderer::PeakHeldFrames() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return peakFrames_;
}

uint64_t LiveRenderer::PeakHeldBytes() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return uint64_t(peakFrames_) * frameBytes_;
}

// --- What is held -------------------------------------------------------

int32_t LiveRenderer::LowestNeededLocked(const Run& run, int32_t maxHalf, bool revisit) const {
  const int32_t margin = maxHalf + 1;
  const int32_t behind = revisit ? margin : 1;
  int64_t lowest = INT32_MAX;
  for (const Slot& s : slots_)
    if (s.run.get() == &run)
      lowest = std::min<int64_t>(lowest, int64_t(s.current) - (s.first ? margin : behind));
  // The next unit's first render analyses the window before it.
  if (run.nextUnit < maxFrames_) lowest = std::min<int64_t>(lowest, int64_t(run.nextUnit) - margin);
  return int32_t(std::clamp<int64_t>(lowest, 0, run.count));
}

void LiveRenderer::DropUnneededLocked(Run& run) {
  const int32_t lowest = LowestNeededLocked(run, run.maxHalf, run.revisit);
  while (run.base < lowest && !run.frames.empty()) {
    run.frames.pop_front();
    ++run.base;
    --heldFrames_;
  }
}

hostkit::SharedFramePtr LiveRenderer::Serve(int slot, const Run& run, int32_t frame) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (run.cancelled) return nullptr;
  if (run.Holds(frame)) return run.At(frame).frame.input;
  // Frames beyond the clip's end are no frames; any other is one a render
  // was promised.
  Slot& s = slots_[size_t(slot)];
  if (frame >= 0 && !(run.ended && frame >= run.count) && s.missed < 0) s.missed = frame;
  return nullptr;
}

// --- The workers --------------------------------------------------------

void LiveRenderer::Work(int slot) {
  // Without smoothing a session may go on from unit to unit of its clip.
  std::unique_ptr<hostkit::EffectSession> session;
  std::shared_ptr<Run> sessionRun;
  while (std::optional<Unit> unit = Claim(slot)) {
    if (session && (options_.freshSessions || sessionRun != unit->run)) {
      session->Finish();
      session.reset();
    }
    RenderUnit(slot, *unit, &session);
    sessionRun = unit->run;
  }
  if (session) session->Finish();
}

std::optional<LiveRenderer::Unit> LiveRenderer::Claim(int slot) {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    if (stopping_) return std::nullopt;
    for (const std::shared_ptr<Run>& run : runs_) {
      if (run->cancelled || run->nextUnit >= run->count) continue;
      Unit unit;
      unit.run = run;
      unit.first = run->nextUnit;
      // One session renders a whole clip; several take units of it.
      const int64_t length = options_.sessions > 1 ? std::max(1, options_.unitFrames) : maxFrames_;
      unit.last = int32_t(std::min<int64_t>(int64_t(unit.first) + length - 1, maxFrames_ - 1));
      run->nextUnit = unit.last + 1;
      Slot& s = slots_[size_t(slot)];
      s.run = run;
      s.current = unit.first;
      s.first = true;
      return unit;
    }
    workReady_.wait(lock);
  }
}

std::optional<LiveRenderer::Job> LiveRenderer::NextJob(int slot, const Unit& unit, int32_t f) {
  std::unique_lock<std::mutex> lock(mutex_);
  Run& run = *unit.run;
  for (;;) {
    if (stopping_ || run.cancelled || (run.ended && f >= run.count)) return std::nullopt;
    if (f < run.count && (run.ended || int64_t(f) + run.At(f).ahead < run.count)) break;
    workReady_.wait(lock);
  }
  Job job;
  job.run = unit.run;
  job.frame = f;
  job.sequence = run.firstSequence + f;
  job.input = run.At(f).frame;
  job.half = run.At(f).half;
  // The clip the module sees: its real length once known, the longest the
  // clock holds until then, or, for a causal window, the current frame's end.
  job.total = options_.window == WindowShape::kCausal ? f + 1 : run.ended ? run.count : maxFrames_;
  // Every parameter's value at each frame the render may reach.
  const int32_t reach = run.maxHalf + 1;
  const int32_t from = std::max(run.base, f - reach);
  const int32_t to = int32_t(std::min<int64_t>(run.count - 1, int64_t(f) + run.At(f).ahead));
  if (options_.params)
    for (const ParamOption& o : options_.params->options()) {
      ParamWindow w;
      w.index = o.index;
      for (int32_t k = from; k <= to; ++k) w.keys.push_back({k, ValueOf(run.At(k).frame, o.index)});
      // One value throughout: a constant.
      const bool constant = std::all_of(
          w.keys.begin(), w.keys.end(),
          [&](const hostkit::Keyframe& key) { return key.value == w.keys.front().value; });
      if (constant) w.keys.resize(1);
      job.values.push_back(std::move(w));
    }
  Slot& s = slots_[size_t(slot)];
  s.current = f;
  s.missed = -1;
  return job;
}

void LiveRenderer::ApplyValues(hostkit::EffectSession& session, const Job& job) const {
  for (const ParamWindow& w : job.values) {
    if (w.keys.size() == 1)
      session.SetParam(w.index, w.keys.front().value);
    else
      session.SetKeyframes(w.index, w.keys);
  }
  session.host().in().totalTime = job.total * options_.time.step;
}

LiveOutput LiveRenderer::RenderJob(hostkit::EffectSession* session, const Job& job,
                                   const std::string& setupFailure) {
  LiveOutput output;
  output.input = job.input.input;
  output.tag = job.input.tag;
  if (options_.skip && options_.skip(job.input.tag.get())) {
    output.status = LiveStatus::kSkipped;
    return output;
  }
  output.status = LiveStatus::kFailed;
  if (!session) {
    output.failure = setupFailure;
    return output;
  }
  const std::string what = "render of frame " + std::to_string(job.frame);
  try {
    ApplyValues(*session, job);
    if (KxErr err = session->Render(job.frame, job.input.input, &output.pixels)) {
      output.failure = ModuleFailure(what, err, *session);
      return output;
    }
    output.status = LiveStatus::kRendered;
  } catch (const std::bad_alloc&) {
    output.failure = "out of memory in the " + what;
  } catch (const std::exception& e) {
    output.failure = "the " + what + " failed: " + e.what();
  }
  return output;
}

void LiveRenderer::Finish(int slot, const Job& job, LiveOutput output) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    Run& run = *job.run;
    Slot& s = slots_[size_t(slot)];
    if (s.missed >= 0 && output.status == LiveStatus::kRendered) {
      output.status = LiveStatus::kFailed;
      output.failure = "internal: the module asked for frame " + std::to_string(s.missed) +
                       ", which was no longer held";
    }
    s.current = job.frame + 1;
    s.first = false;
    if (run.cancelled) return;
    if (output.status == LiveStatus::kSkipped) run.revisit = true;
    if (output.status == LiveStatus::kSkipped || job.half == 0)
      run.lastUncached = std::max(run.lastUncached, job.frame);
    done_.emplace(job.sequence, std::move(output));
    ++run.rendered;
    DropUnneededLocked(run);
  }
  outputReady_.notify_all();
}

void LiveRenderer::RenderUnit(int slot, const Unit& unit,
                              std::unique_ptr<hostkit::EffectSession>* session) {
  std::string setupFailure;
  if (!*session) {
    hostkit::SessionOptions so;
    so.kind = options_.kind;
    so.time = options_.time;
    so.frameCount = maxFrames_;
    std::shared_ptr<Run> run = unit.run;
    try {
      *session = StartSession(*options_.module, so, {},
                              hostkit::SharedFrameSource([this, slot, run](int32_t frame) {
                                return Serve(slot, *run, frame);
                              }));
    } catch (const std::exception& e) {
      // Said with every frame of the unit, which passes unchanged.
      setupFailure = e.what();
    }
  }
  for (int32_t f = unit.first; f <= unit.last; ++f) {
    std::optional<Job> job = NextJob(slot, unit, f);
    if (!job) break;
    Finish(slot, *job, RenderJob(session->get(), *job, setupFailure));
  }
  std::lock_guard<std::mutex> lock(mutex_);
  Slot& s = slots_[size_t(slot)];
  s.run.reset();
  s.first = false;
  // A clip whose every frame is out leaves; the frames it held go with it.
  Run& run = *unit.run;
  if (!run.cancelled) DropUnneededLocked(run);
  while (!runs_.empty() && runs_.front()->ended &&
         runs_.front()->rendered == runs_.front()->count &&
         std::none_of(slots_.begin(), slots_.end(),
                      [&](const Slot& x) { return x.run == runs_.front(); })) {
    heldFrames_ -= runs_.front()->frames.size();
    runs_.pop_front();
  }
}

}  // namespace autocolor::engine
