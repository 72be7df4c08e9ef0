// Histograms of host frames and the distances between them; see
// scene_detection.h.
#include "smoothing/scene_detection.h"

#include <algorithm>
#include <cstddef>
#include <iterator>
#include <limits>

#include "framestore/host_frame.h"
#include "framestore/samples.h"
#include "hostlink/param_checkout.h"
#include "params/params.h"

namespace autocolor {
namespace {

// Samples of one interleaved pixel: alpha, red, green, blue.
constexpr int kPixelSamples = 4;

// Counts colour samples first..last (1 red, 2 green, 3 blue) of every
// pixel into their quarters; T is the sample type.  A 16-bit frame's rows
// lie rowBytes / 2 samples apart (signed, truncating), an 8-bit frame's
// rowBytes.
template <typename T, int kFirst, int kLast>
void CountInterleaved(const World& frame, HistogramSet* hist) {
  const T* base = static_cast<const T*>(frame.data);
  const ptrdiff_t rowSamples = frame.rowBytes / static_cast<int32_t>(sizeof(T));
  for (int32_t y = 0; y < frame.height; ++y) {
    const T* pixel = base + static_cast<ptrdiff_t>(y) * rowSamples;
    for (int32_t x = 0; x < frame.width; ++x, pixel += kPixelSamples)
      for (int c = kFirst; c <= kLast; ++c)
        ++hist->bins[c * kHistogramBins + LevelOfSample(pixel[c])];
  }
}

// The quarters first..last of `frame`, every counter cleared first.
template <int kFirst, int kLast>
void CountLayer(const World* frame, HistogramSet* hist) {
  if (!hist) return;
  std::fill(std::begin(hist->bins), std::end(hist->bins), 0);
  if (!frame || !frame->data || frame->width <= 0 || frame->height <= 0) return;
  VisitFrameSamples(*frame, [&](auto sample) {
    CountInterleaved<decltype(sample), kFirst, kLast>(*frame, hist);
  });
}

// Sum of |a - b| over one quarter, in bin order, each term added as a
// double.  The difference is taken wide so that no pair of counts can
// overflow it.
double QuarterDifference(const int32_t* a, const int32_t* b) {
  double sum = 0.0;
  for (int i = 0; i < kHistogramBins; ++i) {
    const int64_t d = int64_t{a[i]} - int64_t{b[i]};
    sum += static_cast<double>(d < 0 ? -d : d);
  }
  return sum;
}

double QuarterDistance(const HistogramSet& a, const HistogramSet& b, int quarter, int32_t pixels) {
  const double s =
      QuarterDifference(a.bins + quarter * kHistogramBins, b.bins + quarter * kHistogramBins);
  // Edge case: a frame without pixels.  There is nothing to divide by; any
  // difference at all then counts as a complete change.
  if (pixels <= 0) return s > 0.0 ? 1.0 : 0.0;
  const double distance = s / static_cast<double>(pixels);
  return distance > 1.0 ? 1.0 : distance;
}

}  // namespace

void BuildLayerHistograms(const World* frame, HistogramSet* hist) {
  CountLayer<kRedQuarter, kBlueQuarter>(frame, hist);
}

void BuildLayerRedHistogram(const World* frame, HistogramSet* hist) {
  CountLayer<kRedQuarter, kRedQuarter>(frame, hist);
}

KxErr CheckCurrentFrameOut(const InData* inData) {
  if (!inData) return kKxErrInternal;
  ParamCheckout input(inData);
  if (KxErr err = input.CheckOut(kParamInput, inData->currentTime)) return err;
  return input.CheckIn();
}

KxErr HistogramDistance(const HistogramSet* a, const HistogramSet* b, int32_t pixels,
                        HistogramDistances* out) {
  if (!a || !b || !out) return kKxErrInternal;
  out->composite = QuarterDistance(*a, *b, kCompositeQuarter, pixels);
  out->red = QuarterDistance(*a, *b, kRedQuarter, pixels);
  out->green = QuarterDistance(*a, *b, kGreenQuarter, pixels);
  out->blue = QuarterDistance(*a, *b, kBlueQuarter, pixels);
  return kKxErrNone;
}

bool IsSceneCut(double red, double green, double blue, int32_t sceneDetect) {
  if (sceneDetect != 0 && (red >= 0.5 || green >= 0.5 || blue >= 0.5)) return true;
  return red >= 1.0 && green >= 1.0 && blue >= 1.0;
}

int32_t PixelCount(const World& frame) {
  if (frame.width <= 0 || frame.height <= 0) return 0;
  const int64_t pixels = int64_t{frame.width} * int64_t{frame.height};
  return static_cast<int32_t>(std::min<int64_t>(pixels, std::numeric_limits<int32_t>::max()));
}

}  // namespace autocolor
