#include "param_map.h"

#include <cmath>
#include <sstream>

namespace autocolor::frei0r {
namespace {

constexpr char kSmoothingName[] = "Temporal Smoothing (seconds)";

// The filter's words for a parameter it knows by the module's name.
struct FilterWords {
  const char* name;      // the module's name of the parameter
  const char* sentence;  // what it does; a double's scale follows it
  const char* unit;      // unit of a slider the module does not show as a percentage
};

const FilterWords kFilterWords[] = {
    {kSmoothingName, "Seconds of earlier frames the correction is averaged over (0: off)", "s"},
    {"Scene Detect", "Stop smoothing at scene cuts", ""},
    {"Black Clip", "Share of each channel's darkest pixels that may be clipped", ""},
    {"White Clip", "Share of each channel's brightest pixels that may be clipped", ""},
    {"Snap Neutral Midtones", "Also map the most neutral midtone onto middle grey", ""},
    {"Blend With Original", "Share of the original mixed back into the result", ""},
};

// Nine decimals: exact for every double below a million (the module's
// sliders reach 100), whose count of billionths stays below 2^53; larger
// values are left as they are.
constexpr double kSnap = 1e9;
constexpr double kExactBelow = 1e6;

const FilterWords* WordsFor(const std::string& name) {
  for (const FilterWords& w : kFilterWords)
    if (name == w.name) return &w;
  return nullptr;
}

// "...: value x 10 %", the effect value a frei0r value stands for.
std::string Explanation(const hostkit::ParamDefinition& def) {
  const FilterWords* words = WordsFor(def.name);
  std::ostringstream s;
  s << (words ? words->sentence : def.name);
  if (!def.IsSlider()) return s.str();
  const char* unit = def.IsPercent() ? "%" : words ? words->unit : "";
  s << ": ";
  if (def.minimum != 0.0) s << def.minimum << " + ";
  s << "value x " << def.maximum - def.minimum << (*unit ? " " : "") << unit;
  return s.str();
}

FilterParam FilterParamOf(const hostkit::ParamDefinition& def) {
  FilterParam p;
  p.name = def.name;
  p.effectIndex = def.index;
  p.explanation = Explanation(def);
  if (def.IsSlider()) {
    p.type = Frei0rType::kDouble;
    p.minimum = def.minimum;
    p.maximum = def.maximum;
    const double span = def.maximum - def.minimum;
    p.frei0rDefault = span > 0.0 ? (def.defaultValue - def.minimum) / span : 0.0;
  } else {
    p.type = Frei0rType::kBool;
    p.minimum = 0.0;
    p.maximum = 1.0;
    p.frei0rDefault = def.defaultValue != 0.0 ? 1.0 : 0.0;
  }
  return p;
}

}  // namespace

FilterParams FilterParamsOf(const std::vector<hostkit::ParamDefinition>& definitions) {
  FilterParams params;
  // Only sliders and checkboxes hold values a user sets.
  for (const hostkit::ParamDefinition& def : definitions)
    if (def.IsSlider() || def.IsCheckbox()) params.push_back(FilterParamOf(def));
  return params;
}

int SmoothingIndex(const FilterParams& params) {
  for (size_t i = 0; i < params.size(); ++i)
    if (params[i].name == kSmoothingName && params[i].type == Frei0rType::kDouble) return int(i);
  return -1;
}

bool AcceptFrei0rValue(double value, double* kept) {
  if (std::isnan(value)) return false;
  *kept = value < 0.0 ? 0.0 : value > 1.0 ? 1.0 : value;
  return true;
}

double ToEffectValue(const FilterParam& param, double frei0rValue) {
  if (param.type == Frei0rType::kBool) return frei0rValue >= 0.5 ? 1.0 : 0.0;
  // Dividing the integer count of billionths gives the double nearest to
  // the decimal, the one a literal of that decimal would give.
  const double scaled = param.minimum + frei0rValue * (param.maximum - param.minimum);
  if (!(std::fabs(scaled) < kExactBelow)) return scaled;
  return std::round(scaled * kSnap) / kSnap;
}

}  // namespace autocolor::frei0r
