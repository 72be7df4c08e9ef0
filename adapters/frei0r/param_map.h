// The effect's six parameters as frei0r parameters.
//
// frei0r has two kinds that fit them, doubles and booleans, and carries both
// as a double from 0 to 1 (a boolean is true from 0.5 up).  The effect's
// sliders have ranges of their own, so each frei0r double is scaled onto its
// slider and each boolean becomes a checkbox value:
//
//   Temporal Smoothing (seconds)   value x 10 seconds   (0 to 10 s)
//   Scene Detect                   off below 0.5, else on
//   Black Clip, White Clip         value x 10 percent   (0 to 10 %)
//   Snap Neutral Midtones          off below 0.5, else on
//   Blend With Original            value x 100 percent  (0 to 100 %)
//
// Hosts read the values from text ("0.011"), and a user means the slider
// value the text stands for (0.11 %).  The product 0.011 x 10 misses that
// decimal by one unit in the last place, and the effect truncates a clip to
// whole hundredths of a percent, so the miss would turn 11 hundredths into
// 10.  The scaled value is therefore snapped to nine decimals, far finer than
// any slider's precision: the effect then receives exactly the double of the
// decimal meant, as if it had been typed into the effect itself.
#pragma once

#include <array>

namespace autocolor::frei0r {

// frei0r's own kinds, as its header numbers them.
enum class Frei0rType { kBool = 0, kDouble = 1 };

struct FilterParam {
  const char* name;         // the effect's name of the parameter, which hosts show
  Frei0rType type;          // how the host presents it
  const char* explanation;  // the host's help text, with the scale
  double scale;             // effect value at frei0r value 1; 0 for a checkbox
  double frei0rDefault;     // frei0r value of the effect's default
};

constexpr int kFilterParamCount = 6;

// frei0r parameter i (0 to 5) is the effect's parameter i + 1.
const std::array<FilterParam, kFilterParamCount>& FilterParams();

// A value a host sets, as the filter keeps it: clamped to 0..1.  Returns
// false for a NaN, which the filter ignores (the parameter keeps its value).
bool AcceptFrei0rValue(double value, double* kept);

// The effect's value of frei0r parameter `index` (0 to 5) for a kept value:
// the scaled slider value snapped to nine decimals, or 0/1 for a checkbox.
double ToEffectValue(int index, double frei0rValue);

}  // namespace autocolor::frei0r
