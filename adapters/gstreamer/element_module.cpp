#include "element_module.h"

#include <vector>

#include "hostkit/module_search.h"
#include "hostkit/param_definitions.h"

namespace autocolor::gst {
namespace {

// The folder this element was loaded from, or "." when it cannot be told.
std::string ElementDirectory() {
  return hostkit::FolderOf(reinterpret_cast<const void*>(&ElementDirectory));
}

ElementModule Load() {
  ElementModule loaded;
  const std::string path = hostkit::FindModule(
      hostkit::HostModuleSearch(ElementDirectory(), {"libautocolor.so", "../libautocolor.so",
                                                     AUTOCOLOR_MODULE_FROM_HOST}),
      &loaded.error);
  if (path.empty()) return loaded;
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

}  // namespace

const ElementModule& TheModule() {
  // Never unloaded: an element's session may run until the process ends.
  static const ElementModule* module = new ElementModule(Load());
  return *module;
}

}  // namespace autocolor::gst
