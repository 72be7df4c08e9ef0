#include "param_map.h"

#include <cmath>

namespace autocolor::frei0r {
namespace {

// The effect's defaults: no smoothing, no scene detection, 0.1 % clips, no
// snapping, no blend.
const std::array<FilterParam, kFilterParamCount> kParams = {{
    {"Temporal Smoothing (seconds)", Frei0rType::kDouble,
     "Seconds of earlier frames the correction is averaged over: value x 10 s (0: off)", 10.0, 0.0},
    {"Scene Detect", Frei0rType::kBool, "Stop smoothing at scene cuts", 0.0, 0.0},
    {"Black Clip", Frei0rType::kDouble,
     "Share of each channel's darkest pixels that may be clipped: value x 10 %", 10.0, 0.01},
    {"White Clip", Frei0rType::kDouble,
     "Share of each channel's brightest pixels that may be clipped: value x 10 %", 10.0, 0.01},
    {"Snap Neutral Midtones", Frei0rType::kBool,
     "Also map the most neutral midtone onto middle grey", 0.0, 0.0},
    {"Blend With Original", Frei0rType::kDouble,
     "Share of the original mixed back into the result: value x 100 %", 100.0, 0.0},
}};

// Nine decimals: exact for every double of a slider's range (at most 100),
// whose integer multiple of 1e-9 stays below 2^53.
constexpr double kSnap = 1e9;

}  // namespace

const std::array<FilterParam, kFilterParamCount>& FilterParams() {
  return kParams;
}

bool AcceptFrei0rValue(double value, double* kept) {
  if (std::isnan(value)) return false;
  *kept = value < 0.0 ? 0.0 : value > 1.0 ? 1.0 : value;
  return true;
}

double ToEffectValue(int index, double frei0rValue) {
  const FilterParam& p = kParams.at(size_t(index));
  if (p.type == Frei0rType::kBool) return frei0rValue >= 0.5 ? 1.0 : 0.0;
  // Dividing the integer count of billionths gives the double nearest to
  // the decimal, the one a literal of that decimal would give.
  return std::round(frei0rValue * p.scale * kSnap) / kSnap;
}

}  // namespace autocolor::frei0r
