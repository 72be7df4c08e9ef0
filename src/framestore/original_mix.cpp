// The rows of a store that mixes the original in; see original_mix.h.
#include "framestore/original_mix.h"

#include "shared/simd_target.h"

#if AUTOCOLOR_AVX2_PATHS
#include <immintrin.h>
#endif

namespace autocolor {
namespace {

void TakeMixedWhereOpaqueBaseline(const uint8_t* mixed, const uint8_t* alpha, uint8_t* row,
                                  int32_t count) {
  for (int32_t x = 0; x < count; ++x) row[x] = alpha[x] != 0 ? mixed[x] : row[x];
}

void MixRowWithOriginalBaseline(const uint16_t* corrected, const uint16_t* alpha, uint16_t* row,
                                int32_t count, uint32_t f) {
  for (int32_t x = 0; x < count; ++x) {
    const uint16_t o = row[x];
    const auto m = static_cast<uint16_t>(MixWithOriginal(corrected[x], o, f));
    row[x] = alpha[x] != 0 ? m : o;
  }
}

#if AUTOCOLOR_AVX2_PATHS

AUTOCOLOR_TARGET_AVX2 void TakeMixedWhereOpaqueAvx2(const uint8_t* mixed, const uint8_t* alpha,
                                                    uint8_t* row, int32_t count) {
  const __m256i zero = _mm256_setzero_si256();
  int32_t x = 0;
  for (; x + 32 <= count; x += 32) {
    const __m256i m = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(mixed + x));
    const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(alpha + x));
    const __m256i o = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(row + x));
    const __m256i transparent = _mm256_cmpeq_epi8(a, zero);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(row + x), _mm256_blendv_epi8(m, o, transparent));
  }
  TakeMixedWhereOpaqueBaseline(mixed + x, alpha + x, row + x, count - x);
}

// MixWithOriginal of eight samples in 32-bit lanes: every product is below
// 2^32, so the low halves that a 32-bit multiply keeps are whole.
AUTOCOLOR_TARGET_AVX2 inline __m256i Mix8(__m128i corrected, __m128i original, __m256i g,
                                          __m256i f) {
  const __m256i c = _mm256_mullo_epi32(_mm256_cvtepu16_epi32(corrected), g);
  const __m256i o = _mm256_mullo_epi32(_mm256_cvtepu16_epi32(original), f);
  const __m256i sum = _mm256_add_epi32(_mm256_add_epi32(c, o), _mm256_set1_epi32(32768));
  return _mm256_srli_epi32(sum, 16);
}

AUTOCOLOR_TARGET_AVX2 void MixRowWithOriginalAvx2(const uint16_t* corrected, const uint16_t* alpha,
                                                  uint16_t* row, int32_t count, uint32_t f) {
  const __m256i fv = _mm256_set1_epi32(static_cast<int32_t>(f));
  const __m256i gv = _mm256_set1_epi32(static_cast<int32_t>(uint32_t(kBlendUnity) - f));
  const __m256i zero = _mm256_setzero_si256();
  int32_t x = 0;
  for (; x + 16 <= count; x += 16) {
    const __m256i c = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(corrected + x));
    const __m256i o = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(row + x));
    const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(alpha + x));
    const __m256i low = Mix8(_mm256_castsi256_si128(c), _mm256_castsi256_si128(o), gv, fv);
    const __m256i high =
        Mix8(_mm256_extracti128_si256(c, 1), _mm256_extracti128_si256(o, 1), gv, fv);
    // Each mix is at most 65535, which the pack keeps; it works within
    // 128-bit lanes, and the permute puts the quarters back in order.
    const __m256i m = _mm256_permute4x64_epi64(_mm256_packus_epi32(low, high), 0xd8);
    const __m256i transparent = _mm256_cmpeq_epi16(a, zero);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(row + x), _mm256_blendv_epi8(m, o, transparent));
  }
  MixRowWithOriginalBaseline(corrected + x, alpha + x, row + x, count - x, f);
}

#endif

}  // namespace

void MixTableWithOriginal(const uint8_t* table, uint32_t f, uint8_t* mixed) {
  for (uint32_t i = 0; i < 256; ++i)
    mixed[i] = static_cast<uint8_t>(MixWithOriginal(table[i], i, f));
}

void TakeMixedWhereOpaque(const uint8_t* mixed, const uint8_t* alpha, uint8_t* row, int32_t count) {
#if AUTOCOLOR_AVX2_PATHS
  if (ActiveSimdTarget() == SimdTarget::kAvx2)
    return TakeMixedWhereOpaqueAvx2(mixed, alpha, row, count);
#endif
  TakeMixedWhereOpaqueBaseline(mixed, alpha, row, count);
}

void MixRowWithOriginal(const uint16_t* corrected, const uint16_t* alpha, uint16_t* row,
                        int32_t count, uint32_t f) {
#if AUTOCOLOR_AVX2_PATHS
  if (ActiveSimdTarget() == SimdTarget::kAvx2)
    return MixRowWithOriginalAvx2(corrected, alpha, row, count, f);
#endif
  MixRowWithOriginalBaseline(corrected, alpha, row, count, f);
}

}  // namespace autocolor
