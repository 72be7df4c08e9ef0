// A frame's four channel planes, seen as samples of one type.
//
// The frame store holds a frame as four planes (alpha, red, green, blue)
// one after another, and hands them on to the analysis and the correction
// as an AnalysisSettings record, whose data pointer has lost the sample
// type.  VisitPlanes is the one place that gives it back: it reads the
// depth the store wrote into the record and calls a pixel pass with a
// PlaneView<uint8_t> or a PlaneView<uint16_t>, so that each pass is a single
// template over the sample type and finds its rows without knowing how the
// planes are laid out.  The pixel passes (histograms, extreme colours,
// neutral midtones, the correction) are those templates; a processor-
// specific variant of a pass belongs inside its template, below the visit.
#pragma once

#include <cstddef>
#include <cstdint>

#include "framestore/samples.h"
#include "shared/records.h"

namespace autocolor {

// The planes of a frame store, in buffer order.
enum FramePlane : int32_t { kAlphaPlane = 0, kRedPlane = 1, kGreenPlane = 2, kBluePlane = 3 };
constexpr int32_t kColourPlaneCount = 3;  // red, green, blue: planes 1..3

// Row access to the four planes of one frame: plane k starts height rows
// after plane k - 1, and the rows of a plane lie rowStep samples apart
// (at least width, more when the rows are padded).
template <typename T>
class PlaneView {
 public:
  // A view without rows or columns.
  PlaneView() = default;
  PlaneView(T* planes, int32_t width, int32_t height, ptrdiff_t rowStep)
      : planes_(planes),
        width_(width),
        height_(height),
        rowStep_(rowStep),
        planeStep_(static_cast<ptrdiff_t>(height) * rowStep) {}

  // Row y of plane k (a FramePlane).
  T* Row(int k, int32_t y) const {
    return planes_ + k * planeStep_ + static_cast<ptrdiff_t>(y) * rowStep_;
  }
  int32_t width() const { return width_; }
  int32_t height() const { return height_; }

 private:
  T* planes_ = nullptr;      // plane 0, the start of the buffer
  int32_t width_ = 0;        // samples per row that belong to the frame
  int32_t height_ = 0;       // rows of each plane
  ptrdiff_t rowStep_ = 0;    // samples from one row of a plane to the next
  ptrdiff_t planeStep_ = 0;  // samples from one plane to the next
};

// The planes `settings` describes: height, width, planeRowBytes and data.
// Edge case: a frame without rows or columns, or without a buffer, is seen
// as a view without rows or columns, so that a pass over it reads nothing.
template <typename T>
PlaneView<T> PlanesOf(const AnalysisSettings& settings) {
  if (settings.data == nullptr || settings.height <= 0 || settings.width <= 0) return {};
  return PlaneView<T>(static_cast<T*>(settings.data), settings.width, settings.height,
                      SamplesInBytes<T>(settings.planeRowBytes));
}

// Calls pass(PlaneView<T>) on the planes `settings` describes, T the sample
// type of its bitsPerSample (8 or 16); an empty frame gets an empty view.  A
// depth other than 8 or 16 bits calls nothing: such a frame has no samples
// to read.
template <typename Pass>
void VisitPlanes(const AnalysisSettings& settings, Pass&& pass) {
  if (settings.bitsPerSample == SampleRange<uint8_t>::kBits)
    pass(PlanesOf<uint8_t>(settings));
  else if (settings.bitsPerSample == SampleRange<uint16_t>::kBits)
    pass(PlanesOf<uint16_t>(settings));
}

}  // namespace autocolor
