// Rows of samples through a curve's table: the inner loop of applying the
// correction and of storing corrected planes.
//
// Every colour sample of a frame is one table lookup, so this loop is most
// of what a correction costs.  It comes in a baseline variant (SSE2 on
// x86-64, where 64-bit words carry eight 8-bit samples in and out) and an
// AVX2 variant, chosen per call by ActiveSimdTarget (shared/simd_target.h):
// at 8 bits the AVX2 variant looks 32 samples up at once in byte shuffles,
// at 16 bits it gathers 8 table entries with one instruction.  Both give
// exactly CorrectedSample's entries (curves.h).
#pragma once

#include <cstdint>

namespace autocolor {

// to[i] = CorrectedSample(table, from[i]) for the `count` samples; from and
// to may be the same row.  `table` is a curve's 256-entry 8-bit table or its
// 4097-entry 16-bit table (TableOf).
void CorrectSamples(const uint8_t* from, uint8_t* to, int32_t count, const uint8_t* table);
void CorrectSamples(const uint16_t* from, uint16_t* to, int32_t count, const uint16_t* table);

}  // namespace autocolor
