// The host's side of parameters: definitions the module adds, timelines of
// values, and the parameter array each command receives.
#include <algorithm>
#include <cmath>
#include <cstring>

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

double ValueOnTimeline(const std::vector<TimedKey>& keys, int32_t time, bool slider) {
  if (time <= keys.front().time) return keys.front().value;
  if (time >= keys.back().time) return keys.back().value;
  auto next = std::upper_bound(keys.begin(), keys.end(), time,
                               [](int32_t t, const TimedKey& k) { return t < k.time; });
  const TimedKey& b = *next;
  const TimedKey& a = *(next - 1);
  if (!slider) return a.value;
  // In doubles: the distance between two int32 times may not fit an int32.
  return a.value +
         (b.value - a.value) * (double(time) - double(a.time)) / (double(b.time) - double(a.time));
}

double Host::ParamValueAt(int32_t index, int32_t time) const {
  auto timeline = timelines_.find(index);
  if (timeline != timelines_.end()) {
    const bool slider =
        size_t(index) < paramDefs_.size() && paramDefs_[size_t(index)].type == kKxParamFloatSlider;
    return ValueOnTimeline(timeline->second, time, slider);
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

KxErr Host::LendFrameAt(int32_t time, World* world) {
  SharedFramePtr lent;
  if (time == in_.currentTime) {
    // The current frame is the input itself.  It is lent as it is in the
    // compositing host, whose order is already alpha, red, green, blue, and
    // in the editing host as the shared frame it was rendered from, or else
    // as a converted copy of element 0 (already at the render's resolution).
    if (kind_ == HostKind::kCompositing || !inputWorld_.data) return kKxErrNone;
    if (currentShared_) {
      lent = currentShared_;
      *world = lent->AtResolution(in_.downsampleX, in_.downsampleY);
    } else {
      HostFrame copy(0, 0, 8, PixelOrder::kArgb);
      CopyInOrder(inputWorld_, PixelOrder::kBgra, PixelOrder::kArgb, &copy);
      lent = std::make_shared<SharedFrame>(std::move(copy));
      *world = *lent->full().world();
    }
  } else {
    const int32_t step = in_.timeStep > 0 ? in_.timeStep : 1;
    const int32_t frame = time / step;
    if (countCheckouts_) ++frameCheckouts_[frame];
    RgbaImage image;
    if (sharedSource_)
      lent = sharedSource_(frame);
    else if (frameSource_ && frameSource_(frame, &image))
      lent = std::make_shared<SharedFrame>(HostFrame::FromRgba(image, PixelOrder::kArgb));
    if (!lent) {
      *world = World{};  // no frame there: a layer without pixels
      return kKxErrNone;
    }
    // Other frames come at the resolution the host renders at now.
    *world = lent->AtResolution(in_.downsampleX, in_.downsampleY);
  }
  lentFrames_.emplace(world->data, std::move(lent));
  return kKxErrNone;
}

void Host::ReturnFrame(const void* data) {
  auto it = lentFrames_.find(data);
  if (it != lentFrames_.end()) lentFrames_.erase(it);
}

KxErr Host::RenderShared(int32_t time, const SharedFramePtr& input, World* output) {
  World element0 = input->AtResolution(in_.downsampleX, in_.downsampleY);
  if (kind_ != HostKind::kCompositing) {
    CopyInOrder(element0, PixelOrder::kArgb, PixelOrder::kBgra, &editingInput_);
    element0 = *editingInput_.world();
  }
  currentShared_ = input;
  const KxErr result = Render(time, element0, output);
  currentShared_.reset();
  return result;
}

}  // namespace hostkit
