// autocolor.so loaded as a frei0r host loads it, through its C entry
// points only: what it declares, its defaults, its output against an effect
// session's (under a host's odd floating-point settings too), where it finds
// the module, what happens when it cannot, and instances on several threads.
#include <dlfcn.h>

#include <gtest/gtest.h>

#include <cfenv>
#include <cstdlib>
#include <thread>
#if defined(__SSE2__)
#include <xmmintrin.h>
#endif

#include "adapter_test_support.h"
#include "hostkit/param_definitions.h"
#include "module_fixture.h"

extern "C" {
#include <frei0r.h>
}

namespace {

using autocolor_test::CastFrame;
using hostkit::RgbaImage;

constexpr int32_t kWidth = 64;
constexpr int32_t kHeight = 32;

// The plug-in's entry points, looked up by name as hosts do.
struct Plugin {
  decltype(&f0r_init) init;
  decltype(&f0r_deinit) deinit;
  decltype(&f0r_get_plugin_info) pluginInfo;
  decltype(&f0r_get_param_info) paramInfo;
  decltype(&f0r_construct) construct;
  decltype(&f0r_destruct) destruct;
  decltype(&f0r_set_param_value) setParam;
  decltype(&f0r_get_param_value) getParam;
  decltype(&f0r_update) update;
};

template <typename F>
void Bind(void* library, const char* name, F* fn) {
  *fn = reinterpret_cast<F>(dlsym(library, name));
  if (!*fn) ADD_FAILURE() << "autocolor.so has no " << name;
}

const Plugin& ThePlugin() {
  static const Plugin plugin = [] {
    Plugin p = {};
    void* library = dlopen(FREI0R_PLUGIN_PATH, RTLD_NOW | RTLD_LOCAL);
    if (!library) {
      ADD_FAILURE() << dlerror();
      std::abort();
    }
    Bind(library, "f0r_init", &p.init);
    Bind(library, "f0r_deinit", &p.deinit);
    Bind(library, "f0r_get_plugin_info", &p.pluginInfo);
    Bind(library, "f0r_get_param_info", &p.paramInfo);
    Bind(library, "f0r_construct", &p.construct);
    Bind(library, "f0r_destruct", &p.destruct);
    Bind(library, "f0r_set_param_value", &p.setParam);
    Bind(library, "f0r_get_param_value", &p.getParam);
    Bind(library, "f0r_update", &p.update);
    return p;
  }();
  return plugin;
}

// The plug-in as a host holds it from f0r_init to f0r_deinit, with the
// module named by AUTOCOLOR_MODULE (or, for null, found on its own).
class PluginSession {
 public:
  explicit PluginSession(const char* modulePath) {
    if (modulePath)
      setenv("AUTOCOLOR_MODULE", modulePath, 1);
    else
      unsetenv("AUTOCOLOR_MODULE");
    EXPECT_EQ(ThePlugin().init(), 1);
  }
  ~PluginSession() {
    ThePlugin().deinit();
    unsetenv("AUTOCOLOR_MODULE");
  }
};

// One instance of the filter.
class Instance {
 public:
  Instance() : instance_(ThePlugin().construct(kWidth, kHeight)) { EXPECT_TRUE(instance_); }
  ~Instance() { ThePlugin().destruct(instance_); }
  Instance(const Instance&) = delete;
  Instance& operator=(const Instance&) = delete;

  void Set(int index, double value) { ThePlugin().setParam(instance_, &value, index); }
  double Get(int index) {
    double value = -1;
    ThePlugin().getParam(instance_, &value, index);
    return value;
  }
  RgbaImage Update(double time, const RgbaImage& input) {
    const std::vector<uint32_t> in = autocolor_test::Frei0rPixels(input);
    std::vector<uint32_t> out(in.size());
    ThePlugin().update(instance_, time, in.data(), out.data());
    RgbaImage output = input;
    std::memcpy(output.bytes.data(), out.data(), output.bytes.size());
    return output;
  }

 private:
  f0r_instance_t instance_;
};

std::vector<RgbaImage> Clip(int32_t frames) {
  std::vector<RgbaImage> clip;
  for (int32_t f = 0; f < frames; ++f) clip.push_back(CastFrame(kWidth, kHeight, f));
  return clip;
}

// The session's outputs with the same effect values on every frame.
std::vector<RgbaImage> Expected(const std::vector<RgbaImage>& clip,
                                const autocolor_test::EffectValues& values) {
  return autocolor_test::SessionOutputs(
      autocolor_test::TheModule(), clip,
      std::vector<autocolor_test::EffectValues>(clip.size(), values));
}

// The filter's info lists every parameter the module declares, in order,
// under the module's name and with the kind that fits it.
TEST(Frei0rPlugin, DescribesAnRgbaFilterWithTheModulesParameters) {
  std::vector<hostkit::ParamDefinition> defs;
  std::string error;
  ASSERT_TRUE(hostkit::ReadParamDefinitions(autocolor_test::TheModule(), &defs, &error)) << error;
  ASSERT_EQ(defs.size(), 7u);
  PluginSession session(AUTOCOLOR_MODULE_PATH);
  f0r_plugin_info_t info = {};
  ThePlugin().pluginInfo(&info);
  EXPECT_STREQ(info.name, "Auto Color");
  EXPECT_EQ(info.plugin_type, F0R_PLUGIN_TYPE_FILTER);
  EXPECT_EQ(info.color_model, F0R_COLOR_MODEL_RGBA8888);
  EXPECT_EQ(info.frei0r_version, FREI0R_MAJOR_VERSION);
  ASSERT_EQ(info.num_params, int(defs.size()) - 1);  // the input layer is the frame
  for (const hostkit::ParamDefinition& def : defs) {
    if (def.IsLayer()) continue;
    f0r_param_info_t param = {};
    ThePlugin().paramInfo(&param, def.index - 1);
    ASSERT_NE(param.name, nullptr) << def.name;
    EXPECT_EQ(param.name, def.name);
    EXPECT_EQ(param.type, def.IsSlider() ? F0R_PARAM_DOUBLE : F0R_PARAM_BOOL) << def.name;
    EXPECT_NE(param.explanation, nullptr);
  }
  f0r_param_info_t none = {};
  ThePlugin().paramInfo(&none, info.num_params);
  EXPECT_EQ(none.name, nullptr);
}

// The texts a host was handed outlive the module: after f0r_deinit and the
// loading of another module they still read as before.
TEST(Frei0rPlugin, ParameterTextsOutliveTheModule) {
  f0r_param_info_t first = {};
  {
    PluginSession session(AUTOCOLOR_MODULE_PATH);
    ThePlugin().paramInfo(&first, 2);
  }
  const std::string name = first.name, explanation = first.explanation;
  PluginSession session(WINDOW_PROBE_PATH);
  f0r_plugin_info_t info = {};
  ThePlugin().pluginInfo(&info);
  EXPECT_EQ(info.num_params, 1);  // the probe's one slider
  EXPECT_EQ(name, "Black Clip");
  EXPECT_EQ(first.name, name);
  EXPECT_EQ(first.explanation, explanation);
}

TEST(Frei0rPlugin, ANewInstanceHoldsTheDefaults) {
  PluginSession session(AUTOCOLOR_MODULE_PATH);
  Instance instance;
  const double defaults[] = {0.0, 0.0, 0.01, 0.01, 0.0, 0.0};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(instance.Get(i), defaults[i]) << i;
  instance.Set(3, 0.5);
  EXPECT_EQ(instance.Get(3), 0.5);
}

TEST(Frei0rPlugin, RendersAsAnEffectSession) {
  const std::vector<RgbaImage> clip = Clip(3);
  const std::vector<RgbaImage> expected = Expected(clip, {0, 0, 0.5, 0.2, 1, 25});
  PluginSession session(AUTOCOLOR_MODULE_PATH);
  ::testing::internal::CaptureStderr();
  {
    Instance instance;
    const double values[] = {0, 0, 0.05, 0.02, 1, 0.25};
    for (int i = 0; i < 6; ++i) instance.Set(i, values[i]);
    for (size_t f = 0; f < clip.size(); ++f)
      EXPECT_EQ(instance.Update(double(f) * 0.04, clip[f]), expected[f]) << "frame " << f;
  }
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");  // nothing left with the host
}

// A host may leave the rounding mode changed, or subnormals flushed to
// zero; the module still runs in the default environment (the probe renders
// white there), and the host gets its own back.
TEST(Frei0rPlugin, RunsTheModuleInTheDefaultFloatingPointEnvironment) {
  PluginSession session(FLOATING_POINT_PROBE_PATH);
  Instance instance;
  std::fenv_t saved;
  std::fegetenv(&saved);
  std::fesetround(FE_UPWARD);
#if defined(__SSE2__)
  _mm_setcsr(_mm_getcsr() | 0x8040);  // flush to zero, denormals are zero
#endif
  const RgbaImage output = instance.Update(0.0, Clip(1)[0]);
  const int rounding = std::fegetround();
#if defined(__SSE2__)
  const unsigned csr = _mm_getcsr();
#endif
  std::fesetenv(&saved);
  EXPECT_EQ(output.bytes[0], 255);
  EXPECT_EQ(rounding, FE_UPWARD);
#if defined(__SSE2__)
  EXPECT_EQ(csr & 0x8040u, 0x8040u);
#endif
}

// In the build tree the adapter is lib/frei0r-1/autocolor.so and the module
// lib/libautocolor.so.
TEST(Frei0rPlugin, FindsTheModuleOneFolderUp) {
  const std::vector<RgbaImage> clip = Clip(1);
  const std::vector<RgbaImage> expected = Expected(clip, autocolor_test::kDefaultEffectValues);
  PluginSession session(nullptr);
  Instance instance;
  EXPECT_EQ(instance.Update(0.0, clip[0]), expected[0]);
}

// Without a module the filter offers no parameters and passes frames
// through; the failure is reported once, when the plug-in is initialised.
TEST(Frei0rPlugin, AMissingModuleIsReportedOnceAndFramesPassThrough) {
  const std::vector<RgbaImage> clip = Clip(2);
  {
    ::testing::internal::CaptureStderr();
    PluginSession session("/nonexistent/libautocolor.so");
    {
      f0r_plugin_info_t info = {};
      ThePlugin().pluginInfo(&info);
      EXPECT_EQ(info.num_params, 0);
      f0r_param_info_t none = {};
      ThePlugin().paramInfo(&none, 0);
      EXPECT_EQ(none.name, nullptr);
      Instance first, second;
      for (size_t f = 0; f < clip.size(); ++f) {
        EXPECT_EQ(first.Update(double(f) * 0.04, clip[f]), clip[f]);
        EXPECT_EQ(second.Update(double(f) * 0.04, clip[f]), clip[f]);
      }
    }
    autocolor_test::ExpectOneReport(::testing::internal::GetCapturedStderr(),
                                    {"/nonexistent/libautocolor.so", "AUTOCOLOR_MODULE"});
  }
  // After f0r_deinit the module is looked for again.
  PluginSession session(AUTOCOLOR_MODULE_PATH);
  Instance instance;
  EXPECT_NE(instance.Update(0.0, clip[0]), clip[0]);
}

// Instances are independent: each of four threads drives its own with its
// own values and gets what a session alone gives.
TEST(Frei0rPlugin, InstancesRunOnSeveralThreads) {
  const std::vector<RgbaImage> clip = Clip(4);
  const double blackClips[] = {0.0, 0.01, 0.05, 0.1};
  std::vector<std::vector<RgbaImage>> expected;
  for (double b : blackClips) expected.push_back(Expected(clip, {0, 0, b * 10, 0.1, 0, 0}));
  PluginSession session(AUTOCOLOR_MODULE_PATH);
  std::vector<std::vector<RgbaImage>> outputs(4);
  std::vector<std::thread> threads;
  for (size_t t = 0; t < 4; ++t)
    threads.emplace_back([&, t] {
      Instance instance;
      instance.Set(2, blackClips[t]);
      for (size_t f = 0; f < clip.size(); ++f)
        outputs[t].push_back(instance.Update(double(f) * 0.04, clip[f]));
    });
  for (std::thread& thread : threads) thread.join();
  for (size_t t = 0; t < 4; ++t) EXPECT_EQ(outputs[t], expected[t]) << "thread " << t;
}

}  // namespace
