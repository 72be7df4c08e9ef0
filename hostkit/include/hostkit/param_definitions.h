// The parameters a module declares, as a host learns them.
//
// A host knows nothing of an effect's parameters until parameter setup: the
// module adds one definition after another (type, name, flags and, for a
// slider, its range, start value and display), and the host builds its
// controls from them.  The tools and adapters on hostkit do the same, so
// that the module's own declaration is the one table of names, ranges and
// defaults; a host adds only what is its own (option names, help texts, a
// scaling of its own values), keyed by the module's parameter name.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "hostkit/module.h"
#include "kx_sdk.h"

namespace hostkit {

class Host;

// One parameter as the module declared it.
struct ParamDefinition {
  int32_t index = 0;         // position in the parameter array (0: the input layer)
  std::string name;          // the module's name, as the host shows it
  int32_t type = 0;          // KxParamType
  uint32_t flags = 0;        // KxParamFlags (supervised, slider)
  double defaultValue = 0;   // the value a new instance starts with (checkbox: 0 or 1)
  double minimum = 0;        // slider: lowest valid value
  double maximum = 0;        // slider: highest valid value
  double sliderMinimum = 0;  // slider: left end of the control
  double sliderMaximum = 0;  // slider: right end of the control
  int16_t precision = 0;     // slider: digits after the point
  int16_t displayFlags = 0;  // slider: KxSliderDisplayFlags

  bool IsSlider() const { return type == kKxParamFloatSlider; }
  bool IsCheckbox() const { return type == kKxParamCheckbox; }
  // A frame rather than a value: the input at position 0, which hosts fill
  // themselves and users never set.
  bool IsLayer() const { return type == kKxParamLayer; }
  bool IsPercent() const { return IsSlider() && (displayFlags & kKxSliderDisplayPercent); }
};

// What `def` declares, found at position `index`.  A slider starts at its
// double value: its float default would turn the 0.1 a module declares into
// 0.10000000149.
ParamDefinition DefinitionOf(int32_t index, const ParamDef& def);

// Every definition `host` holds, in order, the input layer included.
std::vector<ParamDefinition> DefinitionsOf(const Host& host);

// Runs global setup, parameter setup and global setdown in a host of its
// own and returns what the module declared; false with the reason when a
// command fails.
bool ReadParamDefinitions(const Module& module, std::vector<ParamDefinition>* definitions,
                          std::string* error);

}  // namespace hostkit
