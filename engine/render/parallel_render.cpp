#include "engine/render/parallel_render.h"

#include <algorithm>

#include "engine/errors.h"

namespace autocolor::engine {

ParallelRenderer::ParallelRenderer(const SessionSetup& setup, const RenderPlan& plan,
                                   FrameWindow& window, RenderedFrameSink sink,
                                   const std::atomic<bool>& stop, std::function<void()> onFailure,
                                   int allowed)
    : setup_(setup),
      plan_(plan),
      window_(window),
      sink_(std::move(sink)),
      stop_(stop),
      onFailure_(std::move(onFailure)),
      allowed_(allowed > 0 ? std::min(allowed, plan.sessions) : plan.sessions) {
  try {
    for (int slot = 0; slot < plan_.sessions; ++slot)
      threads_.emplace_back([this, slot] { RunSlot(slot); });
  } catch (...) {
    window_.Cancel();
    CloseGate();
    if (onFailure_) onFailure_();
    JoinThreads();
    throw;
  }
}

ParallelRenderer::~ParallelRenderer() {
  // Sessions still running wait for frames, for room in the sink or for
  // their turn: wake them all.
  window_.Cancel();
  CloseGate();
  if (onFailure_) onFailure_();
  JoinThreads();
}

void ParallelRenderer::Allow(int n) {
  std::lock_guard<std::mutex> lock(gateMutex_);
  allowed_ = std::max(allowed_, std::min(n, plan_.sessions));
  gate_.notify_all();
}

int ParallelRenderer::allowed() const {
  std::lock_guard<std::mutex> lock(gateMutex_);
  return allowed_;
}

bool ParallelRenderer::WaitForTurn(int slot) {
  std::unique_lock<std::mutex> lock(gateMutex_);
  gate_.wait(lock, [&] { return slot < allowed_ || gateClosed_; });
  return slot < allowed_;
}

void ParallelRenderer::CloseGate() {
  std::lock_guard<std::mutex> lock(gateMutex_);
  gateClosed_ = true;
  gate_.notify_all();
}

void ParallelRenderer::JoinThreads() {
  for (std::thread& t : threads_)
    if (t.joinable()) t.join();
}

void ParallelRenderer::Join() {
  CloseGate();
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

namespace {

// Whether `output` can take a render of `frame` in host order `order` with
// `spareBytes` past its end: a frame of the same shape that still holds its
// memory (a sink may have moved it away).
bool Fits(const hostkit::HostFrame& output, const World& frame, hostkit::PixelOrder order,
          size_t spareBytes) {
  const World& o = *output.world();
  const size_t bytes = size_t(frame.width) * 4 * size_t(hostkit::DepthOf(frame) / 8);
  return output.order() == order && o.width == frame.width && o.height == frame.height &&
         o.flags == (frame.flags & kKxWorldFlagDeep) && o.rowBytes == ptrdiff_t(bytes) &&
         output.spareBytes() == spareBytes &&
         output.storage().size() == bytes * size_t(frame.height) + spareBytes;
}

}  // namespace

void ParallelRenderer::RenderFrames(hostkit::EffectSession& session, const RenderUnit& unit,
                                    int slot, SourceTrouble* trouble, hostkit::HostFrame* output) {
  for (int32_t f = unit.first; f <= unit.last; ++f) {
    if (stop_.load()) throw Interrupted();
    // A unit's first render analyses its whole window afresh, behind it
    // too; from then on only `behind` frames can be asked for again.
    if (f > unit.first) window_.Advance(slot, f);
    const hostkit::SharedFramePtr input =
        Waited(setup_.clock, Wait::kSessionForFrame, [&] { return window_.Get(slot, f); });
    if (stop_.load()) throw Interrupted();
    if (!input)
      throw RunError(setup_.clipName + ": frame " + std::to_string(f) + " cannot be read");
    // At full resolution the output is the input's size (the session makes
    // it anew at another).
    const World& frame = *input->full().world();
    if (!Fits(*output, frame, session.order(), setup_.outputSpareBytes))
      *output = hostkit::HostFrame(frame.width, frame.height, hostkit::DepthOf(frame),
                                   session.order(), 0, false, setup_.outputSpareBytes);
    *trouble = SourceTrouble{};
    const KxErr err =
        Timed(setup_.clock, Stage::kRender, [&] { return session.Render(f, input, output); });
    if (stop_.load()) throw Interrupted();
    if (trouble->failure) std::rethrow_exception(trouble->failure);
    if (err) throw RunError(ModuleFailure("render of frame " + std::to_string(f), err, session));
    if (trouble->missed >= 0)
      throw RunError("internal: the module asked for frame " + std::to_string(trouble->missed) +
                     ", outside the frames kept for smoothing");
    sink_(f, *output, input);
  }
}

void ParallelRenderer::RunSlot(int slot) {
  try {
    // Declared before the session, whose frame source points at it.
    SourceTrouble trouble;
    std::unique_ptr<hostkit::EffectSession> session;
    hostkit::HostFrame output(0, 0, 8, hostkit::PixelOrder::kArgb);  // the renders' result
    if (!WaitForTurn(slot)) return;
    while (std::optional<RenderUnit> unit = window_.Claim(slot)) {
      if (!session) session = OpenSession(slot, &trouble);
      RenderFrames(*session, *unit, slot, &trouble, &output);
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
    CloseGate();
    if (first && onFailure_) onFailure_();
  }
}

}  // namespace autocolor::engine
