#include "hostkit/param_definitions.h"

#include <cstring>

#include "hostkit/host.h"

namespace hostkit {
namespace {

// The name field is 32 characters; a module may fill it without a
// terminator.
std::string NameOf(const ParamDef& def) {
  const void* end = std::memchr(def.name, '\0', sizeof def.name);
  return std::string(def.name,
                     end ? size_t(static_cast<const char*>(end) - def.name) : sizeof def.name);
}

std::string CommandFailure(const char* what, KxErr err, const Host& host) {
  std::string text = std::string(what) + " failed with result " + std::to_string(err);
  const std::vector<std::string>& shown = host.shownMessages();
  if (!shown.empty() && !shown.back().empty()) text += ": " + shown.back();
  return text;
}

}  // namespace

ParamDefinition DefinitionOf(int32_t index, const ParamDef& def) {
  ParamDefinition d;
  d.index = index;
  d.name = NameOf(def);
  d.type = def.type;
  d.flags = def.flags;
  if (def.type == kKxParamFloatSlider) {
    const KxFloatSliderDef& s = def.u.slider;
    d.defaultValue = s.value;
    d.minimum = s.validMin;
    d.maximum = s.validMax;
    d.sliderMinimum = s.sliderMin;
    d.sliderMaximum = s.sliderMax;
    d.precision = s.precision;
    d.displayFlags = s.displayFlags;
  } else if (def.type == kKxParamCheckbox) {
    d.defaultValue = def.u.checkbox.value != 0 ? 1.0 : 0.0;
  }
  return d;
}

std::vector<ParamDefinition> DefinitionsOf(const Host& host) {
  std::vector<ParamDefinition> definitions;
  const std::vector<ParamDef>& defs = host.paramDefs();
  for (size_t i = 0; i < defs.size(); ++i) definitions.push_back(DefinitionOf(int32_t(i), defs[i]));
  return definitions;
}

bool ReadParamDefinitions(const Module& module, std::vector<ParamDefinition>* definitions,
                          std::string* error) {
  Host host(module);
  if (KxErr err = host.GlobalSetup()) {
    if (error) *error = CommandFailure("global setup", err, host);
    return false;
  }
  const KxErr setup = host.Call(kKxCmdParamsSetup);
  // The failure's text before setdown, which may show a message of its own.
  const std::string failure = setup ? CommandFailure("parameter setup", setup, host) : "";
  const KxErr setdown = host.GlobalSetdown();
  if (setup || setdown) {
    if (error) *error = setup ? failure : CommandFailure("global setdown", setdown, host);
    return false;
  }
  *definitions = DefinitionsOf(host);
  return true;
}

}  // namespace hostkit
