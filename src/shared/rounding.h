// Doubles to integers, the one way every layer rounds.
//
// The curves, the clip points, the levels and the midtone gammas all turn
// doubles into integer fields, and every such rounding is part of the
// result: it must come out the same wherever it happens.  Rounding is to
// nearest with halves away from zero, and a value that does not fit the
// target saturates instead of wrapping.
#pragma once

#include <cstdint>

namespace autocolor {

// x rounded to the nearest integer, halves away from zero: floor(x + 0.5) for
// x >= 0, -floor(0.5 - x) below.  Saturates to the int32 range (infinities
// included); NaN gives 0.
int32_t RoundToInt(double x);

// v limited to the int16 range -32768..32767.
constexpr int16_t LimitToInt16(int32_t v) {
  return static_cast<int16_t>(v < -32768 ? -32768 : (v > 32767 ? 32767 : v));
}

// x rounded as RoundToInt and limited to the levels 0..255.
inline uint8_t RoundToLevel(double x) {
  const int32_t rounded = RoundToInt(x);
  return static_cast<uint8_t>(rounded < 0 ? 0 : (rounded > 255 ? 255 : rounded));
}

}  // namespace autocolor
