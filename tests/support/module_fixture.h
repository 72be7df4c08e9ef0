// The built module, loaded once per test binary, and hosts around it.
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

// A host that has run global, parameter and sequence setup, and checks at
// the end of the test that tearing down leaves nothing behind.
class SetUpHost : public ::testing::Test {
 protected:
  explicit SetUpHost(hostkit::HostKind kind = hostkit::HostKind::kCompositing)
      : host_(TheModule(), kind) {}
  void SetUp() override {
    ASSERT_EQ(host_.GlobalSetup(), kKxErrNone);
    ASSERT_EQ(host_.Call(kKxCmdParamsSetup), kKxErrNone);
    ASSERT_EQ(host_.Call(kKxCmdSequenceSetup), kKxErrNone);
  }
  void TearDown() override {
    host_.faults().Reset();
    EXPECT_EQ(host_.Call(kKxCmdSequenceSetdown), kKxErrNone);
    EXPECT_EQ(host_.GlobalSetdown(), kKxErrNone);
    EXPECT_TRUE(host_.ledger().Clean()) << host_.ledger().Report();
  }
  hostkit::Host host_;
};

}  // namespace autocolor_test
