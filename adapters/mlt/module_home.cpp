/*
 * Finds, loads and shares the effect module. AcquireEffectModule searches the paths built from
 * this library's own folder, and Load opens the file found and reads its parameter definitions
 * into a table, so callers get both or neither.
 */
#include "module_home.h"

#include <mutex>

#include "hostkit/module_search.h"
#include "hostkit/param_definitions.h"

namespace autocolor::mlt {
namespace {

std::shared_ptr<const EffectModule> Load(const std::string& path, std::string* error) {
  std::string why;
  std::unique_ptr<hostkit::Module> module = hostkit::Module::Load(path, &why);
  if (!module) {
    *error = "cannot load the module " + path + ": " + why + " (set " + hostkit::kModuleVariable +
             " to its path)";
    return nullptr;
  }
  std::vector<hostkit::ParamDefinition> definitions;
  if (!hostkit::ReadParamDefinitions(*module, &definitions, &why)) {
    *error = "the module " + path + " cannot declare its parameters: " + why;
    return nullptr;
  }
  auto loaded = std::make_shared<EffectModule>();
  loaded->module = std::move(module);
  loaded->table = engine::ParamTable(definitions);
  return loaded;
}

}  // namespace

std::vector<std::string> ModuleBesideService() {
  return {"autocolor/libautocolor.so", AUTOCOLOR_MODULE_FROM_HOST};
}

std::string ServiceDirectory() {
  // The address of a function in this library lets FolderOf tell which loaded file it came from.
  return hostkit::FolderOf(reinterpret_cast<const void*>(&ServiceDirectory));
}

std::shared_ptr<const EffectModule> AcquireEffectModule(std::string* error) {
  static std::mutex mutex;
  // A weak pointer lets the module go once its last user drops it; a later call then loads it
  // again.
  static std::weak_ptr<const EffectModule> shared;
  // Held through the load, so that two filters starting together do not load the module twice.
  std::lock_guard<std::mutex> lock(mutex);
  if (auto module = shared.lock()) return module;
  const std::string path = hostkit::FindModule(
      hostkit::HostModuleSearch(ServiceDirectory(), ModuleBesideService()), error);
  std::shared_ptr<const EffectModule> module = path.empty() ? nullptr : Load(path, error);
  shared = module;
  return module;
}

}  // namespace autocolor::mlt
