// The built module, loaded once per test binary, and a host around it.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "hostkit/host.h"
#include "hostkit/module.h"

namespace autocolor_test {

inline const hostkit::Module& TheModule() {
  static std::unique_ptr<hostkit::Module> module = [] {
    std::string error;
    auto m = hostkit::Module::Load(AUTOCOLOR_MODULE_PATH, &error);
    if (!m) ADD_FAILURE() << "cannot load module: " << error;
    return m;
  }();
  if (!module) std::abort();
  return *module;
}

}  // namespace autocolor_test
