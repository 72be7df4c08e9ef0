// A frame held as four planes (alpha, red, green, blue) of one sample type,
// as the frame store lays them out, for tests that start from planes.
#pragma once

#include <cstdint>
#include <vector>

#include "shared/records.h"

namespace autocolor::testing {

template <typename T>
struct PlaneFrame {
  PlaneFrame(int32_t w, int32_t h, int32_t rowSamples = -1)
      : width(w),
        height(h),
        rowStep(rowSamples < 0 ? w : rowSamples),
        samples(4 * static_cast<size_t>(rowStep) * (h > 0 ? h : 0)) {}

  // The sample of column x, row y in plane k.
  T& At(int k, int32_t x, int32_t y) {
    return samples[(static_cast<size_t>(k) * height + y) * rowStep + x];
  }
  // Sets every sample of plane k to v.
  void FillPlane(int k, T v) {
    for (int32_t y = 0; y < height; ++y)
      for (int32_t x = 0; x < rowStep; ++x) At(k, x, y) = v;
  }
  // The description the analysis and the correction read.
  AnalysisSettings Settings() {
    AnalysisSettings s{};
    s.height = height;
    s.width = width;
    s.channelCount = 3;
    s.planeRowBytes = rowStep * static_cast<int32_t>(sizeof(T));
    s.bitsPerSample = 8 * static_cast<int32_t>(sizeof(T));
    s.data = samples.data();
    return s;
  }

  int32_t width;           // samples per plane row that count
  int32_t height;          // rows of each plane
  int32_t rowStep;         // samples from one plane row to the next (>= width)
  std::vector<T> samples;  // plane 0 alpha, then red, green, blue
};

}  // namespace autocolor::testing
