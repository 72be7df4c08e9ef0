// The Auto Color module as the filter's instances share it.
//
// The module is loaded once per process, when the first instance needs it,
// and stays loaded while the process holds the plug-in (until f0r_deinit)
// or any instance still uses it.  Where it is, as every host looks for it
// (hostkit/module_search.h): the file AUTOCOLOR_MODULE names if it is set,
// else, from the adapter's own folder, libautocolor.so beside it (the two
// files copied side by side), in the folder above (the build tree keeps the
// module in lib/ and the adapter in lib/frei0r-1/), then where `make
// install` puts it, and last the install prefix's module.
//
// Loading runs the module's global and parameter setup once, in a host of
// its own, to learn the parameters the filter offers (param_map.h).  A
// module that cannot be loaded or set up is reported once on stderr; the
// filter then offers no parameters, and every instance made passes its
// frames through unchanged.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "hostkit/module.h"
#include "hostkit/module_search.h"
#include "param_map.h"

namespace autocolor::frei0r {

// The module's paths relative to the adapter's folder, in the order tried.
std::vector<std::string> ModuleBesideAdapter();

// The folder this adapter was loaded from, or "." when it cannot be told.
std::string AdapterDirectory();

// A loaded module and the filter's parameters for it.
struct FilterModule {
  std::unique_ptr<hostkit::Module> module;  // the module itself
  FilterParams params;                      // what it declares, as frei0r parameters
};

// Loads the module at `path` and reads its parameters; null with the
// reason in `error` when either fails.
std::shared_ptr<const FilterModule> LoadFilterModule(const std::string& path, std::string* error);

// The module for the plug-in's descriptions and new instances, loading it
// on first use; null when it cannot be loaded (reported once until
// ReleaseModule).
std::shared_ptr<const FilterModule> AcquireModule();

// Drops the process's hold on the module (f0r_deinit); instances still alive
// keep theirs.  The next AcquireModule looks for the module again.
void ReleaseModule();

// Writes one line to stderr, prefixed with the filter's name.
void Report(const std::string& message);

}  // namespace autocolor::frei0r
