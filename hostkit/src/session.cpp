/*
 * Drives one effect through a Host, from setup through rendering to setdown. The constructor
 * copies the session's clock into the host's InData, and Start must succeed before Finish has
 * anything to undo. Both Render overloads turn a frame number into host time, store it as the
 * current time, report changed supervised parameters, and only then ask the host to render.
 * Parameter values, keyframes and frame sources pass straight to the host, keyframes after
 * conversion to the same clock.
 */
#include "hostkit/session.h"

#include <map>

namespace hostkit {

struct EffectSession::State {
  SessionOptions options;                // what the session was made with
  bool started = false;                  // Start succeeded and Finish has not run
  std::map<int32_t, double> lastValues;  // supervised parameter -> value at the last render
};

EffectSession::EffectSession(const Module& module, const SessionOptions& options)
    : host_(std::make_unique<Host>(module, options.kind)), state_(std::make_unique<State>()) {
  state_->options = options;
  InData& in = host_->in();
  in.timeScale = options.time.scale;
  in.timeStep = in.localTimeStep = options.time.step;
  in.totalTime = options.frameCount * options.time.step;
}

EffectSession::~EffectSession() {
  if (state_->started) Finish();
}

// A failed global setup returns at once with nothing set down. A later failure runs both setdowns
// here, since `started` stays false and Finish would skip them.
KxErr EffectSession::Start() {
  if (KxErr err = host_->GlobalSetup()) return err;
  KxErr err = host_->Call(kKxCmdParamsSetup);
  if (err == kKxErrNone) err = host_->Call(kKxCmdSequenceSetup);
  if (err != kKxErrNone) {
    host_->Call(kKxCmdSequenceSetdown);
    host_->GlobalSetdown();
    return err;
  }
  state_->started = true;
  return kKxErrNone;
}

KxErr EffectSession::Finish() {
  if (!state_->started) return kKxErrNone;
  // Cleared before the calls, so a second Finish, or the destructor after it, does nothing. Both
  // setdowns run even if the first fails, and the sequence error is the one reported first.
  state_->started = false;
  const KxErr sequence = host_->Call(kKxCmdSequenceSetdown);
  const KxErr global = host_->GlobalSetdown();
  return sequence ? sequence : global;
}

void EffectSession::SetParam(int32_t index, double value) {
  host_->SetParamValue(index, value);
}

std::vector<TimedKey> KeysOnClock(const std::vector<Keyframe>& keys, TimeBase clock) {
  std::vector<TimedKey> timed;
  timed.reserve(keys.size());
  for (const Keyframe& k : keys) timed.push_back({TimeOfFrame(k.frame, clock), k.value});
  return timed;
}

void EffectSession::SetKeyframes(int32_t index, std::vector<Keyframe> keys) {
  host_->SetParamKeys(index, KeysOnClock(keys, state_->options.time));
}

void EffectSession::SetFrameSource(FrameSource source) {
  host_->SetFrameSource(std::move(source));
}

void EffectSession::SetSharedFrameSource(SharedFrameSource source) {
  host_->SetSharedFrameSource(std::move(source));
}

KxErr EffectSession::NotifyChangedParams(int32_t time) {
  // A host tells the effect when a watched parameter takes a new value, so
  // that analyses cached under the old value are redone.
  for (int32_t i = 1; i < host_->paramCount(); ++i) {
    if (!(host_->paramDefs()[size_t(i)].flags & kKxParamFlagSupervise)) continue;
    const double value = host_->ParamValueAt(i, time);
    auto last = state_->lastValues.find(i);
    // The first render only records a value. With 1.0 stored, 1.0 again is silent and 2.0 is
    // reported. Written as a negated equality, so a NaN counts as changed every time.
    const bool changed = last != state_->lastValues.end() && !(last->second == value);
    // Stored before the call, so a change whose notification fails is not reported again at the
    // next render.
    state_->lastValues[i] = value;
    if (!changed) continue;
    KxUserChangedParamExtra extra = {i};
    if (KxErr err = host_->Call(kKxCmdUserChangedParam, nullptr, &extra)) return err;
  }
  return kKxErrNone;
}

PixelOrder EffectSession::order() const {
  return host_->kind() == HostKind::kCompositing ? PixelOrder::kArgb : PixelOrder::kBgra;
}

KxErr EffectSession::Render(int32_t frame, const RgbaImage& input, RgbaImage* output) {
  const int32_t time = TimeOfFrame(frame, state_->options.time);
  host_->in().currentTime = time;
  if (KxErr err = NotifyChangedParams(time)) return err;
  HostFrame in = HostFrame::FromRgba(input, order());
  HostFrame out(input.width, input.height, input.bits, order());
  const KxErr err = host_->Render(time, *in.world(), out.world());
  // On an error the caller's image is left untouched; a null output discards the result.
  if (err == kKxErrNone && output) *output = out.ToRgba();
  return err;
}

KxErr EffectSession::Render(int32_t frame, const SharedFramePtr& input, HostFrame* output) {
  if (!input || !output) return kKxErrInternal;
  const int32_t time = TimeOfFrame(frame, state_->options.time);
  host_->in().currentTime = time;
  if (KxErr err = NotifyChangedParams(time)) return err;
  const World& in = input->AtResolution(host_->in().downsampleX, host_->in().downsampleY);
  const World* out = output->world();
  // The caller's frame is reused across renders and replaced only when its pixel order, size or
  // depth class differs from the input at the host's downsampling.
  if (output->order() != order() || out->width != in.width || out->height != in.height ||
      (out->flags & kKxWorldFlagDeep) != (in.flags & kKxWorldFlagDeep))
    *output = HostFrame(in.width, in.height, DepthOf(in), order());
  // Asks for the world again, because the assignment above may have replaced the one `out` points
  // to.
  return host_->RenderShared(time, input, output->world());
}

std::string EffectSession::LastMessage() const {
  const auto& shown = host_->shownMessages();
  return shown.empty() ? std::string() : shown.back();
}

}  // namespace hostkit
