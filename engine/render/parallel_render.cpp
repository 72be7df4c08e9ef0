#include "engine/render/parallel_render.h"

#include "engine/errors.h"

namespace autocolor::engine {

ParallelRenderer::ParallelRenderer(const SessionSetup& setup, const RenderPlan& plan,
                                   FrameWindow& window, RenderedFrameSink sink,
                                   const std::atomic<bool>& stop, std::function<void()> onFailure)
    : setup_(setup),
      plan_(plan),
      window_(window),
      sink_(std::move(sink)),
      stop_(stop),
      onFailure_(std::move(onFailure)) {
  try {
    for (int slot = 0; slot < plan_.sessions; ++slot)
      threads_.emplace_back([this, slot] { RunSlot(slot); });
  } catch (...) {
    window_.Cancel();
    if (onFailure_) onFailure_();
    JoinThreads();
    throw;
  }
}

ParallelRenderer::~ParallelRenderer() {
  // Sessions still running wait for frames or for room in the sink: wake
  // both.
  window_.Cancel();
  if (onFailure_) onFailure_();
  JoinThreads();
}

void ParallelRenderer::JoinThreads() {
  for (std::thread& t : threads_)
    if (t.joinable()) t.join();
}

void ParallelRenderer::Join() {
  JoinThreads();
  failure_.RethrowIfFailed();
}

std::unique_ptr<hostkit::EffectSession> ParallelRenderer::OpenSession(int slot,
                                                                      SourceTrouble* trouble) {
  auto session = std::make_unique<hostkit::EffectSession>(*setup_.module, setup_.options);
  if (setup_.configure) setup_.configure(*session);
  // Nothing may be thrown through the module: a failure to decode (or
  // Ctrl-C) while it asks for a frame is kept and raised once it returns.
  session->SetSharedFrameSource([this, slot, trouble](int32_t frame) -> hostkit::SharedFramePtr {
    try {
      hostkit::SharedFramePtr p = window_.Get(slot, frame);
      if (!p && frame >= 0 && frame < setup_.options.frameCount) trouble->missed = frame;
      return p;
    } catch (...) {
      if (!trouble->failure) trouble->failure = std::current_exception();
      return nullptr;
    }
  });
  if (KxErr err = session->Start()) throw RunError(ModuleFailure("setup", err, *session));
  return session;
}

void ParallelRenderer::CloseSession(hostkit::EffectSession& session) {
  if (KxErr err = session.Finish()) throw RunError(ModuleFailure("setdown", err, session));
#ifndef NDEBUG
  // What the module borrowed from the host must all be back.
  if (!session.host().ledger().Clean())
    throw RunError("the module left resources in the host: " + session.host().ledger().Report());
#endif
}

void ParallelRenderer::RenderFrames(hostkit::EffectSession& session, const RenderUnit& unit,
                                    int slot, SourceTrouble* trouble) {
  for (int32_t f = unit.first; f <= unit.last; ++f) {
    if (stop_.load()) throw Interrupted();
    // A unit's first render analyses its whole window afresh, behind it
    // too; from then on only `behind` frames can be asked for again.
    if (f > unit.first) window_.Advance(slot, f);
    const hostkit::SharedFramePtr input = window_.Get(slot, f);
    if (stop_.load()) throw Interrupted();
    if (!input)
      throw RunError(setup_.clipName + ": frame " + std::to_string(f) + " cannot be read");
    // At full resolution the output is the input's size (the session makes
    // it anew at another).
    const World& frame = *input->full().world();
    hostkit::HostFrame output(frame.width, frame.height, hostkit::DepthOf(frame), session.order(),
                              0, false, setup_.outputSpareBytes);
    *trouble = SourceTrouble{};
    const KxErr err = session.Render(f, input, &output);
    if (stop_.load()) throw Interrupted();
    if (trouble->failure) std::rethrow_exception(trouble->failure);
    if (err) throw RunError(ModuleFailure("render of frame " + std::to_string(f), err, session));
    if (trouble->missed >= 0)
      throw RunError("internal: the module asked for frame " + std::to_string(trouble->missed) +
                     ", outside the frames kept for smoothing");
    sink_(f, std::move(output), input);
  }
}

void ParallelRenderer::RunSlot(int slot) {
  try {
    // Declared before the session, whose frame source points at it.
    SourceTrouble trouble;
    std::unique_ptr<hostkit::EffectSession> session;
    while (std::optional<RenderUnit> unit = window_.Claim(slot)) {
      if (!session) session = OpenSession(slot, &trouble);
      RenderFrames(*session, *unit, slot, &trouble);
      window_.Release(slot);
      if (plan_.freshSessions) {
        CloseSession(*session);
        session.reset();
      }
    }
    if (session) CloseSession(*session);
  } catch (...) {
    const bool first = failure_.Keep(std::current_exception());
    window_.Cancel();
    if (first && onFailure_) onFailure_();
  }
}

}  // namespace autocolor::engine
