/*
 * Renders single frames of a clip for callers on several threads, choosing between two kinds of
 * session. A frame whose smoothing is above zero goes to one shared session, held under its own
 * mutex for the whole render. Other frames borrow a session from an idle pool and give it back
 * only after a successful render, so they run in parallel. Sessions start on first need, and one
 * that fails is never used again.
 */
#include "engine/render/random_access.h"

#include <algorithm>
#include <string>

#include "engine/errors.h"

namespace autocolor::engine {
namespace {

const ParamOption* SmoothingOption(const ParamTable& table) {
  return table.Find(kSmoothingName);
}

ParamTimeline SmoothingTimeline(const ParamTable& table, const ParamTimelines& params) {
  const ParamOption* option = SmoothingOption(table);
  if (!option) return {{{0, 0.0}}, false, ParamKind::kSlider};
  return TimelineOf(*option, params);
}

int32_t ReachFor(hostkit::TimeBase clock, double seconds) {
  return seconds > 0.0 ? SmoothingHalf(clock, seconds) + 1 : 0;
}

}  // namespace

// maximumReach_ is computed from smoothing_, so smoothing_ must stay declared before it. An
// idleSessions of 0 still keeps one session.
RandomAccessRenderer::RandomAccessRenderer(const hostkit::Module& module, const ParamTable& table,
                                           const ClipSettings& settings, int32_t frameCount,
                                           hostkit::SharedFrameSource source, size_t idleSessions)
    : module_(module),
      settings_(settings),
      frameCount_(frameCount),
      source_(std::move(source)),
      smoothingIndex_(SmoothingOption(table) ? SmoothingOption(table)->index : -1),
      smoothing_(SmoothingTimeline(table, settings.params)),
      maximumReach_(ReachFor(settings.time, smoothing_.MaximumValue())),
      idleLimit_(std::max<size_t>(idleSessions, 1)) {}

// Sessions are set down as they go (~EffectSession).
RandomAccessRenderer::~RandomAccessRenderer() = default;

int32_t RandomAccessRenderer::Reach(int32_t frame) const {
  return ReachFor(settings_.time, smoothing_.ValueAt(frame, settings_.time));
}

RandomAccessRenderer::Session RandomAccessRenderer::Start(bool smoothing) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    ++started_;
  }
  hostkit::SessionOptions options;
  options.kind = settings_.host;
  options.time = settings_.time;
  options.frameCount = frameCount_;
  Session session = StartSession(module_, options, settings_.params, source_);
  // The clip's own parameters may turn smoothing on, so it is overridden here; index -1 means the
  // table has no such parameter.
  if (!smoothing && smoothingIndex_ >= 0) session->SetParam(smoothingIndex_, 0.0);
  return session;
}

RandomAccessRenderer::Session RandomAccessRenderer::TakeUnsmoothed() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!idle_.empty()) {
      Session session = std::move(idle_.back());
      idle_.pop_back();
      return session;
    }
  }
  // Start locks mutex_ itself, so the lock above must be released first.
  return Start(false);
}

void RandomAccessRenderer::KeepUnsmoothed(Session session) {
  std::lock_guard<std::mutex> lock(mutex_);
  // With a limit of 4, six overlapping renders from an empty pool start six sessions; four are
  // kept and two destroyed.
  if (idle_.size() < idleLimit_) idle_.push_back(std::move(session));
}

void RandomAccessRenderer::Render(int32_t frame, const hostkit::SharedFramePtr& input,
                                  hostkit::HostFrame* output, bool smooth) {
  const auto failure = [frame](KxErr err, const hostkit::EffectSession& session) {
    return RunError(ModuleFailure("render of frame " + std::to_string(frame), err, session));
  };
  if (smooth && smoothing_.ValueAt(frame, settings_.time) > 0.0) {
    // Start takes mutex_ while this is held, so never take the two in the opposite order.
    std::lock_guard<std::mutex> lock(smoothedMutex_);
    if (!smoothed_) smoothed_ = Start(true);
    if (KxErr err = smoothed_->Render(frame, input, output)) {
      // The message reads the session, so it is built before the reset; the next smoothed frame
      // starts a new one.
      const RunError error = failure(err, *smoothed_);
      smoothed_.reset();
      throw error;
    }
    return;
  }
  Session session = TakeUnsmoothed();
  if (KxErr err = session->Render(frame, input, output)) throw failure(err, *session);
  KeepUnsmoothed(std::move(session));
}

size_t RandomAccessRenderer::sessionsStarted() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return started_;
}

}  // namespace autocolor::engine
