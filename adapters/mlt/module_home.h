// The Auto Color module as the MLT service finds and shares it.
//
// One module per process, loaded when the first filter needs it and kept
// while any filter uses it.  Where it is, as every host looks for it
// (hostkit/module_search.h): the file AUTOCOLOR_MODULE names if it is set,
// else, from this MLT module's folder, autocolor/libautocolor.so (the build
// tree's build/mlt/modules/ links it to build/lib/libautocolor.so), then
// where `make install` puts it, and last the install prefix's module.
//
// MLT loads every file in its module folder as a module of its own, but
// not those of sub-folders, so the effect module is never in it.  Loading
// reads the module's parameter definitions (engine::ParamTable), which name
// the filter's properties and give their ranges and defaults.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "engine/params/param_options.h"
#include "hostkit/module.h"

namespace autocolor::mlt {

// A loaded module and its parameters.
struct EffectModule {
  std::shared_ptr<const hostkit::Module> module;  // the module itself
  engine::ParamTable table;                       // its sliders and checkboxes
};

// The module's paths relative to this MLT module's folder, in the order
// tried.
std::vector<std::string> ModuleBesideService();

// The folder this MLT module was loaded from, or "." when it cannot be told.
std::string ServiceDirectory();

// The process's module, loading it on first use; null with the reason in
// `error` when it cannot be loaded or declares no parameters (tried again
// on the next call).
std::shared_ptr<const EffectModule> AcquireEffectModule(std::string* error);

}  // namespace autocolor::mlt
