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

// to[x] = MixWithOriginal(corrected[x], original[x], f) where alpha[x] is
// not 0, and original[x] where it is 0, for the `count` colour samples of a
// row whose pixels share their alpha on both sides.  `to` may be
// `original`.
template <typename T>
void MixRowWithOriginal(const T* corrected, const T* alpha, const T* original, T* to, int32_t count,
                        uint32_t f) {
  for (int32_t x = 0; x < count; ++x) {
    const T o = original[x];
    const T mixed = static_cast<T>(MixWithOriginal(corrected[x], o, f));
    to[x] = alpha[x] != 0 ? mixed : o;
  }
}

}  // namespace autocolor
