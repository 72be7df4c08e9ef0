// Parameter declaration and handling.
//
// The table below is the whole parameter list: everything the host shows,
// in the host's own units.  Clip sliders are percentages the render hands to
// the analysis in hundredths; the blend slider is a percentage the render
// turns into a factor of 1/65536.
#include "params/params.h"

#include "params/param_units.h"

#include <cmath>
#include <cstring>

#include "cache/sequence_commands.h"
#include "hostlink/host_time.h"
#include "hostlink/owners.h"
#include "hostlink/string_table.h"
#include "kx_suites.h"

namespace autocolor {
namespace {

struct SliderSpec {
  const SliderUnits* units;  // start value and valid range (the slider spans it)
  int16_t precision;         // digits after the point
  int16_t displayFlags;      // KxSliderDisplayFlags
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
     {&kSmoothingUnits, 2, kKxSliderDisplayPlain}},
    {kParamSceneDetect, kStrSceneDetect, kKxParamCheckbox, kKxParamFlagSupervise, {}},
    {kParamBlackClip,
     kStrBlackClip,
     kKxParamFloatSlider,
     kWatchedSlider,
     {&kClipUnits, 2, kKxSliderDisplayPercent}},
    {kParamWhiteClip,
     kStrWhiteClip,
     kKxParamFloatSlider,
     kWatchedSlider,
     {&kClipUnits, 2, kKxSliderDisplayPercent}},
    {kParamSnapNeutral, kStrSnapNeutralMidtones, kKxParamCheckbox, kKxParamFlagSupervise, {}},
    {kParamBlend,
     kStrBlendWithOriginal,
     kKxParamFloatSlider,
     kKxParamFlagSlider,
     {&kBlendUnits, 1, kKxSliderDisplayPercent}},
};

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
    const SliderUnits& units = *spec.slider.units;
    // The value is the double start (the clips start at the double 0.1);
    // bounds and default travel as floats.
    s.value = units.start;
    s.validMin = s.sliderMin = float(units.min);
    s.validMax = s.sliderMax = float(units.max);
    s.defaultValue = float(units.start);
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
  if (err == kKxErrNone && found) *frame = FrameIndexAt(*in, keyTime);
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

int32_t ClipInHundredths(ParamDef* params[], ParamIndex index) {
  return ClipHundredths(params[index]->u.slider.value);
}

int32_t BlendFactor(ParamDef* params[]) {
  return BlendFactorOf(params[kParamBlend]->u.slider.value);
}

double SmoothingSeconds(ParamDef* params[]) {
  const double value = params[kParamSmoothing]->u.slider.value;
  return std::isnan(value) ? kSmoothingUnits.start : value;
}

}  // namespace autocolor
