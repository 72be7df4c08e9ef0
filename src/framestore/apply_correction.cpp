// Applying the correction: four curves built once, then one table lookup per
// colour sample over contiguous plane rows.
#include "framestore/apply_correction.h"

#include <cstddef>

#include "framestore/curves.h"
#include "framestore/samples.h"

namespace autocolor {
namespace {

constexpr int kCurveCount = 4;  // master, red, green, blue

// Rewrites planes 1..3 through curves 1..3.  Row step and plane size are
// counted in samples: the row bytes, halved by a shift for 16-bit samples.
template <typename T>
void ApplyToPlanes(const AnalysisSettings& settings, const LevelsCurve* curves) {
  const ptrdiff_t rowStep = sizeof(T) == 2 ? settings.planeRowBytes >> 1 : settings.planeRowBytes;
  const ptrdiff_t planeSize = static_cast<ptrdiff_t>(settings.height) * rowStep;
  T* planes = static_cast<T*>(settings.data);
  for (int c = kRedLevels; c <= kBlueLevels; ++c) {
    const T* table = TableOf(curves[c], T{});
    for (int32_t y = 0; y < settings.height; ++y) {
      T* row = planes + c * planeSize + y * rowStep;
      CorrectSamples(row, row, settings.width, table);
    }
  }
}

}  // namespace

void ApplyCorrection(const AnalysisSettings& settings, const ChannelLevels* levels) {
  if (levels == nullptr) return;
  const bool deep = settings.bitsPerSample == 16;
  LevelsCurve curves[kCurveCount] = {LevelsCurve(deep), LevelsCurve(deep), LevelsCurve(deep),
                                     LevelsCurve(deep)};
  BuildLevelsCurves(levels, curves);
  // Edge case: nothing to rewrite.  The curves are still built (as every
  // frame builds them), but an empty frame or a missing buffer is not walked.
  if (settings.data == nullptr || settings.height <= 0 || settings.width <= 0) return;
  if (settings.bitsPerSample == 8)
    ApplyToPlanes<uint8_t>(settings, curves);
  else if (deep)
    ApplyToPlanes<uint16_t>(settings, curves);
}

}  // namespace autocolor
