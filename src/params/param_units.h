// The units of the effect's sliders and their conversion to the integers
// the analysis and the blend take.  Shared by the parameter code, which
// converts the current frame's values, and by temporal smoothing, which
// converts a neighbouring frame's own clip values: both must convert alike.
//
// A NaN from the host counts as the slider's starting value, and a value
// whose conversion would not fit an int32 (infinities included) is clamped
// to the valid range first; every other value converts as it is, finite
// values outside the range included.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace autocolor {

struct SliderUnits {
  double start;  // a new instance's value
  double min;    // lowest valid value
  double max;    // highest valid value
};

constexpr SliderUnits kSmoothingUnits = {0.0, 0.0, 10.0};  // seconds
constexpr SliderUnits kClipUnits = {0.1, 0.0, 10.0};       // percent
constexpr SliderUnits kBlendUnits = {0.0, 0.0, 100.0};     // percent

// Whether truncating x gives an int32.
inline bool FitsInt32(double x) {
  return x > -2147483649.0 && x < 2147483648.0;
}

// value * scale (then / divisor), truncated, made safe as described above.
inline int32_t ConvertSlider(double value, const SliderUnits& units, double scale,
                             double divisor = 1.0) {
  if (std::isnan(value)) value = units.start;
  double scaled = value * scale / divisor;
  if (!FitsInt32(scaled)) scaled = std::clamp(value, units.min, units.max) * scale / divisor;
  return static_cast<int32_t>(scaled);
}

// "Black Clip" or "White Clip" (percent) in hundredths of a percent.
inline int32_t ClipHundredths(double percent) {
  return ConvertSlider(percent, kClipUnits, 100.0);
}

// "Blend With Original" (percent) as a factor of 1/65536: value * 65536 / 100.
inline int32_t BlendFactorOf(double percent) {
  return ConvertSlider(percent, kBlendUnits, 65536.0, 100.0);
}

}  // namespace autocolor
