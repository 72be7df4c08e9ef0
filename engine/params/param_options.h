// The effect's parameters as the hosts offer them: options of the tool,
// arguments of the Python package, properties of the adapters.
//
// The tool learns the parameters from the module, as every host does
// (hostkit/param_definitions.h): what a parameter is called, whether it is a
// slider or a checkbox, its range and its default all come from the module's
// parameter setup each time the tool runs.  The tool adds only what is its
// own, keyed by the module's name of the parameter: the option's name
// (--black-clip for "Black Clip") and a sentence for --help.  A parameter
// the tool has no words for still gets an option, named after the module's
// name in lower case with dashes, so that a module's new parameter is never
// out of reach.  The input layer, which hosts fill themselves, is no option.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "hostkit/param_definitions.h"

namespace autocolor::engine {

// What kind of control a parameter is.
enum class ParamKind {
  kSlider,   // a number, linear between keys
  kCheckbox  // on or off, held from key to key
};

// One effect parameter as an option.
struct ParamOption {
  std::string option;   // command-line name, without the leading dashes
  std::string name;     // the module's name of the parameter
  int32_t index;        // position in the module's parameter list
  ParamKind kind;       // slider or checkbox
  double minimum;       // lowest value accepted
  double maximum;       // highest value accepted
  double defaultValue;  // the module's value when the option is not given
  bool percent;         // the module shows the value as a percentage
  std::string help;     // one line for --help
};

// The module's names of the parameters the tool itself reads.
inline constexpr char kSmoothingName[] = "Temporal Smoothing (seconds)";
inline constexpr char kSceneDetectName[] = "Scene Detect";
inline constexpr char kBlackClipName[] = "Black Clip";
inline constexpr char kWhiteClipName[] = "White Clip";
inline constexpr char kSnapNeutralName[] = "Snap Neutral Midtones";
inline constexpr char kBlendName[] = "Blend With Original";

// The options of every slider and checkbox a module declares, in the
// module's order.
class ParamTable {
 public:
  ParamTable() = default;  // a module without parameters
  explicit ParamTable(const std::vector<hostkit::ParamDefinition>& definitions);

  const std::vector<ParamOption>& options() const { return options_; }
  // The option named `option` (without dashes), or null.
  const ParamOption* FindOption(const std::string& option) const;
  // The option of the module's parameter `name`, or null.
  const ParamOption* Find(const std::string& name) const;
  // The same, throwing RunError when the module declares no such parameter.
  const ParamOption& Require(const std::string& name) const;

 private:
  std::vector<ParamOption> options_;  // in the module's order
};

}  // namespace autocolor::engine
