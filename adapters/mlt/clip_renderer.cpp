/*
 * Renders single frames of a clip through started module sessions and tells how many neighbouring
 * frames a render may reach. Render picks the route: a frame whose smoothing value is above zero
 * goes to one long-lived session behind a mutex, while other frames borrow a session from a pool
 * and give it back. Both kinds start in OpenSession from the same clip, timelines and frame
 * source.
 */
#include "clip_renderer.h"

#include <algorithm>
#include <cmath>

#include "parallel_render.h"

namespace autocolor::mlt {
namespace {

// Beyond any window the module's range of smoothing values gives.
constexpr double kMaxWindowFrames = 1e7;

cli::ParamTimeline SmoothingTimeline(const cli::ParamTable& table,
                                     const cli::ParamTimelines& params) {
  const cli::ParamOption* option = table.Find(cli::kSmoothingName);
  // Without a smoothing option the timeline is a constant zero, which keeps Reach at 0 and sends
  // every frame to the pool.
  if (!option) return cli::ParamTimeline{{{0, 0.0}}, false, cli::ParamKind::kSlider};
  return cli::TimelineOf(*option, params);
}

int32_t SmoothingIndex(const cli::ParamTable& table) {
  const cli::ParamOption* option = table.Find(cli::kSmoothingName);
  return option ? option->index : -1;
}

int32_t ReachFor(double seconds, hostkit::TimeBase time) {
  return seconds > 0.0 ? SmoothingHalf(seconds, time) + 1 : 0;
}

}  // namespace

// Adding 0.5 makes the later cast round to the nearest whole frame, and adding 1 before halving
// rounds the half up. At scale 25 and step 1, 1 second gives 25.5, cut to 25, and (25 + 1) / 2 =
// 13.
int32_t SmoothingHalf(double seconds, hostkit::TimeBase time) {
  if (time.step <= 0) return 0;
  const double length = double(time.scale) * seconds / double(time.step) + 0.5;
  if (!(length >= 1.0)) return 0;  // NaN too
  // The cap comes before the cast, so even an infinite length converts, and the result is at most
  // 5,000,000.
  return int32_t((int64_t(std::min(length, kMaxWindowFrames)) + 1) / 2);
}

// The order of the members in the class matters: smoothing_ reads the member params_, as the
// argument has been moved from by then, and maximumReach_ needs smoothing_ and clip_.
ClipRenderer::ClipRenderer(std::shared_ptr<const hostkit::Module> module,
                           const cli::ParamTable& table, ClipShape clip, cli::ParamTimelines params,
                           hostkit::SharedFrameSource frames)
    : module_(std::move(module)),
      clip_(clip),
      params_(std::move(params)),
      smoothingIndex_(SmoothingIndex(table)),
      smoothing_(SmoothingTimeline(table, params_)),
      frames_(std::move(frames)),
      maximumReach_(ReachFor(smoothing_.MaximumValue(), clip_.time)) {}

ClipRenderer::~ClipRenderer() = default;

int32_t ClipRenderer::Reach(int32_t frame) const {
  return ReachFor(smoothing_.ValueAt(frame), clip_.time);
}

ClipRenderer::Session ClipRenderer::OpenSession(bool smoothing, std::string* error) const {
  hostkit::SessionOptions options;
  options.kind = hostkit::HostKind::kCompositing;
  options.time = clip_.time;
  options.frameCount = clip_.frames;
  auto session = std::make_unique<hostkit::EffectSession>(*module_, options);
  session->SetSharedFrameSource(frames_);
  if (KxErr err = session->Start()) {
    *error = cli::ModuleFailure("setup", err, *session);
    return nullptr;
  }
  cli::SetTimelines(*session, params_);
  // Follows SetTimelines, which has just applied the smoothing timeline along with the others.
  if (!smoothing && smoothingIndex_ >= 0) session->SetParam(smoothingIndex_, 0.0);
  return session;
}

ClipRenderer::Session ClipRenderer::TakePooled(std::string* error) {
  {
    std::lock_guard<std::mutex> lock(poolMutex_);
    if (!pool_.empty()) {
      Session session = std::move(pool_.back());
      pool_.pop_back();
      return session;
    }
  }
  // The lock is released by now, so starting a session does not hold up threads that take or
  // return one.
  return OpenSession(false, error);
}

void ClipRenderer::ReturnPooled(Session session) {
  std::lock_guard<std::mutex> lock(poolMutex_);
  pool_.push_back(std::move(session));
}

bool ClipRenderer::RenderIn(hostkit::EffectSession& session, int32_t frame,
                            const hostkit::SharedFramePtr& input, hostkit::HostFrame* output,
                            std::string* error) const {
  if (KxErr err = session.Render(frame, input, output)) {
    *error = cli::ModuleFailure("render of frame " + std::to_string(frame), err, session);
    return false;
  }
  return true;
}

bool ClipRenderer::Render(int32_t frame, const hostkit::SharedFramePtr& input,
                          hostkit::HostFrame* output, bool smooth, std::string* error) {
  if (smooth && smoothing_.ValueAt(frame) > 0.0) {
    std::lock_guard<std::mutex> lock(smoothingMutex_);
    // A failed start leaves the pointer null, so the next smoothed frame tries again.
    if (!smoothingSession_) smoothingSession_ = OpenSession(true, error);
    return smoothingSession_ && RenderIn(*smoothingSession_, frame, input, output, error);
  }
  Session session = TakePooled(error);
  if (!session) return false;
  const bool rendered = RenderIn(*session, frame, input, output, error);
  // The session goes back even when the render failed; the pool grows to as many sessions as were
  // in use at once.
  ReturnPooled(std::move(session));
  return rendered;
}

}  // namespace autocolor::mlt
