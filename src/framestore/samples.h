// Sample ranges of the two frame depths, and how a sample becomes a level.
//
// An 8-bit sample runs 0..255.  A 16-bit sample runs 0..32768, not 65535:
// 32768 is full intensity and 16384 the half value, which lets a sample be
// scaled by a power of two.  Levels, histograms and curves all work on the
// 8-bit scale 0..255 for both depths, so a 16-bit sample enters that scale as
// ((v * 255 + 16384) >> 15), that is v * 255 / 32768 rounded to nearest.
//
// A 16-bit sample above 32768 lies outside the range; wherever a sample
// becomes a level or a table index it is read as 32768, so that a stray value
// can never index past a table.  Inside the range nothing changes.
#pragma once

#include <cstddef>
#include <cstdint>

namespace autocolor {

constexpr int32_t kMaxLevel = 255;        // the highest level of the 8-bit scale
constexpr int32_t kMaxSample8 = 255;      // full intensity of an 8-bit sample
constexpr int32_t kMaxSample16 = 32768;   // full intensity of a 16-bit sample
constexpr int32_t kHalfSample8 = 128;     // the half value of an 8-bit sample
constexpr int32_t kHalfSample16 = 16384;  // the half value of a 16-bit sample

// The range of the samples of type T (uint8_t or uint16_t), the one place
// that ties a sample type to its depth.
template <typename T>
struct SampleRange;
template <>
struct SampleRange<uint8_t> {
  static constexpr int32_t kBits = 8;  // bits per sample, as frames and planes count them
  static constexpr int32_t kSignificantBits = 8;  // bits a full-intensity sample needs
  static constexpr int32_t kHalf = kHalfSample8;  // the half value
  static constexpr int32_t kMax = kMaxSample8;    // full intensity
  static constexpr int kByteShift = 0;            // log2 of the bytes per sample
};
template <>
struct SampleRange<uint16_t> {
  static constexpr int32_t kBits = 16;
  static constexpr int32_t kSignificantBits = 15;
  static constexpr int32_t kHalf = kHalfSample16;
  static constexpr int32_t kMax = kMaxSample16;
  static constexpr int kByteShift = 1;
};

// A signed byte count (a row step of a host frame or of a plane) in whole
// samples of type T, rounded down: an arithmetic shift, so that a negative
// step of a bottom-up frame stays negative.
template <typename T>
constexpr ptrdiff_t SamplesInBytes(int32_t bytes) {
  return static_cast<ptrdiff_t>(bytes >> SampleRange<T>::kByteShift);
}

// The 16-bit sample limited to the sample range 0..32768.
constexpr uint16_t ClampSample16(uint16_t v) {
  return v > kMaxSample16 ? static_cast<uint16_t>(kMaxSample16) : v;
}

// The level (0..255) of an 8-bit sample: the sample itself.
constexpr uint8_t LevelOfSample(uint8_t v) {
  return v;
}

// The level (0..255) of a 16-bit sample: ((v * 255 + 16384) >> 15), low 8
// bits.  32768 gives 255, 64 gives 0, 65 gives 1.
constexpr uint8_t LevelOfSample(uint16_t v) {
  return static_cast<uint8_t>(((static_cast<int32_t>(ClampSample16(v)) * 255 + 16384) >> 15) &
                              0xff);
}

}  // namespace autocolor
