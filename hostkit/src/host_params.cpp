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
    // In doubles: the distance between two int32 times may not fit an int32.
    return a.value + (b.value - a.value) * (double(time) - double(a.time)) /
                         (double(b.time) - double(a.time));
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
namespace {

// Whether a resolution factor shrinks the frame: 0 < num < den.  Others
// (1/1, a zero term, or an enlargement, which hosts do not ask for) keep it.
bool Shrinks(KxRational f) {
  return f.num != 0 && f.den != 0 && f.num < f.den;
}

// Samples kept of `n` along one axis: n * num / den, rounded up.
int32_t ScaledLength(int32_t n, KxRational f) {
  if (!Shrinks(f) || n <= 0) return n;
  return int32_t((uint64_t(n) * f.num + f.den - 1) / f.den);
}

// The source sample that kept sample `i` shows: i * den / num, rounded down.
int32_t SourceIndex(int32_t i, KxRational f) {
  return Shrinks(f) ? int32_t(uint64_t(i) * f.den / f.num) : i;
}

// The pixels of a frame in the editing host's order, as an image.
RgbaImage RgbaOfEditingFrame(const World& frame) {
  const int bits = (frame.flags & kKxWorldFlagDeep) ? 16 : 8;
  HostFrame copy(frame.width, frame.height, bits, PixelOrder::kBgra);
  const size_t rowBytes = size_t(frame.width) * 4 * size_t(bits / 8);
  for (int32_t y = 0; y < frame.height; ++y)
    std::memcpy(static_cast<uint8_t*>(copy.world()->data) + size_t(y) * rowBytes,
                static_cast<const uint8_t*>(frame.data) + ptrdiff_t(y) * frame.rowBytes, rowBytes);
  return copy.ToRgba();
}

}  // namespace

RgbaImage ScaleToResolution(const RgbaImage& image, KxRational x, KxRational y) {
  RgbaImage scaled =
      RgbaImage::Make(ScaledLength(image.width, x), ScaledLength(image.height, y), image.bits);
  for (int32_t row = 0; row < scaled.height; ++row)
    for (int32_t col = 0; col < scaled.width; ++col)
      for (int c = 0; c < 4; ++c)
        scaled.Set(col, row, c, image.Get(SourceIndex(col, x), SourceIndex(row, y), c));
  return scaled;
}

KxErr Host::LendFrameAt(int32_t time, World* world) {
  RgbaImage image;
  if (time == in_.currentTime) {
    // The current frame is the input itself.  It is lent as it is in the
    // compositing host, whose order is already alpha, red, green, blue, and
    // as a converted copy in the editing host.
    if (kind_ == HostKind::kCompositing || !inputWorld_.data) return kKxErrNone;
    image = RgbaOfEditingFrame(inputWorld_);
  } else {
    const int32_t step = in_.timeStep > 0 ? in_.timeStep : 1;
    const int32_t frame = time / step;
    ++frameCheckouts_[frame];
    if (!frameSource_ || !frameSource_(frame, &image)) {
      *world = World{};  // no frame there: a layer without pixels
      return kKxErrNone;
    }
    // Other frames come at the resolution the host renders at now.
    image = ScaleToResolution(image, in_.downsampleX, in_.downsampleY);
  }
  auto lent = std::make_unique<HostFrame>(HostFrame::FromRgba(image, PixelOrder::kArgb));
  *world = *lent->world();
  lentFrames_[world->data] = std::move(lent);
  return kKxErrNone;
}

}  // namespace hostkit
