// The module's parameters as frei0r parameters.
//
// The filter offers what the module declares in its parameter setup
// (hostkit/param_definitions.h): every slider and every checkbox, in the
// module's order and under the module's names; the input layer is frei0r's
// input frame.  frei0r has two kinds that fit, doubles and booleans, and
// carries both as a double from 0 to 1 (a boolean is true from 0.5 up), so
// a frei0r double spans its slider's valid range, 0 at the lowest value and
// 1 at the highest, and a boolean becomes a checkbox value.  For the
// module's six parameters:
//
//   Temporal Smoothing (seconds)   value x 10 seconds   (0 to 10 s)
//   Scene Detect                   off below 0.5, else on
//   Black Clip, White Clip         value x 10 percent   (0 to 10 %)
//   Snap Neutral Midtones          off below 0.5, else on
//   Blend With Original            value x 100 percent  (0 to 100 %)
//
// What the filter adds is its own: a sentence for each parameter it knows
// by name, which hosts show as the parameter's help.
//
// Hosts read the values from text ("0.011"), and a user means the slider
// value the text stands for (0.11 %).  The product 0.011 x 10 misses that
// decimal by one unit in the last place, and the effect truncates a clip to
// whole hundredths of a percent, so the miss would turn 11 hundredths into
// 10.  The scaled value is therefore snapped to nine decimals, far finer than
// any slider's precision: the effect then receives exactly the double of the
// decimal meant, as if it had been typed into the effect itself.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "hostkit/param_definitions.h"

namespace autocolor::frei0r {

// frei0r's own kinds, as its header numbers them.
enum class Frei0rType { kBool = 0, kDouble = 1 };

struct FilterParam {
  std::string name;         // the module's name of the parameter, which hosts show
  int32_t effectIndex;      // its position in the module's parameter list
  Frei0rType type;          // how the host presents it
  std::string explanation;  // the host's help text, with the scale
  double minimum;           // effect value at frei0r value 0 (doubles)
  double maximum;           // effect value at frei0r value 1 (doubles)
  double frei0rDefault;     // frei0r value of the module's default
};

// The filter's parameters, frei0r index i at position i.
using FilterParams = std::vector<FilterParam>;

// The filter's parameters for what a module declares.
FilterParams FilterParamsOf(const std::vector<hostkit::ParamDefinition>& definitions);

// The frei0r index of "Temporal Smoothing (seconds)", which sizes the ring
// of earlier frames, or -1 when the module has none.
int SmoothingIndex(const FilterParams& params);

// A value a host sets, as the filter keeps it: clamped to 0..1.  Returns
// false for a NaN, which the filter ignores (the parameter keeps its value).
bool AcceptFrei0rValue(double value, double* kept);

// The effect's value of `param` for a kept value: the scaled slider value
// snapped to nine decimals, or 0/1 for a checkbox.
double ToEffectValue(const FilterParam& param, double frei0rValue);

}  // namespace autocolor::frei0r
