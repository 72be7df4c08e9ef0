#include "module_slot.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace autocolor::frei0r {
namespace {

constexpr const char* kModuleFile = "libautocolor.so";

// What the process holds of the module.
struct Slot {
  std::mutex mutex;                            // guards the fields below
  std::shared_ptr<const FilterModule> module;  // the loaded module, or null
  bool failed = false;                         // loading failed and was reported
};

Slot& TheSlot() {
  static Slot slot;
  return slot;
}

// The first candidate that exists, loaded; null with the reason otherwise.
std::shared_ptr<const FilterModule> LoadFirst(const std::vector<std::string>& candidates,
                                              std::string* error) {
  for (const std::string& path : candidates)
    if (access(path.c_str(), F_OK) == 0) return LoadFilterModule(path, error);
  *error = "no module found at";
  for (const std::string& path : candidates) *error += " " + path;
  *error += std::string(" (set ") + kModuleVariable + " to its path)";
  return nullptr;
}

}  // namespace

std::shared_ptr<const FilterModule> LoadFilterModule(const std::string& path, std::string* error) {
  auto loaded = std::make_shared<FilterModule>();
  std::string why;
  loaded->module = hostkit::Module::Load(path, &why);
  if (!loaded->module) {
    *error = "cannot load the module " + path + ": " + why;
    return nullptr;
  }
  std::vector<hostkit::ParamDefinition> definitions;
  if (!hostkit::ReadParamDefinitions(*loaded->module, &definitions, &why)) {
    *error = "the module " + path + " cannot declare its parameters: " + why;
    return nullptr;
  }
  loaded->params = FilterParamsOf(definitions);
  return loaded;
}

std::vector<std::string> ModuleCandidates(const char* variable, const std::string& adapterDir) {
  if (variable && *variable) return {variable};
  const std::string dir = adapterDir.empty() ? "." : adapterDir;
  return {dir + "/" + kModuleFile, dir + "/../" + kModuleFile};
}

std::string AdapterDirectory() {
  return hostkit::FolderOf(reinterpret_cast<const void*>(&AdapterDirectory));
}

std::shared_ptr<const FilterModule> AcquireModule() {
  Slot& slot = TheSlot();
  std::lock_guard<std::mutex> lock(slot.mutex);
  if (slot.module || slot.failed) return slot.module;
  std::string error;
  slot.module =
      LoadFirst(ModuleCandidates(std::getenv(kModuleVariable), AdapterDirectory()), &error);
  if (!slot.module) {
    slot.failed = true;
    Report(error + "; frames pass through unchanged");
  }
  return slot.module;
}

void ReleaseModule() {
  Slot& slot = TheSlot();
  std::lock_guard<std::mutex> lock(slot.mutex);
  slot.module.reset();
  slot.failed = false;
}

void Report(const std::string& message) {
  std::fprintf(stderr, "autocolor (frei0r): %s\n", message.c_str());
  std::fflush(stderr);
}

}  // namespace autocolor::frei0r
