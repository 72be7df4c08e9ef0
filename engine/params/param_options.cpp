/*
 * Builds the list of options a user can set from the parameters the module declares, and looks
 * them up by option name or by module name. Each slider or checkbox becomes one ParamOption, with
 * wording from a fixed table where the name is known and derived from the name otherwise.
 */
#include "engine/params/param_options.h"

#include <cctype>

#include "engine/errors.h"

namespace autocolor::engine {
namespace {

// The tool's own words for a parameter it knows by the module's name.
struct ToolWords {
  const char* name;    // the module's name of the parameter
  const char* option;  // command-line name, without the leading dashes
  const char* help;    // one line for --help
};

// Matched by exact name. A parameter missing here still gets an option, with a derived name and a
// generic help line.
const ToolWords kToolWords[] = {
    {kSmoothingName, "smoothing",
     "seconds of neighbouring frames the correction is averaged over (0: none)"},
    {kSceneDetectName, "scene-detect", "stop smoothing at scene cuts"},
    {kBlackClipName, "black-clip", "percent of each channel's darkest pixels that may be clipped"},
    {kWhiteClipName, "white-clip",
     "percent of each channel's brightest pixels that may be clipped"},
    {kSnapNeutralName, "snap-neutral", "also map the most neutral midtone onto middle grey"},
    {"Blend With Original", "blend", "percent of the original mixed back into the result"},
};

const ToolWords* WordsFor(const std::string& name) {
  for (const ToolWords& w : kToolWords)
    if (name == w.name) return &w;
  return nullptr;
}

// "Temporal Smoothing (seconds)" as "temporal-smoothing-seconds".
std::string OptionNameOf(const std::string& name) {
  std::string option;
  bool gap = false;
  // unsigned char matters: isalnum and tolower are undefined for negative values, which a plain
  // char may hold for non-ASCII bytes.
  for (unsigned char c : name) {
    if (!std::isalnum(c)) {
      // A run of other characters becomes one dash, written only when a letter or digit follows.
      // So " (" gives a single dash, the closing ")" gives none, and a name cannot start with one.
      gap = !option.empty();
      continue;
    }
    if (gap) option += '-';
    gap = false;
    option += char(std::tolower(c));
  }
  return option;
}

ParamOption OptionOf(const hostkit::ParamDefinition& def) {
  ParamOption o;
  const ToolWords* words = WordsFor(def.name);
  o.option = words ? words->option : OptionNameOf(def.name);
  o.name = def.name;
  o.index = def.index;
  o.kind = def.IsSlider() ? ParamKind::kSlider : ParamKind::kCheckbox;
  // A checkbox gets the range 0 to 1 whatever its definition says.
  o.minimum = def.IsSlider() ? def.minimum : 0.0;
  o.maximum = def.IsSlider() ? def.maximum : 1.0;
  o.defaultValue = def.defaultValue;
  o.percent = def.IsPercent();
  o.help = words ? words->help : "a parameter of the module";
  return o;
}

}  // namespace

ParamTable::ParamTable(const std::vector<hostkit::ParamDefinition>& definitions) {
  // Only sliders and checkboxes hold values a user sets.
  for (const hostkit::ParamDefinition& def : definitions)
    if (def.IsSlider() || def.IsCheckbox()) options_.push_back(OptionOf(def));
}

// Takes the name without leading dashes. If two parameters share an option name, the one declared
// first wins. The pointer refers into options_, so it must not outlive the table.
const ParamOption* ParamTable::FindOption(const std::string& option) const {
  for (const ParamOption& o : options_)
    if (o.option == option) return &o;
  return nullptr;
}

const ParamOption* ParamTable::Find(const std::string& name) const {
  for (const ParamOption& o : options_)
    if (o.name == name) return &o;
  return nullptr;
}

// For parameters the caller cannot do without; Find returns null instead, which suits optional
// ones.
const ParamOption& ParamTable::Require(const std::string& name) const {
  if (const ParamOption* o = Find(name)) return *o;
  throw RunError("the module declares no parameter \"" + name + "\"");
}

}  // namespace autocolor::engine
