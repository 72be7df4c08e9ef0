#include "hostkit/module.h"

#include <dlfcn.h>

#include "hostkit/property_list.h"

namespace hostkit {

std::unique_ptr<Module> Module::Load(const std::string& path, std::string* error) {
  auto properties = ReadPropertyList(path, error);
  if (!properties) return nullptr;
  std::unique_ptr<Module> module(new Module);  // private constructor
  module->path_ = path;
  module->properties_ = *properties;
  module->library_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!module->library_) {
    if (error) *error = dlerror();
    return nullptr;
  }
  void* entry = dlsym(module->library_, module->properties_.entryPoint);
  if (!entry) {
    if (error) *error = path + ": no entry point " + module->properties_.entryPoint;
    return nullptr;
  }
  module->entry_ = reinterpret_cast<KxEffectMainFn>(entry);
  return module;
}

Module::~Module() {
  if (library_) dlclose(library_);
}

}  // namespace hostkit
