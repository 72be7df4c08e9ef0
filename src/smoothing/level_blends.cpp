// The blends of temporal smoothing; see level_blends.h.
#include "smoothing/level_blends.h"

#include <cstdint>

namespace autocolor {
namespace {

// Records a blend works on: master, red, green, blue.
constexpr int kBlendedRecords = 4;

// The four values of a record that blends write; gammaX100 is not one.
constexpr int16_t ChannelLevels::*kBlendedValues[] = {
    &ChannelLevels::inputBlack, &ChannelLevels::inputWhite, &ChannelLevels::outputBlack,
    &ChannelLevels::outputWhite};

// The blended value, rounded as the blends round: the formula already holds
// the + 0.5, so this only truncates toward zero.  Blends are convex, so the
// value lies inside the 16-bit range.
int16_t Truncated(double value) {
  return static_cast<int16_t>(static_cast<int32_t>(value));
}

// Applies `formula(record, field)` to every blended value of records 0..3 of
// `target`.
template <typename Formula>
void ForEachBlendedValue(LevelsBlock* target, Formula formula) {
  for (int k = 0; k < kBlendedRecords; ++k)
    for (int16_t ChannelLevels::*field : kBlendedValues)
      target->channel[k].*field = Truncated(formula(k, field));
}

}  // namespace

void BlendStep(const LevelsBlock& x, LevelsBlock* y, const LevelWeights& w) {
  ForEachBlendedValue(y, [&](int k, int16_t ChannelLevels::*f) {
    const double yv = y->channel[k].*f, xv = x.channel[k].*f;
    return yv * (1.0 - w[k]) + xv * w[k] + 0.5;
  });
}

void BlendTowardCurrent(const LevelsBlock& l, LevelsBlock* s, const LevelWeights& w) {
  ForEachBlendedValue(s, [&](int k, int16_t ChannelLevels::*f) {
    const double sv = s->channel[k].*f, lv = l.channel[k].*f;
    return sv * (1.0 - w[k]) * 0.5 + lv * (1.0 + w[k]) * 0.5 + 0.5;
  });
}

void BlendBothSides(const LevelsBlock& l, LevelsBlock* a, const LevelsBlock& b,
                    const LevelWeights& wb, const LevelWeights& wf) {
  ForEachBlendedValue(a, [&](int k, int16_t ChannelLevels::*f) {
    const double av = a->channel[k].*f, bv = b.channel[k].*f, lv = l.channel[k].*f;
    return av * (1.0 - wb[k]) * 0.5 + (1.0 - wf[k]) * bv * 0.5 + (wf[k] + wb[k]) * lv * 0.5 + 0.5;
  });
}

}  // namespace autocolor
