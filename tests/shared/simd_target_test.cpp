// The choice of instruction set for the pixel passes.
#include "shared/simd_target.h"

#include <gtest/gtest.h>

#include "simd_targets.h"

namespace {

using autocolor::ActiveSimdTarget;
using autocolor::ForceSimdTarget;
using autocolor::SimdTarget;
using autocolor::SimdTargetAvailable;

TEST(SimdTarget, TheBaselineRunsEverywhereAndTheWidestIsTheDefault) {
  EXPECT_TRUE(SimdTargetAvailable(SimdTarget::kBaseline));
  const SimdTarget widest =
      SimdTargetAvailable(SimdTarget::kAvx2) ? SimdTarget::kAvx2 : SimdTarget::kBaseline;
  EXPECT_EQ(ActiveSimdTarget(), widest);
#if !AUTOCOLOR_AVX2_PATHS
  EXPECT_FALSE(SimdTargetAvailable(SimdTarget::kAvx2)) << "compiled out here";
#endif
}

TEST(SimdTarget, ATestForcesATargetForItsScopeAndAnUnavailableOneIsRefused) {
  const SimdTarget before = ActiveSimdTarget();
  {
    autocolor_test::ScopedSimdTarget baseline(SimdTarget::kBaseline);
    ASSERT_TRUE(baseline.available());
    EXPECT_EQ(ActiveSimdTarget(), SimdTarget::kBaseline);
    autocolor_test::ScopedSimdTarget avx2(SimdTarget::kAvx2);
    EXPECT_EQ(avx2.available(), SimdTargetAvailable(SimdTarget::kAvx2));
    EXPECT_EQ(ActiveSimdTarget(), avx2.available() ? SimdTarget::kAvx2 : SimdTarget::kBaseline);
  }
  EXPECT_EQ(ActiveSimdTarget(), before);
  EXPECT_STREQ(autocolor::SimdTargetName(SimdTarget::kAvx2), "avx2");
  EXPECT_STREQ(autocolor::SimdTargetName(SimdTarget::kBaseline), "baseline");
  if (!SimdTargetAvailable(SimdTarget::kAvx2)) {
    EXPECT_FALSE(ForceSimdTarget(SimdTarget::kAvx2));
  }
}

}  // namespace
