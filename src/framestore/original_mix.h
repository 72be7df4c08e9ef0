// The corrected colour mixed with the original where both share one alpha.
//
// "Blend With Original" weights each side's colour by its alpha times its
// share of the factor f (units of 1/65536): wA = alphaA * (65536 - f) for
// the corrected side, wB = alphaB * f for the original, and a colour sample
// becomes (a * wA + b * wB + W / 2) / W with W = wA + wB.  In the render the
// corrected frame's alpha is the original's, and with one alpha on both
// sides the alpha cancels out of that quotient exactly: W is alpha * 65536,
// W / 2 is alpha * 32768, and the floor of a quotient whose numerator and
// denominator share a factor is the floor without it.  What is left is a
// multiply, an add and a shift, the same for every pixel that is not
// transparent, instead of a division per sample.  A transparent pixel
// (alpha 0, so wA = 0) takes the original's colour.  The alpha itself comes
// out unchanged: (alpha * 65536 + 32768) >> 16 is alpha.
#pragma once

#include <cstdint>

namespace autocolor {

// Full weight of the original in a blend factor.
constexpr int32_t kBlendUnity = 65536;

// (corrected * (65536 - f) + original * f + 32768) >> 16, for a factor f in
// 1..65536: the blend of two samples whose pixels share a nonzero alpha.
// Every intermediate fits 32 bits for any pair of 16-bit samples
// (65535 * 65536 + 32768 < 2^32).
constexpr uint32_t MixWithOriginal(uint32_t corrected, uint32_t original, uint32_t f) {
  return (corrected * (uint32_t(kBlendUnity) - f) + original * f + 32768u) >> 16;
}

// The rows of a store that mixes the original in as it writes (the frame
// store's StoreCorrectedMixed).  At 8 bits the mix of a sample depends on
// nothing but its level, so it is folded into the curve's table once per
// frame and a row needs only its lookups and the choice of its transparent
// pixels; at 16 bits the original's low bits count too, and each row is
// looked up first and mixed after.  Both have an AVX2 variant, chosen by
// ActiveSimdTarget (shared/simd_target.h), with the same results.

// mixed[i] = MixWithOriginal(table[i], i, f) for the 256 entries of an
// 8-bit table.
void MixTableWithOriginal(const uint8_t* table, uint32_t f, uint8_t* mixed);

// row[x] = mixed[x] where alpha[x] is not 0, for the `count` samples; a
// transparent pixel keeps its original.
void TakeMixedWhereOpaque(const uint8_t* mixed, const uint8_t* alpha, uint8_t* row, int32_t count);

// row[x] = MixWithOriginal(corrected[x], row[x], f) where alpha[x] is not
// 0, for the `count` samples of an original row; a transparent pixel keeps
// its original.
void MixRowWithOriginal(const uint16_t* corrected, const uint16_t* alpha, uint16_t* row,
                        int32_t count, uint32_t f);

}  // namespace autocolor
