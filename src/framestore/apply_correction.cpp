// Applying the correction: four curves built once, then one table lookup per
// colour sample over contiguous plane rows.
#include "framestore/apply_correction.h"

#include "framestore/correct_samples.h"
#include "framestore/curves.h"
#include "framestore/plane_view.h"

namespace autocolor {
namespace {

// Builds the curves of `levels` for samples of type T and rewrites planes
// 1..3 through curves 1..3.  The curves come first, for an empty frame too:
// every frame builds them, and an allocation failure leaves the planes as
// they were.
template <typename T>
void CorrectPlanes(const PlaneView<T>& planes, const ChannelLevels* levels) {
  const FrameCurves curves(levels, kLooksUpTable16<T>);
  for (int c = kRedPlane; c <= kBluePlane; ++c) {
    const T* table = curves.Table<T>(c);
    for (int32_t y = 0; y < planes.height(); ++y) {
      T* row = planes.Row(c, y);
      CorrectSamples(row, row, planes.width(), table);
    }
  }
}

}  // namespace

void ApplyCorrection(const AnalysisSettings& settings, const ChannelLevels* levels) {
  if (levels == nullptr) return;
  VisitPlanes(settings, [&](const auto& planes) { CorrectPlanes(planes, levels); });
}

}  // namespace autocolor
