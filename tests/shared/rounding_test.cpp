// Rounding doubles to integers: the rounding every layer shares.
#include "shared/rounding.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <utility>

namespace autocolor {
namespace {

TEST(RoundToInt, HalvesAwayFromZeroAndSaturates) {
  constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
  constexpr int32_t kMin = std::numeric_limits<int32_t>::min();
  const double inf = std::numeric_limits<double>::infinity();
  const std::pair<double, int32_t> cases[] = {{0.0, 0},
                                              {0.5, 1},
                                              {-0.5, -1},
                                              {1.5, 2},
                                              {-1.5, -2},
                                              {2.5, 3},
                                              {-2.5, -3},
                                              {2.4999, 2},
                                              {-2.4999, -2},
                                              {31.875, 32},
                                              {2147483646.6, kMax},
                                              {2147483647.4, kMax},
                                              {3e9, kMax},
                                              {-2147483648.4, kMin},
                                              {-3e9, kMin},
                                              {inf, kMax},
                                              {-inf, kMin},
                                              {std::nan(""), 0}};
  for (const auto& [x, expected] : cases) EXPECT_EQ(RoundToInt(x), expected) << x;
}

TEST(LimitToInt16, KeepsTheRangeAndSaturatesBeyondIt) {
  const std::pair<int32_t, int16_t> cases[] = {{0, 0},
                                               {-32768, -32768},
                                               {32767, 32767},
                                               {-32769, -32768},
                                               {32768, 32767},
                                               {std::numeric_limits<int32_t>::min(), -32768},
                                               {std::numeric_limits<int32_t>::max(), 32767}};
  for (const auto& [v, expected] : cases) EXPECT_EQ(LimitToInt16(v), expected) << v;
}

TEST(RoundToLevel, RoundsThenLimitsToTheLevels) {
  const std::pair<double, int> cases[] = {{-0.6, 0},    {-0.4, 0},        {0.5, 1},
                                          {127.5, 128}, {254.4, 254},     {254.5, 255},
                                          {1e9, 255},   {std::nan(""), 0}};
  for (const auto& [x, expected] : cases) EXPECT_EQ(RoundToLevel(x), expected) << x;
}

}  // namespace
}  // namespace autocolor
