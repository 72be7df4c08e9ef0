#include "hostkit/module.h"

namespace hostkit {

std::unique_ptr<Module> Module::FromEntry(KxEffectMainFn entry, const KxPropertyList& properties) {
  std::unique_ptr<Module> module(new Module);  // private constructor
  module->path_ = "(linked in)";
  module->properties_ = properties;
  module->entry_ = entry;
  return module;
}

}  // namespace hostkit
