// The frei0r entry points of autocolor.so.
//
// Every function a host calls is here, and nothing else: the plug-in's and
// the parameters' descriptions, instance making and unmaking, parameter
// access and the update.  The parameters are the module's (param_map.h),
// read when the plug-in is initialised and, for a host that asks for the
// descriptions first, when it first asks.  No exception leaves through them (a C host cannot
// take one), and module code runs in the default floating-point environment
// whatever the host has set (rounding to nearest, no flush to zero): the
// correction is exact arithmetic, and frei0r asks a plug-in to hand the
// host's environment back as it found it.
#include <cfenv>
#include <memory>
#include <mutex>
#include <set>
#include <string>

extern "C" {
#include <frei0r.h>
}

#include "filter_instance.h"
#include "module_slot.h"

#define F0R_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

using autocolor::frei0r::FilterInstance;

// Puts the default floating-point environment in place for its lifetime and
// then restores the caller's, status flags included.
class DefaultFloatingPoint {
 public:
  DefaultFloatingPoint() {
    std::fegetenv(&saved_);
    std::fesetenv(FE_DFL_ENV);
  }
  ~DefaultFloatingPoint() { std::fesetenv(&saved_); }
  DefaultFloatingPoint(const DefaultFloatingPoint&) = delete;
  DefaultFloatingPoint& operator=(const DefaultFloatingPoint&) = delete;

 private:
  std::fenv_t saved_;  // the host's environment
};

FilterInstance* InstanceOf(f0r_instance_t instance) {
  return static_cast<FilterInstance*>(instance);
}

// The loaded module with its parameters (null when it cannot be loaded).
// Loading runs module code, which gets the default environment.
std::shared_ptr<const autocolor::frei0r::FilterModule> TheModule() {
  DefaultFloatingPoint fp;
  try {
    return autocolor::frei0r::AcquireModule();
  } catch (...) {
    autocolor::frei0r::Report("cannot load the module (out of memory)");
    return nullptr;
  }
}

// frei0r hands the host bare pointers to the parameters' texts, which a
// host may keep as long as it holds the plug-in, past f0r_deinit and a
// reload of the module.  Every text handed out is therefore kept until the
// plug-in is unloaded, one copy of each distinct text; null when even that
// copy cannot be made.
const char* LastingText(const std::string& text) {
  static std::mutex mutex;
  static std::set<std::string> texts;
  try {
    std::lock_guard<std::mutex> lock(mutex);
    return texts.insert(text).first->c_str();
  } catch (...) {
    return nullptr;
  }
}

}  // namespace

F0R_EXPORT int f0r_init() {
  TheModule();  // the parameters are known from here on
  return 1;     // without a module the filter passes frames through
}

F0R_EXPORT void f0r_deinit() {
  autocolor::frei0r::ReleaseModule();
}

F0R_EXPORT void f0r_get_plugin_info(f0r_plugin_info_t* info) {
  if (!info) return;
  info->name = "Auto Color";
  info->author = "Auto Color project";
  info->plugin_type = F0R_PLUGIN_TYPE_FILTER;
  info->color_model = F0R_COLOR_MODEL_RGBA8888;
  info->frei0r_version = FREI0R_MAJOR_VERSION;
  info->major_version = AUTOCOLOR_VERSION_MAJOR;
  info->minor_version = AUTOCOLOR_VERSION_MINOR;
  const auto module = TheModule();
  info->num_params = module ? int(module->params.size()) : 0;
  info->explanation =
      "Automatically adjust color by searching for shadows, midtones and highlights.";
}

F0R_EXPORT void f0r_get_param_info(f0r_param_info_t* info, int index) {
  const auto module = TheModule();
  if (!info || !module || index < 0 || size_t(index) >= module->params.size()) return;
  const autocolor::frei0r::FilterParam& p = module->params[size_t(index)];
  info->name = LastingText(p.name);
  info->type = p.type == autocolor::frei0r::Frei0rType::kBool ? F0R_PARAM_BOOL : F0R_PARAM_DOUBLE;
  info->explanation = LastingText(p.explanation);
}

F0R_EXPORT f0r_instance_t f0r_construct(unsigned int width, unsigned int height) {
  DefaultFloatingPoint fp;
  try {
    return std::make_unique<FilterInstance>(TheModule(), width, height,
                                            autocolor::frei0r::HostHabitsOfProcess())
        .release();  // the host holds it until f0r_destruct
  } catch (...) {
    autocolor::frei0r::Report("cannot make a filter instance (out of memory)");
    return nullptr;
  }
}

F0R_EXPORT void f0r_destruct(f0r_instance_t instance) {
  DefaultFloatingPoint fp;
  std::unique_ptr<FilterInstance> owned(InstanceOf(instance));  // setdown, then freed
}

F0R_EXPORT void f0r_set_param_value(f0r_instance_t instance, f0r_param_t param, int index) {
  if (!instance || !param) return;
  InstanceOf(instance)->SetParam(index, *static_cast<const double*>(param));
}

F0R_EXPORT void f0r_get_param_value(f0r_instance_t instance, f0r_param_t param, int index) {
  if (!instance || !param) return;
  *static_cast<double*>(param) = InstanceOf(instance)->GetParam(index);
}

F0R_EXPORT void f0r_update(f0r_instance_t instance, double time, const uint32_t* inframe,
                           uint32_t* outframe) {
  if (!instance) return;
  DefaultFloatingPoint fp;
  try {
    InstanceOf(instance)->Update(time, inframe, outframe);
  } catch (...) {
    // Update passes frames through on its own failures; nothing else may
    // reach the host.
  }
}
