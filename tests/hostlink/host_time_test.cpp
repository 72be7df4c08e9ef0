// Host times and frame indices: the one conversion the render, the
// smoothing walk and the keyframe look-up share.
#include "hostlink/host_time.h"

#include <gtest/gtest.h>

#include <limits>

namespace autocolor {
namespace {

constexpr int32_t kMin = std::numeric_limits<int32_t>::min();
constexpr int32_t kMax = std::numeric_limits<int32_t>::max();

InData WithStep(int32_t step) {
  InData in{};
  in.timeStep = step;
  return in;
}

TEST(FrameIndexAt, DividesTruncatingWithAStepOfZeroCountedAsOne) {
  EXPECT_EQ(FrameIndexAt(WithStep(10), 25), 2);
  EXPECT_EQ(FrameIndexAt(WithStep(10), -25), -2);
  EXPECT_EQ(FrameIndexAt(WithStep(0), 25), 25);
  EXPECT_EQ(FrameIndexAt(WithStep(-5), 25), -5);
  // The one quotient that would overflow stays the lowest value.
  EXPECT_EQ(FrameIndexAt(WithStep(-1), kMin), kMin);
}

TEST(TimeOfFrame, MultipliesAndSaturates) {
  EXPECT_EQ(TimeOfFrame(WithStep(10), 3), 30);
  EXPECT_EQ(TimeOfFrame(WithStep(0), 3), 3);
  EXPECT_EQ(TimeOfFrame(WithStep(1000), int64_t{kMax}), kMax);
  EXPECT_EQ(TimeOfFrame(WithStep(1000), -int64_t{kMax}), kMin);
  EXPECT_EQ(FrameStep(WithStep(0)), 1);
}

}  // namespace
}  // namespace autocolor
