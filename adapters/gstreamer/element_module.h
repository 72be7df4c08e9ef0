// The Auto Color module as the element's instances share it.
//
// GStreamer builds an element's class, and with it the properties that
// gst-inspect-1.0 documents, before any instance exists; the properties are
// the module's parameters (their names, ranges and defaults come from its
// parameter setup), so the module is found and loaded when the class is
// built and stays loaded for the life of the process.  Where it is, as
// every host looks for it (hostkit/module_search.h): the file
// AUTOCOLOR_MODULE names if it is set, else, from the element's own folder,
// libautocolor.so beside it, in the folder above (the build tree keeps the
// module in lib/ and the element in lib/gstreamer-1.0/), then where `make
// install` puts it, and last the install prefix's module.
//
// A module that cannot be loaded leaves an element without parameters that
// refuses to start, saying why.
#pragma once

#include <memory>
#include <string>

#include "engine/params/param_options.h"
#include "hostkit/module.h"

namespace autocolor::gst {

struct ElementModule {
  std::unique_ptr<hostkit::Module> module;  // the loaded module; null when it could not be
  engine::ParamTable params;                // what it declares
  std::string error;                        // why it could not be loaded
};

// The module, looked for and loaded on the first call.
const ElementModule& TheModule();

}  // namespace autocolor::gst
