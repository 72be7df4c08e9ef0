// The host's side of parameters: definitions the module adds, timelines of
// values, and the parameter array each command receives.
#include <algorithm>
#include <cmath>

#include "host_internal.h"

namespace hostkit {

void Host::SetParamValue(int32_t index, double value) {
  timelines_.erase(index);
  constants_[index] = value;
}

void Host::SetParamKeys(int32_t index, std::vector<TimedKey> keys) {
  std::stable_sort(keys.begin(), keys.end(),
                   [](const TimedKey& a, const TimedKey& b) { return a.time < b.time; });
  constants_.erase(index);
  if (keys.empty())
    timelines_.erase(index);
  else
    timelines_[index] = std::move(keys);
}

double Host::ParamValueAt(int32_t index, int32_t time) const {
  auto timeline = timelines_.find(index);
  if (timeline != timelines_.end()) {
    const std::vector<TimedKey>& keys = timeline->second;
    if (time <= keys.front().time) return keys.front().value;
    if (time >= keys.back().time) return keys.back().value;
    auto next = std::upper_bound(keys.begin(), keys.end(), time,
                                 [](int32_t t, const TimedKey& k) { return t < k.time; });
    const TimedKey& b = *next;
    const TimedKey& a = *(next - 1);
    const bool slider =
        size_t(index) < paramDefs_.size() && paramDefs_[size_t(index)].type == kKxParamFloatSlider;
    if (!slider) return a.value;
    return a.value + (b.value - a.value) * double(time - a.time) / double(b.time - a.time);
  }
  auto constant = constants_.find(index);
  if (constant != constants_.end()) return constant->second;
  if (size_t(index) >= paramDefs_.size()) return 0.0;
  const ParamDef& def = paramDefs_[size_t(index)];
  return def.type == kKxParamFloatSlider ? def.u.slider.value : double(def.u.checkbox.value);
}

ParamDef Host::ParamAt(int32_t index, int32_t time) const {
  ParamDef def = paramDefs_[size_t(index)];
  if (def.type == kKxParamFloatSlider) def.u.slider.value = ParamValueAt(index, time);
  if (def.type == kKxParamCheckbox) def.u.checkbox.value = ParamValueAt(index, time) != 0.0;
  if (def.type == kKxParamLayer && index == 0) def.u.layer.world = inputWorld_;
  return def;
}

void Host::LoadParamsAt(int32_t time) {
  params_.resize(paramDefs_.size());
  paramPointers_.resize(paramDefs_.size());
  for (size_t i = 0; i < paramDefs_.size(); ++i) {
    params_[i] = ParamAt(int32_t(i), time);
    paramPointers_[i] = &params_[i];
  }
}

int32_t Host::ToHostTime(int32_t time, uint32_t scale) const {
  if (scale == 0 || scale == in_.timeScale) return time;
  return int32_t(int64_t(time) * int64_t(in_.timeScale) / int64_t(scale));
}

KxErr Host::Render(int32_t time, const World& input, World* output) {
  in_.currentTime = time;
  inputWorld_ = input;
  return Call(kKxCmdRender, output);
}

}  // namespace hostkit

namespace hostkit {

KxErr Host::LendFrameAt(int32_t time, World* world) {
  const int32_t step = in_.timeStep > 0 ? in_.timeStep : 1;
  const int32_t frame = time / step;
  ++frameCheckouts_[frame];
  RgbaImage image;
  if (!frameSource_ || !frameSource_(frame, &image)) {
    *world = World{};  // no frame there: a layer without pixels
    return kKxErrNone;
  }
  auto lent = std::make_unique<HostFrame>(HostFrame::FromRgba(image, PixelOrder::kArgb));
  *world = *lent->world();
  lentFrames_[world->data] = std::move(lent);
  return kKxErrNone;
}

}  // namespace hostkit
