// The frei0r entry points of autocolor.so.
//
// Every function a host calls is here, and nothing else: the plug-in's and
// the parameters' descriptions, instance making and unmaking, parameter
// access and the update.  No exception leaves through them (a C host cannot
// take one), and module code runs in the default floating-point environment
// whatever the host has set (rounding to nearest, no flush to zero): the
// correction is exact arithmetic, and frei0r asks a plug-in to hand the
// host's environment back as it found it.
#include <cfenv>
#include <memory>

extern "C" {
#include <frei0r.h>
}

#include "filter_instance.h"
#include "module_slot.h"
#include "param_map.h"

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

}  // namespace

F0R_EXPORT int f0r_init() {
  return 1;  // the module is loaded by the first instance that needs it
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
  info->num_params = autocolor::frei0r::kFilterParamCount;
  info->explanation =
      "Automatically adjust color by searching for shadows, midtones and highlights.";
}

F0R_EXPORT void f0r_get_param_info(f0r_param_info_t* info, int index) {
  if (!info || index < 0 || index >= autocolor::frei0r::kFilterParamCount) return;
  const autocolor::frei0r::FilterParam& p = autocolor::frei0r::FilterParams()[size_t(index)];
  info->name = p.name;
  info->type = p.type == autocolor::frei0r::Frei0rType::kBool ? F0R_PARAM_BOOL : F0R_PARAM_DOUBLE;
  info->explanation = p.explanation;
}

F0R_EXPORT f0r_instance_t f0r_construct(unsigned int width, unsigned int height) {
  DefaultFloatingPoint fp;
  try {
    return std::make_unique<FilterInstance>(autocolor::frei0r::AcquireModule(), width, height)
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
