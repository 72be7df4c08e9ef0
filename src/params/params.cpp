// Parameter declaration and handling.
//
// The table below is the whole parameter list: everything the host shows,
// in the host's own units.  Clip sliders are percentages the render hands to
// the analysis in hundredths; the blend slider is a percentage the render
// turns into a factor of 1/65536.
#include "params/params.h"

#include <cmath>
#include <cstring>
#include <limits>

#include "cache/sequence_commands.h"
#include "host/host_access.h"
#include "host/string_table.h"
#include "kx_suites.h"

namespace autocolor {
namespace {

struct SliderSpec {
  float validMin, validMax;    // what the user may type
  float sliderMin, sliderMax;  // the slider's travel
  float defaultValue;          // a new instance's value
  int16_t precision;           // digits after the point
  int16_t displayFlags;        // KxSliderDisplayFlags
};

struct ParamSpec {
  ParamIndex index;   // position and id
  StringId name;      // localised name
  int32_t type;       // KxParamType
  uint32_t flags;     // KxParamFlags
  SliderSpec slider;  // for sliders only
};

constexpr uint32_t kWatchedSlider = kKxParamFlagSupervise | kKxParamFlagSlider;  // 96

constexpr ParamSpec kParams[] = {
    {kParamSmoothing,
     kStrTemporalSmoothing,
     kKxParamFloatSlider,
     kWatchedSlider,
     {0, 10, 0, 10, 0.0f, 2, kKxSliderDisplayPlain}},
    {kParamSceneDetect, kStrSceneDetect, kKxParamCheckbox, kKxParamFlagSupervise, {}},
    {kParamBlackClip,
     kStrBlackClip,
     kKxParamFloatSlider,
     kWatchedSlider,
     {0, 10, 0, 10, 0.1f, 2, kKxSliderDisplayPercent}},
    {kParamWhiteClip,
     kStrWhiteClip,
     kKxParamFloatSlider,
     kWatchedSlider,
     {0, 10, 0, 10, 0.1f, 2, kKxSliderDisplayPercent}},
    {kParamSnapNeutral, kStrSnapNeutralMidtones, kKxParamCheckbox, kKxParamFlagSupervise, {}},
    {kParamBlend,
     kStrBlendWithOriginal,
     kKxParamFloatSlider,
     kKxParamFlagSlider,
     {0, 100, 0, 100, 0.0f, 1, kKxSliderDisplayPercent}},
};

// Starting values as doubles: the clips start at the double 0.1, not the
// float default widened.
double StartValue(ParamIndex index) {
  return index == kParamBlackClip || index == kParamWhiteClip ? 0.1 : 0.0;
}

const ParamSpec& SpecOf(ParamIndex index) {
  return kParams[index - kParamSmoothing];
}

// Copies a host string into a fixed field, cut to fit with its terminator.
void CopyName(char (&field)[32], const char* text) {
  std::memset(field, 0, sizeof field);
  if (text) std::strncpy(field, text, sizeof field - 1);
}

ParamDef MakeDefinition(const InData* in, const ParamSpec& spec) {
  ParamDef def;
  std::memset(&def, 0, sizeof def);
  def.type = spec.type;
  def.id = spec.index;
  def.flags = spec.flags;
  CopyName(def.name, FetchString(in, spec.name));
  if (spec.type == kKxParamFloatSlider) {
    KxFloatSliderDef& s = def.u.slider;
    s.value = StartValue(spec.index);
    s.validMin = spec.slider.validMin;
    s.validMax = spec.slider.validMax;
    s.sliderMin = spec.slider.sliderMin;
    s.sliderMax = spec.slider.sliderMax;
    s.defaultValue = spec.slider.defaultValue;
    s.precision = spec.slider.precision;
    s.displayFlags = spec.slider.displayFlags;
  } else {
    def.u.checkbox.value = 0;
    def.u.checkbox.defaultValue = 0;
    def.u.checkbox.text = "";
  }
  return def;
}

// The frame of the nearest keyframe of parameter `index` before
// (kKxKeyBefore) or after (kKxKeyAfter) the current time, 0 when there is
// none.  A host without keyframe look-up answers 10001.
KxErr FindKeyFrame(const InData* in, int32_t index, int32_t direction, int32_t* frame) {
  *frame = 0;
  SuiteLease<KxParamUtilsSuite2> utils(in, KX_PARAM_UTILS_SUITE, KX_PARAM_UTILS_SUITE_VERSION);
  if (utils.status() != kKxErrNone) return utils.status();
  if (!utils) return kKxErrInternal;
  int32_t found = 0, keyIndex = 0, keyTime = 0;
  uint32_t keyScale = 0;
  const KxErr err = utils->findKeyframe(in->effectRef, index, in->currentTime, in->timeScale,
                                        direction, &found, &keyIndex, &keyTime, &keyScale);
  if (err == kKxErrUnsupported) return kKxErrKeyframeLookup;
  if (err == kKxErrNone && found) *frame = FrameIndexOf(in, keyTime);
  return err;
}

KxErr MarkKeyIntervalStale(InData* in, int32_t index) {
  int32_t fromFrame = 0, toFrame = 0;
  KxErr outcome = FindKeyFrame(in, index, kKxKeyBefore, &fromFrame);
  if (outcome != kKxErrNone && outcome != kKxErrKeyframeLookup) return outcome;
  KxErr after = FindKeyFrame(in, index, kKxKeyAfter, &toFrame);
  if (after != kKxErrNone && after != kKxErrKeyframeLookup) return after;
  if (SequenceCache* cache = CacheOf(in)) cache->MarkStale(fromFrame, toFrame);
  return kKxErrNone;
}

}  // namespace

int32_t FrameIndexOf(const InData* in, int32_t time) {
  const int32_t step = in->timeStep != 0 ? in->timeStep : 1;
  if (step == -1 && time == std::numeric_limits<int32_t>::min()) return time;  // no overflow
  return time / step;
}

KxErr ParamsSetup(InData* in, OutData* out) {
  if (!in || !out || !in->params || !in->params->addParam) return kKxErrInternal;
  for (const ParamSpec& spec : kParams) {
    const ParamDef def = MakeDefinition(in, spec);
    if (KxErr err = in->params->addParam(in->effectRef, -1, &def)) return err;
  }
  out->numParams = kParamCount;
  return kKxErrNone;
}

KxErr UserChangedParam(InData* in, OutData* out, const void* extra) {
  (void)out;
  if (!extra) return kKxErrNone;
  if (!in) return kKxErrInternal;
  const int32_t index = static_cast<const KxUserChangedParamExtra*>(extra)->paramIndex;
  if (index == kParamSmoothing || index == kParamSceneDetect || index == kParamBlend)
    return kKxErrNone;
  try {
    return MarkKeyIntervalStale(in, index);
  } catch (...) {
    return kKxErrInternal;
  }
}

KxErr UpdateParamsUi(InData* in, OutData* out, ParamDef* params[]) {
  (void)out;
  if (!in) return kKxErrInternal;
  SuiteLease<KxParamUtilsSuite2> utils(in, KX_PARAM_UTILS_SUITE, KX_PARAM_UTILS_SUITE_VERSION);
  if (utils.status() != kKxErrNone) return utils.status();
  if (!utils) return kKxErrNone;
  if (!params || !params[kParamSmoothing] || !params[kParamSceneDetect]) return kKxErrInternal;
  ParamDef& sceneDetect = *params[kParamSceneDetect];
  if (params[kParamSmoothing]->u.slider.value == 0.0)
    sceneDetect.uiFlags |= kKxParamUiDisabled;
  else
    sceneDetect.uiFlags &= ~uint32_t(kKxParamUiDisabled);
  return utils->updateParamUi(in->effectRef, kParamSceneDetect, &sceneDetect);
}

namespace {

double SliderValue(ParamDef* params[], ParamIndex index) {
  const double value = params[index]->u.slider.value;
  return std::isnan(value) ? StartValue(index) : value;
}

bool FitsInt32(double x) {
  return x > -2147483649.0 && x < 2147483648.0;
}

double ClampToValidRange(double value, ParamIndex index) {
  const SliderSpec& s = SpecOf(index).slider;
  return value < s.validMin ? s.validMin : value > s.validMax ? s.validMax : value;
}

}  // namespace

int32_t ClipInHundredths(ParamDef* params[], ParamIndex index) {
  const double value = SliderValue(params, index);
  double scaled = value * 100.0;
  if (!FitsInt32(scaled)) scaled = ClampToValidRange(value, index) * 100.0;
  return int32_t(scaled);
}

int32_t BlendFactor(ParamDef* params[]) {
  const double value = SliderValue(params, kParamBlend);
  double scaled = value * 65536.0 / 100.0;
  if (!FitsInt32(scaled)) scaled = ClampToValidRange(value, kParamBlend) * 65536.0 / 100.0;
  return int32_t(scaled);
}

double SmoothingSeconds(ParamDef* params[]) {
  return SliderValue(params, kParamSmoothing);
}

}  // namespace autocolor
