#include "element_module.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

#include "hostkit/param_definitions.h"

namespace autocolor::gst {
namespace {

constexpr const char* kModuleFile = "libautocolor.so";

// The folder this element was loaded from, or "." when it cannot be told.
std::string ElementDirectory() {
  Dl_info info = {};
  if (!dladdr(reinterpret_cast<void*>(&ElementDirectory), &info) || !info.dli_fname) return ".";
  const std::string path = info.dli_fname;
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::vector<std::string> Candidates() {
  const char* named = std::getenv(kModuleVariable);
  if (named && *named) return {named};
  const std::string dir = ElementDirectory();
  return {dir + "/" + kModuleFile, dir + "/../" + kModuleFile};
}

ElementModule Load() {
  ElementModule loaded;
  const std::vector<std::string> candidates = Candidates();
  for (const std::string& path : candidates) {
    if (access(path.c_str(), F_OK) != 0) continue;
    std::string why;
    loaded.module = hostkit::Module::Load(path, &why);
    std::vector<hostkit::ParamDefinition> definitions;
    if (loaded.module && !hostkit::ReadParamDefinitions(*loaded.module, &definitions, &why))
      loaded.module.reset();
    if (!loaded.module) {
      loaded.error = "the module " + path + " cannot be used: " + why;
      return loaded;
    }
    loaded.params = engine::ParamTable(definitions);
    return loaded;
  }
  loaded.error = "no module found at";
  for (const std::string& path : candidates) loaded.error += " " + path;
  loaded.error += std::string(" (set ") + kModuleVariable + " to its path)";
  return loaded;
}

}  // namespace

const ElementModule& TheModule() {
  // Never unloaded: an element's session may run until the process ends.
  static const ElementModule* module = new ElementModule(Load());
  return *module;
}

}  // namespace autocolor::gst
