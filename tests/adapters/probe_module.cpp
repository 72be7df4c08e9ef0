// Stand-in modules that show what the frei0r filter does as a host, built
// three times with PROBE_MODE:
//
//   0  window probe: renders the input of the farthest frame that temporal
//      smoothing would reach behind the current one, checked out through
//      the host, and fails when the host's clip does not end at the current
//      frame or the host serves a frame after it;
//   1  fails global setup;
//   2  fails the render of every odd frame and inverts the colour of the
//      others;
//   3  renders white where it runs in the default floating-point
//      environment (rounding to nearest, subnormals kept), black elsewhere.
//
// The window probe declares one slider, the smoothing seconds, and sizes
// the window as the module does: N = trunc(scale x seconds / step + 0.5)
// frames, half = (N + 1) / 2 of them behind the current frame.
#include <cfenv>
#include <cfloat>
#include <cstdio>
#include <cstring>

#include "host/plugin_properties.h"
#include "kx_sdk.h"

#ifndef PROBE_MODE
#error "PROBE_MODE selects the probe"
#endif

__attribute__((section(KX_PROPERTY_SECTION), used)) const KxPropertyList kEmbeddedPropertyList =
    autocolor::kPluginProperties;

namespace {

constexpr int kMode = PROBE_MODE;

KxErr Fail(OutData* out, const char* message) {
  std::snprintf(out->returnMessage, sizeof out->returnMessage, "%s", message);
  out->flags = kKxOutFlagShowMessage;
  return kKxErrInternal;
}

// Copies the pixels of `from` into `to` (same size, 8-bit), inverting the
// colour samples when asked; alpha is the first sample of a pixel.
void CopyFrame(const World& from, World* to, bool invert) {
  for (int32_t y = 0; y < to->height; ++y) {
    const auto* src = static_cast<const uint8_t*>(from.data) + ptrdiff_t(y) * from.rowBytes;
    auto* dst = static_cast<uint8_t*>(to->data) + ptrdiff_t(y) * to->rowBytes;
    for (int32_t i = 0; i < to->width * 4; ++i)
      dst[i] = invert && i % 4 != 0 ? uint8_t(255 - src[i]) : src[i];
  }
}

bool DefaultFloatingPoint() {
  volatile double smallest = DBL_MIN;  // halved, a subnormal unless flushed to zero
  return std::fegetround() == FE_TONEAREST && smallest / 2.0 > 0.0;
}

void FillFrame(World* to, uint8_t value) {
  for (int32_t y = 0; y < to->height; ++y)
    std::memset(static_cast<uint8_t*>(to->data) + ptrdiff_t(y) * to->rowBytes, value,
                size_t(to->width) * 4);
}

KxErr DeclareSmoothingSlider(InData* in, OutData* out) {
  ParamDef def = {};
  def.id = 1;
  def.type = kKxParamFloatSlider;
  std::snprintf(def.name, sizeof def.name, "%s", "Temporal Smoothing (seconds)");
  def.u.slider.validMax = def.u.slider.sliderMax = 10.0f;
  if (KxErr err = in->params->addParam(in->effectRef, -1, &def)) return err;
  out->numParams = 2;
  return kKxErrNone;
}

// Renders the input at frame `frame` of the host's clip into `output`.
KxErr RenderFrameAt(InData* in, OutData* out, int32_t frame, World* output) {
  ParamDef layer = {};
  if (KxErr err = in->params->checkoutParam(in->effectRef, 0, frame * in->timeStep, in->timeStep,
                                            in->timeScale, &layer))
    return err;
  const bool present = layer.u.layer.world.data != nullptr;
  if (present) CopyFrame(layer.u.layer.world, output, false);
  in->params->checkinParam(in->effectRef, &layer);
  return present ? kKxErrNone : Fail(out, "a frame inside the window is missing");
}

KxErr RenderWindowProbe(InData* in, OutData* out, ParamDef* params[], World* output) {
  const int32_t frame = in->currentTime / in->timeStep;
  if (in->totalTime != (frame + 1) * in->timeStep)
    return Fail(out, "the clip does not end at the current frame");

  ParamDef later = {};
  if (KxErr err = in->params->checkoutParam(in->effectRef, 0, in->currentTime + in->timeStep,
                                            in->timeStep, in->timeScale, &later))
    return err;
  const bool served = later.u.layer.world.data != nullptr;
  in->params->checkinParam(in->effectRef, &later);
  if (served) return Fail(out, "a frame after the current one was served");

  const double seconds = params[1]->u.slider.value;
  const int32_t length = int32_t(double(in->timeScale) * seconds / double(in->timeStep) + 0.5);
  const int32_t half = (length + 1) / 2;
  return RenderFrameAt(in, out, frame < half ? 0 : frame - half, output);
}

}  // namespace

extern "C" __attribute__((visibility("default"))) KxErr EffectMain(int32_t command, InData* in,
                                                                   OutData* out, ParamDef* params[],
                                                                   World* output, void*) {
  switch (kMode) {
    case 0:
      if (command == kKxCmdParamsSetup) return DeclareSmoothingSlider(in, out);
      if (command == kKxCmdRender) return RenderWindowProbe(in, out, params, output);
      break;
    case 1:
      if (command == kKxCmdGlobalSetup) return Fail(out, "no setup today");
      break;
    case 2:
      if (command != kKxCmdRender) break;
      if ((in->currentTime / in->timeStep) % 2 != 0) return Fail(out, "odd frames fail");
      CopyFrame(params[0]->u.layer.world, output, true);
      break;
    case 3:
      if (command == kKxCmdRender) FillFrame(output, DefaultFloatingPoint() ? 255 : 0);
      break;
  }
  return kKxErrNone;
}
