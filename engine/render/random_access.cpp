#include "engine/render/random_access.h"

#include <algorithm>
#include <string>

#include "engine/errors.h"

namespace autocolor::engine {

RandomAccessRenderer::RandomAccessRenderer(const hostkit::Module& module, const ParamTable& table,
                                           const ClipSettings& settings, int32_t frameCount,
                                           hostkit::SharedFrameSource source, size_t idleSessions)
    : module_(module),
      settings_(settings),
      frameCount_(frameCount),
      source_(std::move(source)),
      smoothed_(MaximumSmoothing(table, settings.params) > 0.0),
      idleLimit_(std::max<size_t>(idleSessions, 1)) {}

// Idle sessions are set down as they go (~EffectSession).
RandomAccessRenderer::~RandomAccessRenderer() = default;

std::unique_ptr<hostkit::EffectSession> RandomAccessRenderer::Take(int32_t frame) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // The session whose run this frame continues; without smoothing any.
    auto it = std::find_if(idle_.begin(), idle_.end(),
                           [&](const Idle& idle) { return !smoothed_ || idle.last == frame - 1; });
    if (it != idle_.end()) {
      std::unique_ptr<hostkit::EffectSession> session = std::move(it->session);
      idle_.erase(it);
      return session;
    }
    ++started_;
  }
  hostkit::SessionOptions options;
  options.kind = settings_.host;
  options.time = settings_.time;
  options.frameCount = frameCount_;
  return StartSession(module_, options, settings_.params, source_);
}

void RandomAccessRenderer::Keep(int32_t frame, std::unique_ptr<hostkit::EffectSession> session) {
  std::unique_ptr<hostkit::EffectSession> dropped;  // set down outside the lock
  std::lock_guard<std::mutex> lock(mutex_);
  idle_.push_back({frame, std::move(session)});
  if (idle_.size() <= idleLimit_) return;
  dropped = std::move(idle_.front().session);
  idle_.erase(idle_.begin());
}

void RandomAccessRenderer::Render(int32_t frame, const hostkit::SharedFramePtr& input,
                                  hostkit::HostFrame* output) {
  std::unique_ptr<hostkit::EffectSession> session = Take(frame);
  if (KxErr err = session->Render(frame, input, output))
    throw RunError(ModuleFailure("render of frame " + std::to_string(frame), err, *session));
  Keep(frame, std::move(session));
}

size_t RandomAccessRenderer::sessionsStarted() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return started_;
}

}  // namespace autocolor::engine
