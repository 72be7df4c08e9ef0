// What the MLT filter's tests share: the built module with the parameter
// table it declares, and clips whose frames flicker and cut.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "engine/params/param_options.h"
#include "hostkit/frames.h"
#include "hostkit/module.h"
#include "hostkit/param_definitions.h"
#include "module_home.h"

namespace autocolor_test {

// The built module and its parameters, loaded once per test binary.
inline std::shared_ptr<const autocolor::mlt::EffectModule> BuiltModule() {
  static std::shared_ptr<const autocolor::mlt::EffectModule> module = [] {
    std::string error;
    auto loaded = std::make_shared<autocolor::mlt::EffectModule>();
    loaded->module = hostkit::Module::Load(AUTOCOLOR_MODULE_PATH, &error);
    std::vector<hostkit::ParamDefinition> definitions;
    if (!loaded->module || !hostkit::ReadParamDefinitions(*loaded->module, &definitions, &error))
      ADD_FAILURE() << "cannot load the module: " << error;
    loaded->table = autocolor::engine::ParamTable(definitions);
    return std::shared_ptr<const autocolor::mlt::EffectModule>(loaded);
  }();
  if (!module->module) std::abort();
  return module;
}

// The module's option named `name` ("white-clip").
inline const autocolor::engine::ParamOption& Option(const std::string& name) {
  const autocolor::engine::ParamOption* option = BuiltModule()->table.FindOption(name);
  if (!option) std::abort();
  return *option;
}

// Frame `index` of a 40x24 clip: two shots with a cut at frame `cut`,
// each a ramp with a colour cast whose exposure flickers from frame to
// frame, so that smoothing and scene detection both change the result.
inline hostkit::RgbaImage FlickerFrame(int32_t index, int32_t cut = 12) {
  hostkit::RgbaImage image = hostkit::RgbaImage::Make(40, 24, 8);
  const double gain = 1.0 + 0.12 * ((index * 7) % 5 - 2) / 2.0;
  for (int32_t y = 0; y < image.height; ++y)
    for (int32_t x = 0; x < image.width; ++x) {
      const bool second = index >= cut;
      const int r = second ? 210 - 3 * x : 30 + 4 * x;
      const int g = second ? 40 + 6 * y : 35 + 3 * y + (x * y) % 17;
      const int b = second ? 90 + (x + y) % 9 : 60 + x + y;
      auto level = [&](int v) { return uint16_t(std::min(255.0, v * gain)); };
      image.Set(x, y, 0, level(r));
      image.Set(x, y, 1, level(g));
      image.Set(x, y, 2, level(b));
      image.Set(x, y, 3, 255);
    }
  return image;
}

}  // namespace autocolor_test
