// Levels of eight samples at once, for the pixel passes on x86-64.
//
// The passes spend their time filing pixels into bins; reading the samples,
// turning them into levels and forming what a pixel adds to a bin cost about
// as much again when done one sample at a time.  SSE2 (part of every x86-64
// processor, so no build flag is needed) does those steps for eight pixels
// in a few instructions.  Everything is integer arithmetic that gives
// exactly LevelOfSample's levels; on other processors the passes take their
// plain loops, with the same results.
#pragma once

#include <cstdint>

#include "analysis/color_bins.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#define AUTOCOLOR_LEVEL_VECTORS 1
#else
#define AUTOCOLOR_LEVEL_VECTORS 0
#endif

namespace autocolor {

#if AUTOCOLOR_LEVEL_VECTORS

// The levels of samples[0..7] in eight 16-bit lanes.
inline __m128i LevelsOf8(const uint8_t* samples) {
  const __m128i bytes = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(samples));
  return _mm_unpacklo_epi8(bytes, _mm_setzero_si128());
}

// The levels of samples[0..7]: ((min(v, 32768) * 255 + 16384) >> 15).  With
// P = v * 510 split into 16-bit halves hi and lo, that is
// (P + 32768) >> 16 = hi + (lo >> 15), and for v <= 32768 it never exceeds
// 255, so the low 8 bits are the whole level.
inline __m128i LevelsOf8(const uint16_t* samples) {
  __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(samples));
  const __m128i full = _mm_set1_epi16(static_cast<int16_t>(0x8000));
  v = _mm_sub_epi16(v, _mm_subs_epu16(v, full));  // min(v, 32768), unsigned
  const __m128i scale = _mm_set1_epi16(510);
  return _mm_add_epi16(_mm_mulhi_epu16(v, scale), _mm_srli_epi16(_mm_mullo_epi16(v, scale), 15));
}

// What pixels 0..7 with the levels in r, g and b add to a bin (see
// ColorBinPartials): (r, g, b, 1) in 32-bit lanes, one pixel to a vector.
inline void PixelLanesOf8(__m128i r, __m128i g, __m128i b, ColorBinPartials::Lanes lanes[8]) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i one = _mm_set1_epi16(1);
  // Two pixels to a vector in 16-bit lanes first, then widened.
  const __m128i rgLow = _mm_unpacklo_epi16(r, g), rgHigh = _mm_unpackhi_epi16(r, g);
  const __m128i b1Low = _mm_unpacklo_epi16(b, one), b1High = _mm_unpackhi_epi16(b, one);
  const __m128i pairs[4] = {_mm_unpacklo_epi32(rgLow, b1Low), _mm_unpackhi_epi32(rgLow, b1Low),
                            _mm_unpacklo_epi32(rgHigh, b1High), _mm_unpackhi_epi32(rgHigh, b1High)};
  for (int q = 0; q < 4; ++q) {
    lanes[2 * q] = reinterpret_cast<ColorBinPartials::Lanes>(_mm_unpacklo_epi16(pairs[q], zero));
    lanes[2 * q + 1] =
        reinterpret_cast<ColorBinPartials::Lanes>(_mm_unpackhi_epi16(pairs[q], zero));
  }
}

// The eight 16-bit lanes of v in memory, for the scalar part of a pass.
inline void StoreLanes(__m128i v, uint16_t (&to)[8]) {
  _mm_storeu_si128(reinterpret_cast<__m128i*>(to), v);
}

#endif

}  // namespace autocolor
