// The three blends: which weight goes with which input, the rounding, and
// what they never write.
#include "smoothing/level_blends.h"

#include <gtest/gtest.h>

namespace {

using autocolor::ChannelLevels;
using autocolor::LevelsBlock;
using autocolor::LevelWeights;

// A block whose records 0..3 all hold `v` in their first four values and
// gamma `gamma`; records 4..7 keep the identity.
LevelsBlock Filled(int16_t v, int16_t gamma) {
  LevelsBlock block;
  for (int k = 0; k < 4; ++k) block.channel[k] = {v, v, v, v, gamma};
  return block;
}

// Record k's first four values all equal `v`; gamma and spares untouched.
void ExpectRecord(const LevelsBlock& block, int k, int16_t v, int16_t gamma) {
  const ChannelLevels& r = block.channel[k];
  EXPECT_EQ(r.inputBlack, v) << "record " << k;
  EXPECT_EQ(r.inputWhite, v) << "record " << k;
  EXPECT_EQ(r.outputBlack, v) << "record " << k;
  EXPECT_EQ(r.outputWhite, v) << "record " << k;
  EXPECT_EQ(r.gammaX100, gamma) << "record " << k;
}

void ExpectSparesUntouched(const LevelsBlock& block) {
  for (int k = 4; k < 8; ++k) EXPECT_EQ(block.channel[k], autocolor::kIdentityLevels) << k;
}

TEST(BlendStep, MovesTheAccumulatorTowardTheFrameByTheWeight) {
  // Y * (1 - w) + X * w + 0.5, per record weight.
  const LevelsBlock x = Filled(100, 140);
  LevelsBlock y = Filled(200, 90);
  autocolor::BlendStep(x, &y, LevelWeights{1.0, 0.25, 0.0, 0.5});
  ExpectRecord(y, 0, 100, 90);  // weight 1: the frame's values
  ExpectRecord(y, 1, 175, 90);  // 150 + 25 + 0.5
  ExpectRecord(y, 2, 200, 90);  // weight 0 keeps the accumulator
  ExpectRecord(y, 3, 150, 90);  // 100 + 50 + 0.5
  ExpectSparesUntouched(y);
}

TEST(BlendStep, RoundsHalvesUp) {
  LevelsBlock y = Filled(3, 100);
  autocolor::BlendStep(Filled(4, 100), &y, LevelWeights{0.5, 0.5, 0.375, 0.625});
  ExpectRecord(y, 0, 4, 100);  // 3.5 + 0.5
  ExpectRecord(y, 2, 3, 100);  // 3.375 + 0.5
  ExpectRecord(y, 3, 4, 100);  // 3.625 + 0.5
}

TEST(BlendTowardCurrent, WeighsTheCurrentFrameByOnePlusTheWeight) {
  // S * (1 - w) * 0.5 + L * (1 + w) * 0.5 + 0.5
  const LevelsBlock l = Filled(200, 120);
  LevelsBlock s = Filled(100, 80);
  autocolor::BlendTowardCurrent(l, &s, LevelWeights{1.0, 0.5, 0.0, 0.25});
  ExpectRecord(s, 0, 200, 80);  // 0 + 200
  ExpectRecord(s, 1, 175, 80);  // 25 + 150 + 0.5
  ExpectRecord(s, 2, 150, 80);  // 50 + 100 + 0.5
  ExpectRecord(s, 3, 163, 80);  // 37.5 + 125 + 0.5
  ExpectSparesUntouched(s);
}

TEST(BlendBothSides, SplitsTheWeightBetweenBothSidesAndTheCurrentFrame) {
  // A * (1 - wb) * 0.5 + (1 - wf) * B * 0.5 + (wf + wb) * L * 0.5 + 0.5
  const LevelsBlock l = Filled(40, 130);
  const LevelsBlock b = Filled(200, 70);
  LevelsBlock a = Filled(100, 110);
  autocolor::BlendBothSides(l, &a, b, LevelWeights{1.0, 0.5, 0.0, 1.0},
                            LevelWeights{1.0, 0.25, 0.0, 0.0});
  ExpectRecord(a, 0, 40, 110);   // both weights 1: the current frame
  ExpectRecord(a, 1, 115, 110);  // 25 + 75 + 15 + 0.5
  ExpectRecord(a, 2, 150, 110);  // 50 + 100 + 0: the mean of both sides
  ExpectRecord(a, 3, 120, 110);  // 0 + 100 + 20 + 0.5
  ExpectSparesUntouched(a);
}

}  // namespace
