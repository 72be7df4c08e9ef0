#include "frame_stream.h"

#include <algorithm>
#include <new>
#include <stdexcept>

#include "smoothing/temporal_smoothing.h"

namespace autocolor::python {
namespace {

// Frames the caller may push beyond those the next render needs, so that
// converting them overlaps that render.
constexpr int32_t kPipelineFrames = 2;

// Frames each worker has between push and pop without smoothing: one being
// rendered and one waiting.
constexpr int32_t kFramesPerWorker = 2;

}  // namespace

FrameStream::FrameStream(const ClipSettings& settings, int workers)
    : time_(settings.time), maxFrames_(MaxClipFrames(settings.time)) {
  const double smoothing = cli::MaximumSmoothing(LoadedParams(), settings.params);
  const bool smoothed = smoothing > 0.0;
  hostkit::FrameSource source;
  if (smoothed)
    source = [this](int32_t frame, hostkit::RgbaImage* image) { return ServeFrame(frame, image); };
  const int count = smoothed ? 1 : std::max(1, workers);
  workers_.reserve(size_t(count));
  for (int i = 0; i < count; ++i)
    workers_.push_back(Worker{StartSession(settings, maxFrames_, source), {}});

  if (smoothed) {
    const int64_t length = SmoothingLength(workers_[0].session->host().in(), smoothing);
    const int32_t half = int32_t(std::min<int64_t>((length + 1) / 2, maxFrames_));
    lookahead_ = half;
    behind_ = cli::AnalysisParamsKeyed(LoadedParams(), settings.params) ? half + 1 : 1;
    limit_ = half + 1 + kPipelineFrames;
  } else {
    limit_ = count * kFramesPerWorker;
  }
  try {
    for (Worker& w : workers_) w.thread = std::thread([this, &w] { Work(*w.session); });
  } catch (...) {
    StopWorkers();
    throw;
  }
}

FrameStream::~FrameStream() {
  StopWorkers();
}

bool FrameStream::Renderable() const {
  return next_ < pushed_ && (ended_ || int64_t(pushed_) > int64_t(next_) + lookahead_);
}

void FrameStream::Work(hostkit::EffectSession& session) {
  for (;;) {
    std::shared_ptr<const hostkit::RgbaImage> input;
    int32_t frame = 0;
    int32_t total = -1;  // the clip's length, once known
    {
      std::unique_lock<std::mutex> lock(mutex_);
      workReady_.wait(lock, [&] {
        return stopping_ || !error_.empty() || Renderable() || (ended_ && next_ >= pushed_);
      });
      if (stopping_ || !error_.empty() || !Renderable()) return;
      frame = next_++;
      // Inputs that no render can ask for again.
      while (windowStart_ < frame - behind_) {
        window_.pop_front();
        ++windowStart_;
      }
      input = window_[size_t(frame - windowStart_)];
      if (ended_) total = pushed_;
    }
    if (total >= 0) session.host().in().totalTime = total * time_.step;
    std::string failure;
    hostkit::RgbaImage output;
    try {
      if (KxErr err = session.Render(frame, *input, &output))
        failure = ModuleFailure("render of frame " + std::to_string(frame), err, session);
    } catch (const std::bad_alloc&) {
      failure = "out of memory while rendering frame " + std::to_string(frame);
    } catch (const std::exception& e) {
      failure = "rendering frame " + std::to_string(frame) + " failed: " + e.what();
    }
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (failure.empty() && !sourceFailure_.empty()) failure = sourceFailure_;
      if (!failure.empty()) {
        if (error_.empty()) error_ = failure;
      } else {
        rendered_.emplace(frame, std::move(output));
      }
    }
    outputReady_.notify_all();
    if (!failure.empty()) workReady_.notify_all();  // the other workers stop too
  }
}

bool FrameStream::ServeFrame(int32_t frame, hostkit::RgbaImage* image) {
  std::shared_ptr<const hostkit::RgbaImage> input;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    const int64_t at = int64_t(frame) - windowStart_;
    if (at >= 0 && at < int64_t(window_.size()))
      input = window_[size_t(at)];
    else if (frame >= 0 && !(ended_ && frame >= pushed_) && sourceFailure_.empty())
      sourceFailure_ = "internal: the module asked for frame " + std::to_string(frame) +
                       ", outside the frames kept for smoothing";
  }
  if (!input) return false;
  try {
    *image = *input;
  } catch (const std::bad_alloc&) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (sourceFailure_.empty())
      sourceFailure_ = "out of memory while lending frame " + std::to_string(frame);
    return false;
  }
  return true;
}

void FrameStream::Push(HostFrameData frame) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!error_.empty()) throw std::runtime_error(error_);
    if (stopping_ || ended_) throw std::logic_error("the clip has ended: no frame can follow");
    if (pushed_ >= maxFrames_)
      throw std::length_error("the host's clock holds " + std::to_string(maxFrames_) +
                              " frames at this frame rate; frame " + std::to_string(pushed_) +
                              " is one too many");
    window_.push_back(std::make_shared<const hostkit::RgbaImage>(std::move(frame.image)));
    alpha_.push_back(std::move(frame.alpha));
    ++pushed_;
  }
  workReady_.notify_one();
}

void FrameStream::End() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    ended_ = true;
  }
  workReady_.notify_all();
}

bool FrameStream::Full() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return pushed_ - popped_ >= limit_;
}

std::optional<HostFrameData> FrameStream::Pop(bool wait) {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    if (!error_.empty()) throw std::runtime_error(error_);
    if (stopping_) throw std::logic_error("the stream is closed");
    auto it = rendered_.find(popped_);
    if (it != rendered_.end()) {
      HostFrameData frame{std::move(it->second), std::move(alpha_.front())};
      rendered_.erase(it);
      alpha_.pop_front();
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

void FrameStream::Finish() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!ended_ || popped_ < pushed_)
      throw std::logic_error("the stream finishes after its last frame was popped");
  }
  StopWorkers();
  for (Worker& w : workers_)
    if (KxErr err = w.session->Finish())
      throw std::runtime_error(ModuleFailure("setdown", err, *w.session));
}

void FrameStream::Close() {
  StopWorkers();
}

void FrameStream::StopWorkers() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  workReady_.notify_all();
  outputReady_.notify_all();
  for (Worker& w : workers_)
    if (w.thread.joinable()) w.thread.join();
}

}  // namespace autocolor::python
