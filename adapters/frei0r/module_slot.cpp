/*
 * Loads the module on first demand and shares it through one process-wide slot. AcquireModule
 * searches, loads and reads the parameters, then hands out the same pointer until ReleaseModule
 * empties the slot. A failed load is remembered too, so later calls return null without another
 * search or message.
 */
#include "module_slot.h"

#include <cstdio>
#include <mutex>

namespace autocolor::frei0r {
namespace {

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

// The module found, loaded; null with the reason otherwise.
std::shared_ptr<const FilterModule> LoadFound(std::string* error) {
  const std::string path = hostkit::FindModule(
      hostkit::HostModuleSearch(AdapterDirectory(), ModuleBesideAdapter()), error);
  return path.empty() ? nullptr : LoadFilterModule(path, error);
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
    // A module that loads but cannot list its parameters counts as a failed load, so a non-null
    // result always comes with its parameters read.
    return nullptr;
  }
  loaded->params = FilterParamsOf(definitions);
  return loaded;
}

std::vector<std::string> ModuleBesideAdapter() {
  return {"libautocolor.so", "../libautocolor.so", AUTOCOLOR_MODULE_FROM_HOST};
}

std::string AdapterDirectory() {
  // An address inside this library makes the folder the adapter's own, not the host program's.
  return hostkit::FolderOf(reinterpret_cast<const void*>(&AdapterDirectory));
}

std::shared_ptr<const FilterModule> AcquireModule() {
  Slot& slot = TheSlot();
  // Held through the whole load, so a second thread waits for the result instead of loading again.
  std::lock_guard<std::mutex> lock(slot.mutex);
  if (slot.module || slot.failed) return slot.module;
  std::string error;
  slot.module = LoadFound(&error);
  if (!slot.module) {
    slot.failed = true;
    Report(error + "; frames pass through unchanged");
  }
  return slot.module;
}

void ReleaseModule() {
  Slot& slot = TheSlot();
  std::lock_guard<std::mutex> lock(slot.mutex);
  // Drops only the slot's reference: an instance holding the pointer keeps its module alive, while
  // the next AcquireModule loads afresh.
  slot.module.reset();
  slot.failed = false;
}

void Report(const std::string& message) {
  std::fprintf(stderr, "autocolor (frei0r): %s\n", message.c_str());
  std::fflush(stderr);
}

}  // namespace autocolor::frei0r
