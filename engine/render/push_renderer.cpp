/*
 * Renders a clip whose frames arrive by push and leave by pop, in the same order, on worker
 * threads that each own one session. Push appends to a window of inputs, a worker claims the next
 * frame once the frames ahead of it are there, and its result waits in a map until Pop reaches
 * that index. One mutex guards the window, counters, results and error, and is released while a
 * session renders. The first failure stops the workers and is thrown by later pushes and pops. The
 * normal order is Push and Pop in turn, End, Pop until empty, then Finish; Flush starts again from
 * frame 0.
 */
#include "engine/render/push_renderer.h"

#include <algorithm>
#include <climits>
#include <new>
#include <stdexcept>

#include "engine/errors.h"

namespace autocolor::engine {
namespace {

// Frames the caller may push beyond those the next render needs, so that
// converting them overlaps that render.
constexpr int32_t kPipelineFrames = 2;

// Frames each worker has between push and pop without smoothing: one being
// rendered and one waiting.
constexpr int32_t kFramesPerWorker = 2;

}  // namespace

// Keeps frame count times step within 32 bits: a step of 1001 gives 2145338 frames. A step of zero
// or less counts as 1, which avoids dividing by zero.
int32_t MaxClipFrames(const hostkit::TimeBase& time) {
  return INT32_MAX / (time.step > 0 ? time.step : 1);
}

PushRenderer::PushRenderer(const hostkit::Module& module, const ParamTable& table,
                           const ClipSettings& settings, int workers, bool causal)
    : module_(module),
      settings_(settings),
      maxFrames_(MaxClipFrames(settings.time)),
      causal_(causal) {
  const WindowReach reach = ReachOf(table, settings.params, settings.time, false);
  smoothed_ = MaximumSmoothing(table, settings.params) > 0.0;
  // With smoothing a single worker claims frames, so trimming the window behind the newest claim
  // cannot remove a neighbour that another render still needs.
  workerCount_ = smoothed_ ? 1 : std::max(1, workers);
  // For a centred window with half 5 and a reach behind above 1, lookahead_ is 5, behind_ is 6 and
  // limit_ is 8. The limit has to exceed the lookahead, or the caller would be full before the
  // first frame could render.
  if (smoothed_) {
    const int32_t half = std::min(reach.ahead, maxFrames_);
    lookahead_ = causal_ ? 0 : half;
    behind_ = reach.behind > 1 ? half + 1 : 1;
    limit_ = lookahead_ + 1 + kPipelineFrames;
  } else {
    limit_ = workerCount_ * kFramesPerWorker;
  }
  // Comes last because the threads read the fields set above as soon as they run.
  StartWorkers();
}

PushRenderer::~PushRenderer() {
  StopWorkers();
}

void PushRenderer::StartWorkers() {
  hostkit::SharedFrameSource source;
  if (smoothed_) source = [this](int32_t frame) { return ServeFrame(frame); };
  hostkit::SessionOptions options;
  options.kind = settings_.host;
  options.time = settings_.time;
  options.frameCount = maxFrames_;
  workers_.reserve(size_t(workerCount_));
  // Every session exists before any thread starts: the threads keep references into workers_,
  // which must not grow under them, and a session that fails to start leaves no thread to join.
  for (int i = 0; i < workerCount_; ++i)
    workers_.push_back(Worker{StartSession(module_, options, settings_.params, source), {}});
  try {
    for (Worker& w : workers_) w.thread = std::thread([this, &w] { Work(*w.session); });
  } catch (...) {
    // Threads already running must be joined before the exception leaves, since destroying a
    // joinable thread ends the process.
    StopWorkers();
    throw;
  }
}

bool PushRenderer::Renderable() const {
  // With a lookahead of 5, frame 0 renders once 6 frames are pushed, or at once after the end. The
  // sum is 64-bit so that it cannot overflow.
  return next_ < pushed_ && (ended_ || int64_t(pushed_) > int64_t(next_) + lookahead_);
}

void PushRenderer::Work(hostkit::EffectSession& session) {
  for (;;) {
    hostkit::SharedFramePtr input;
    int32_t frame = 0;
    int32_t total = -1;  // the clip's length, once known
    {
      std::unique_lock<std::mutex> lock(mutex_);
      workReady_.wait(lock, [&] {
        return stopping_ || !error_.empty() || Renderable() || (ended_ && next_ >= pushed_);
      });
      // A wake-up with nothing renderable means that the clip has ended and every frame is
      // claimed, so the worker leaves.
      if (stopping_ || !error_.empty() || !Renderable()) return;
      frame = next_++;
      // Inputs that no render can ask for again.
      while (windowStart_ < frame - behind_) {
        window_.pop_front();
        ++windowStart_;
      }
      // The worker's own shared pointer keeps the input alive even if a later claim trims it from
      // the window.
      input = window_[size_t(frame - windowStart_)];
      if (causal_)
        total = frame + 1;
      else if (ended_)
        total = pushed_;
    }
    // While the length is unknown the session keeps the maximum it was started with.
    if (total >= 0) session.host().in().totalTime = total * settings_.time.step;
    std::string failure;
    hostkit::RgbaImage image;
    // Runs without the lock: the module's check-outs call ServeFrame on this thread, which takes
    // the same mutex.
    try {
      hostkit::HostFrame output(0, 0, 8, session.order());
      if (KxErr err = session.Render(frame, input, &output))
        failure = ModuleFailure("render of frame " + std::to_string(frame), err, session);
      else
        image = output.ToRgba();
    } catch (const std::bad_alloc&) {
      failure = "out of memory while rendering frame " + std::to_string(frame);
    } catch (const std::exception& e) {
      failure = "rendering frame " + std::to_string(frame) + " failed: " + e.what();
    }
    {
      std::lock_guard<std::mutex> lock(mutex_);
      // A render can report success although a check-out got no frame; its result is then
      // discarded as a failure.
      if (failure.empty() && !sourceFailure_.empty()) failure = sourceFailure_;
      if (!failure.empty()) {
        if (error_.empty()) error_ = failure;
      } else {
        rendered_.emplace(frame, std::move(image));
      }
    }
    outputReady_.notify_all();
    if (!failure.empty()) workReady_.notify_all();  // the other workers stop too
  }
}

hostkit::SharedFramePtr PushRenderer::ServeFrame(int32_t frame) {
  std::lock_guard<std::mutex> lock(mutex_);
  const int64_t at = int64_t(frame) - windowStart_;
  if (at >= 0 && at < int64_t(window_.size())) return window_[size_t(at)];
  // Frames before 0 or past a known end are ordinary misses and return null; another miss is
  // recorded for Work to raise after the render.
  if (frame >= 0 && !(ended_ && frame >= pushed_) && sourceFailure_.empty())
    sourceFailure_ = "internal: the module asked for frame " + std::to_string(frame) +
                     ", outside the frames kept for smoothing";
  return nullptr;
}

void PushRenderer::Push(const hostkit::RgbaImage& frame) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!error_.empty()) throw std::runtime_error(error_);
    if (stopping_ || ended_) throw std::logic_error("the clip has ended: no frame can follow");
    if (pushed_ >= maxFrames_)
      throw std::length_error("the host's clock holds " + std::to_string(maxFrames_) +
                              " frames at this frame rate; frame " + std::to_string(pushed_) +
                              " is one too many");
  }
  // Converted outside the lock, once, into the order check-outs serve.
  auto shared = std::make_shared<const hostkit::SharedFrame>(
      hostkit::HostFrame::FromRgba(frame, hostkit::PixelOrder::kArgb));
  {
    std::lock_guard<std::mutex> lock(mutex_);
    window_.push_back(std::move(shared));
    ++pushed_;
  }
  // Before the end, one push makes at most one more frame renderable, so one worker is enough.
  workReady_.notify_one();
}

void PushRenderer::End() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    ended_ = true;
  }
  // The end can release several held frames at once, and idle workers must wake to leave.
  workReady_.notify_all();
}

bool PushRenderer::Full() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return pushed_ - popped_ >= limit_;
}

std::optional<hostkit::RgbaImage> PushRenderer::Pop(bool wait) {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    if (!error_.empty()) throw std::runtime_error(error_);
    if (stopping_) throw std::logic_error("the stream is closed");
    auto it = rendered_.find(popped_);
    if (it != rendered_.end()) {
      hostkit::RgbaImage frame = std::move(it->second);
      rendered_.erase(it);
      ++popped_;
      return frame;
    }
    if (ended_ && popped_ >= pushed_) return std::nullopt;
    if (!wait) return std::nullopt;
    // Edge case: waiting for a frame whose window has not arrived would
    // never end; the caller waits only when full or after the end.
    if (!ended_ && int64_t(pushed_) - popped_ <= lookahead_)
      throw std::logic_error("the next frame needs the frames after it: push them first");
    outputReady_.wait(lock);
  }
}

std::string PushRenderer::FinishSessions() {
  std::string failure;
  for (Worker& w : workers_)
    if (KxErr err = w.session->Finish())
      if (failure.empty()) failure = ModuleFailure("setdown", err, *w.session);
  return failure;
}

void PushRenderer::Finish() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!ended_ || popped_ < pushed_)
      throw std::logic_error("the stream finishes after its last frame was popped");
  }
  StopWorkers();
  const std::string failure = FinishSessions();
  if (!failure.empty()) throw RunError(failure);
}

void PushRenderer::Close() {
  StopWorkers();
}

void PushRenderer::Flush() {
  StopWorkers();
  const std::string failure = FinishSessions();
  // Cleared only after FinishSessions, which needs the sessions for setdown and its message.
  workers_.clear();
  {
    std::lock_guard<std::mutex> lock(mutex_);
    window_.clear();
    rendered_.clear();
    windowStart_ = pushed_ = next_ = popped_ = 0;
    ended_ = stopping_ = false;
    error_.clear();
    sourceFailure_.clear();
  }
  try {
    if (!failure.empty()) throw RunError(failure);
    StartWorkers();
  } catch (const std::exception& e) {
    // No session renders any more: every later call says why.
    std::lock_guard<std::mutex> lock(mutex_);
    error_ = e.what();
    throw;
  }
}

void PushRenderer::StopWorkers() {
  {
    // Set under the lock so that a worker between its check and its sleep cannot miss the wake-up.
    // Callers must not hold the mutex, as the joined workers need it to finish.
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  workReady_.notify_all();
  outputReady_.notify_all();
  for (Worker& w : workers_)
    if (w.thread.joinable()) w.thread.join();
}

}  // namespace autocolor::engine
