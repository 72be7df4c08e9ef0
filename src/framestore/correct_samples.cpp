// Rows of samples through a curve's table; see correct_samples.h.
#include "framestore/correct_samples.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "framestore/byte_table_avx2.h"
#include "framestore/curves.h"
#include "framestore/samples.h"
#include "shared/simd_target.h"

#if AUTOCOLOR_AVX2_PATHS
#include <immintrin.h>
#endif

namespace autocolor {
namespace {

// The baseline at 8 bits: the samples are read and written a 64-bit word at
// a time (eight samples); the lookups stay one per sample, but the loads and
// stores of the samples themselves drop to one per word.  The tail shorter
// than a word goes sample by sample.
void CorrectSamplesBaseline(const uint8_t* from, uint8_t* to, int32_t count, const uint8_t* table) {
  constexpr int kPerWord = sizeof(uint64_t);
  int32_t x = 0;
  for (; x + kPerWord <= count; x += kPerWord) {
    uint64_t word;
    std::memcpy(&word, from + x, sizeof word);
    uint64_t corrected = 0;
    for (int k = 0; k < kPerWord; ++k)
      corrected |= static_cast<uint64_t>(table[static_cast<uint8_t>(word >> (8 * k))]) << (8 * k);
    std::memcpy(to + x, &corrected, sizeof corrected);
  }
  for (; x < count; ++x) to[x] = CorrectedSample(table, from[x]);
}

// The baseline at 16 bits: packing four lookups into a word saves less than
// it costs, so the lookups go straight to `to`, and on x86-64 the table
// indices of eight samples (clamped to 32768, shifted right by 3) are formed
// at once with SSE2.
void CorrectSamplesBaseline(const uint16_t* from, uint16_t* to, int32_t count,
                            const uint16_t* table) {
  int32_t x = 0;
#if defined(__SSE2__)
  const __m128i full = _mm_set1_epi16(static_cast<int16_t>(kMaxSample16));
  for (; x + 8 <= count; x += 8) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + x));
    v = _mm_srli_epi16(_mm_sub_epi16(v, _mm_subs_epu16(v, full)), 3);  // min(v, 32768) >> 3
    uint16_t index[8];
    _mm_storeu_si128(reinterpret_cast<__m128i*>(index), v);
    for (int k = 0; k < 8; ++k) to[x + k] = table[index[k]];
  }
#endif
  for (; x < count; ++x) to[x] = CorrectedSample(table, from[x]);
}

#if AUTOCOLOR_AVX2_PATHS

AUTOCOLOR_TARGET_AVX2 void CorrectSamplesAvx2(const uint8_t* from, uint8_t* to, int32_t count,
                                              const uint8_t* table) {
  const ByteTableAvx2 lookup(table);
  int32_t x = 0;
  for (; x + 32 <= count; x += 32) {
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from + x));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(to + x), lookup.Lookup(v));
  }
  for (; x < count; ++x) to[x] = CorrectedSample(table, from[x]);
}

// Entries of eight 32-bit table indices (0..4096) of a 16-bit table, in
// 32-bit lanes.  A 32-bit gather at entry i reads entries i and i + 1; the
// last entry has no neighbour inside the table, so its lanes are left out
// of the gather and take the entry from `last` instead.
AUTOCOLOR_TARGET_AVX2 inline __m256i GatherEntries(const uint16_t* table, __m256i index,
                                                   __m256i last) {
  const __m256i inside = _mm256_cmpgt_epi32(_mm256_set1_epi32(kCurveTable16Last), index);
  const __m256i pairs =
      _mm256_mask_i32gather_epi32(last, reinterpret_cast<const int*>(table), index, inside, 2);
  return _mm256_and_si256(pairs, _mm256_set1_epi32(0xffff));
}

AUTOCOLOR_TARGET_AVX2 void CorrectSamplesAvx2(const uint16_t* from, uint16_t* to, int32_t count,
                                              const uint16_t* table) {
  const __m256i full = _mm256_set1_epi16(static_cast<int16_t>(kMaxSample16));
  const __m256i last = _mm256_set1_epi32(table[kCurveTable16Last]);
  int32_t x = 0;
  for (; x + 16 <= count; x += 16) {
    __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from + x));
    v = _mm256_srli_epi16(_mm256_min_epu16(v, full), 3);
    const __m256i low =
        GatherEntries(table, _mm256_cvtepu16_epi32(_mm256_castsi256_si128(v)), last);
    const __m256i high =
        GatherEntries(table, _mm256_cvtepu16_epi32(_mm256_extracti128_si256(v, 1)), last);
    // The pack works within 128-bit lanes; the permute puts the quarters
    // back in order.
    const __m256i packed = _mm256_permute4x64_epi64(_mm256_packus_epi32(low, high), 0xd8);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(to + x), packed);
  }
  for (; x < count; ++x) to[x] = CorrectedSample(table, from[x]);
}

#endif

// The variant of the active target.
template <typename T>
void CorrectSamplesOn(const T* from, T* to, int32_t count, const T* table) {
#if AUTOCOLOR_AVX2_PATHS
  if (ActiveSimdTarget() == SimdTarget::kAvx2) {
    CorrectSamplesAvx2(from, to, count, table);
    return;
  }
#endif
  CorrectSamplesBaseline(from, to, count, table);
}

}  // namespace

void CorrectSamples(const uint8_t* from, uint8_t* to, int32_t count, const uint8_t* table) {
  CorrectSamplesOn(from, to, count, table);
}

void CorrectSamples(const uint16_t* from, uint16_t* to, int32_t count, const uint16_t* table) {
  CorrectSamplesOn(from, to, count, table);
}

}  // namespace autocolor
