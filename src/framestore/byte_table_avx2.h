// A 256-entry byte table looked up 32 indices at a time on AVX2, for the
// pixel passes that map every level through a table (the correction, the
// neutral scan's scoring curves).  Only where the AVX2 paths are compiled
// (shared/simd_target.h); the functions carry the AVX2 target attribute
// and are called only when ActiveSimdTarget() is kAvx2.
#pragma once

#include <cstdint>

#include "shared/simd_target.h"

#if AUTOCOLOR_AVX2_PATHS
#include <immintrin.h>

namespace autocolor {

// A 256-entry byte table looked up 32 samples at a time.  A byte shuffle
// looks up 16 entries by the low four bits of each index and gives 0 where
// the index has its top bit set.  Each half of the table (indices below and
// from 128) is kept as eight differences: chunk k (16 entries) XOR chunk
// k - 1.  Shuffling chunk k by the index minus 16 k reaches exactly the
// indices from 16 k on of that half (below, the difference wraps and sets
// the top bit), so the XOR of the eight shuffles leaves the chunk the index
// lies in: T[i].  The two halves' results are then chosen by the index's
// top bit.
class ByteTableAvx2 {
 public:
  AUTOCOLOR_TARGET_AVX2 explicit ByteTableAvx2(const uint8_t* table) {
    for (int half = 0; half < 2; ++half)
      for (int k = 0; k < kChunks; ++k) {
        const uint8_t* chunk = table + 128 * half + 16 * k;
        __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(chunk));
        if (k > 0)
          d = _mm_xor_si128(d, _mm_loadu_si128(reinterpret_cast<const __m128i*>(chunk - 16)));
        differences_[half][k] = _mm256_broadcastsi128_si256(d);
      }
  }

  AUTOCOLOR_TARGET_AVX2 __m256i Lookup(__m256i index) const {
    const __m256i step = _mm256_set1_epi8(16);
    __m256i i = index;
    __m256i j = _mm256_xor_si256(index, _mm256_set1_epi8(static_cast<char>(0x80)));
    __m256i low = _mm256_shuffle_epi8(differences_[0][0], i);
    __m256i high = _mm256_shuffle_epi8(differences_[1][0], j);
    for (int k = 1; k < kChunks; ++k) {
      i = _mm256_sub_epi8(i, step);
      j = _mm256_sub_epi8(j, step);
      low = _mm256_xor_si256(low, _mm256_shuffle_epi8(differences_[0][k], i));
      high = _mm256_xor_si256(high, _mm256_shuffle_epi8(differences_[1][k], j));
    }
    return _mm256_blendv_epi8(low, high, index);
  }

 private:
  static constexpr int kChunks = 8;  // 16-entry chunks per half
  __m256i differences_[2][kChunks];  // [half][k]: chunk k XOR chunk k - 1, in both lanes
};

}  // namespace autocolor

#endif
