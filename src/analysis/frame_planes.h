// Reading the colour planes of a frame as levels.
//
// The analysis walks a frame held as separate channel planes (alpha, red,
// green, blue, one after another without padding between planes) and works
// on the 8-bit level scale for both sample depths.  This header holds the
// one place that knows how to find a plane row, and the dispatch that picks
// the sample type once per pass so that each pixel pass is a single template
// body for 8- and 16-bit frames.  Samples become levels through
// LevelOfSample, the mapping the histograms use.
#pragma once

#include <cstddef>
#include <cstdint>

#include "analysis/analysis_records.h"
#include "framestore/samples.h"

namespace autocolor {

// Row access to the red, green and blue planes of one frame.
template <typename Sample>
class ColorPlaneRows {
 public:
  explicit ColorPlaneRows(const AnalysisSettings& settings)
      : base_(static_cast<const unsigned char*>(settings.data)),
        planeBytes_(static_cast<std::ptrdiff_t>(settings.height) * settings.planeRowBytes),
        rowBytes_(settings.planeRowBytes) {}

  // Row y of plane k (1 red, 2 green, 3 blue).
  const Sample* Row(int plane, int32_t y) const {
    return reinterpret_cast<const Sample*>(base_ + plane * planeBytes_ +
                                           static_cast<std::ptrdiff_t>(y) * rowBytes_);
  }

 private:
  const unsigned char* base_;  // plane 0 (alpha), the start of the buffer
  std::ptrdiff_t planeBytes_;  // bytes from one plane to the next
  std::ptrdiff_t rowBytes_;    // bytes from one row of a plane to the next
};

// Calls pass(Sample{}) with the frame's sample type.  Does nothing for a
// depth other than 8 or 16 bits, an empty frame or a missing buffer: such a
// frame contributes no pixels.
template <typename Pass>
void DispatchSampleType(const AnalysisSettings& settings, Pass&& pass) {
  if (settings.data == nullptr || settings.height <= 0 || settings.width <= 0) return;
  if (settings.bitsPerSample == 8) {
    pass(uint8_t{});
  } else if (settings.bitsPerSample == 16) {
    pass(uint16_t{});
  }
}

}  // namespace autocolor
