// The instruction-set targets of the pixel passes, for tests that hold each
// variant against the same plain reference.  A typed test over
// SamplesOnTargets runs once per sample type and target; its fixture forces
// the target with ScopedSimdTarget and skips a target this build or machine
// cannot run.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "shared/simd_target.h"

namespace autocolor_test {

// A sample type run on one target.
template <typename T, autocolor::SimdTarget kTarget>
struct OnTarget {
  using Sample = T;
  static constexpr autocolor::SimdTarget kSimd = kTarget;
};

using SamplesOnTargets = ::testing::Types<OnTarget<uint8_t, autocolor::SimdTarget::kBaseline>,
                                          OnTarget<uint8_t, autocolor::SimdTarget::kAvx2>,
                                          OnTarget<uint16_t, autocolor::SimdTarget::kBaseline>,
                                          OnTarget<uint16_t, autocolor::SimdTarget::kAvx2>>;

// Test names such as "8bit_avx2".
struct TargetNames {
  template <typename P>
  static std::string GetName(int) {
    return std::to_string(8 * sizeof(typename P::Sample)) + "bit_" +
           autocolor::SimdTargetName(P::kSimd);
  }
};

// Runs the passes on `target` while it lives, then on the target in force
// before.  available() is false, and nothing changed, when the target
// cannot run here.
class ScopedSimdTarget {
 public:
  explicit ScopedSimdTarget(autocolor::SimdTarget target)
      : before_(autocolor::ActiveSimdTarget()), available_(autocolor::ForceSimdTarget(target)) {}
  ~ScopedSimdTarget() { autocolor::ForceSimdTarget(before_); }
  ScopedSimdTarget(const ScopedSimdTarget&) = delete;
  ScopedSimdTarget& operator=(const ScopedSimdTarget&) = delete;
  bool available() const { return available_; }

 private:
  autocolor::SimdTarget before_;  // the target to go back to
  bool available_;                // the target was forced
};

// The fixture of a typed test over SamplesOnTargets: the target of its
// parameter in force for each test, which is skipped where it cannot run.
template <typename Param>
class OnTargetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!target_.available())
      GTEST_SKIP() << autocolor::SimdTargetName(Param::kSimd) << " cannot run here";
  }

 private:
  ScopedSimdTarget target_{Param::kSimd};
};

}  // namespace autocolor_test
