// Frame stores: de-interleaving a host frame into planes and back.
//
// Load and Store are the same walk in opposite directions: pixel position p
// of an interleaved pixel belongs to plane kPlaneAtPosition[layout][p].  The
// host's rows are found through HostRow (row bytes counted in samples, and
// negative for bottom-up frames); plane rows follow each other without
// padding.
#include "framestore/frame_store.h"

#include <algorithm>
#include <cstddef>
#include <limits>
#include <new>
#include <type_traits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "framestore/correct_samples.h"
#include "framestore/curves.h"
#include "framestore/host_frame.h"
#include "framestore/original_mix.h"
#include "framestore/samples.h"

namespace autocolor {
namespace {

constexpr int kChannels = 4;  // samples per interleaved pixel, and planes per store

// The plane of each interleaved position, per layout.
constexpr int kPlaneAtPosition[2][kChannels] = {
    {kAlphaPlane, kRedPlane, kGreenPlane, kBluePlane},  // ARGB
    {kBluePlane, kGreenPlane, kRedPlane, kAlphaPlane},  // BGRA
};

bool KnownLayout(PixelLayout layout) {
  return layout == ARGB || layout == BGRA;
}

// Samples of one plane, or std::bad_alloc when four of them would not fit in
// memory at all.
template <typename T>
size_t PlaneSamples(int32_t width, int32_t height) {
  const size_t samples = static_cast<size_t>(width) * static_cast<size_t>(height);
  if (width != 0 && samples / width != static_cast<size_t>(height)) throw std::bad_alloc();
  if (samples > std::numeric_limits<size_t>::max() / (kChannels * sizeof(T)))
    throw std::bad_alloc();
  return samples;
}

// One host row into four plane rows: interleaved position p goes to p<p>.
// The pointers never overlap (the planes are the store's own buffer), which
// is what lets the compiler turn the strided reads into vector shuffles.
template <typename T>
void DeinterleaveRow(const T* __restrict row, T* __restrict p0, T* __restrict p1, T* __restrict p2,
                     T* __restrict p3, int32_t width) {
  for (int32_t x = 0; x < width; ++x) {
    p0[x] = row[kChannels * x];
    p1[x] = row[kChannels * x + 1];
    p2[x] = row[kChannels * x + 2];
    p3[x] = row[kChannels * x + 3];
  }
}

#if defined(__SSE2__)
// DeinterleaveRow for 16-bit samples: the compiler's own vectorisation of
// the strided reads leaves most of the time in single-sample moves, so
// eight pixels at a time are transposed here in three rounds of unpacks
// (samples, then pairs, then halves).
inline void DeinterleaveRow(const uint16_t* __restrict row, uint16_t* __restrict p0,
                            uint16_t* __restrict p1, uint16_t* __restrict p2,
                            uint16_t* __restrict p3, int32_t width) {
  int32_t x = 0;
  for (; x + 8 <= width; x += 8) {
    const auto* in = reinterpret_cast<const __m128i*>(row + kChannels * x);
    const __m128i a = _mm_loadu_si128(in), b = _mm_loadu_si128(in + 1);      // pixels 0-1, 2-3
    const __m128i c = _mm_loadu_si128(in + 2), d = _mm_loadu_si128(in + 3);  // 4-5, 6-7
    const __m128i ab0 = _mm_unpacklo_epi16(a, b), ab1 = _mm_unpackhi_epi16(a, b);
    const __m128i cd0 = _mm_unpacklo_epi16(c, d), cd1 = _mm_unpackhi_epi16(c, d);
    // Pixels 0-3 (then 4-7): positions 0 and 1, then 2 and 3.
    const __m128i low01 = _mm_unpacklo_epi16(ab0, ab1), low23 = _mm_unpackhi_epi16(ab0, ab1);
    const __m128i high01 = _mm_unpacklo_epi16(cd0, cd1), high23 = _mm_unpackhi_epi16(cd0, cd1);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p0 + x), _mm_unpacklo_epi64(low01, high01));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p1 + x), _mm_unpackhi_epi64(low01, high01));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p2 + x), _mm_unpacklo_epi64(low23, high23));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p3 + x), _mm_unpackhi_epi64(low23, high23));
  }
  for (; x < width; ++x) {
    p0[x] = row[kChannels * x];
    p1[x] = row[kChannels * x + 1];
    p2[x] = row[kChannels * x + 2];
    p3[x] = row[kChannels * x + 3];
  }
}
#endif

// Four plane rows into one host row, the reverse of DeinterleaveRow.
template <typename T>
void InterleaveRow(const T* __restrict p0, const T* __restrict p1, const T* __restrict p2,
                   const T* __restrict p3, T* __restrict row, int32_t width) {
  for (int32_t x = 0; x < width; ++x) {
    row[kChannels * x] = p0[x];
    row[kChannels * x + 1] = p1[x];
    row[kChannels * x + 2] = p2[x];
    row[kChannels * x + 3] = p3[x];
  }
}

// One colour row of an in-place store that mixes the original in, through
// `scratch` (a row of `count` samples).  At 8 bits `table` has the mix
// folded in (MixTableWithOriginal); at 16 bits it is the curve's own.
void CorrectAndMixRow(uint8_t* row, const uint8_t* alpha, int32_t count, const uint8_t* table,
                      uint32_t, uint8_t* scratch) {
  CorrectSamples(row, scratch, count, table);
  TakeMixedWhereOpaque(scratch, alpha, row, count);
}
void CorrectAndMixRow(uint16_t* row, const uint16_t* alpha, int32_t count, const uint16_t* table,
                      uint32_t mix, uint16_t* scratch) {
  CorrectSamples(row, scratch, count, table);
  MixRowWithOriginal(scratch, alpha, row, count, mix);
}

}  // namespace

template <typename T>
CFrameStore<T>::CFrameStore(PixelLayout layout, int32_t inPlace)
    : frame(nullptr),
      width(0),
      height(0),
      planeCount(0),
      bitsPerChannel(8),
      halfValue(0),
      significantBits(0),
      maxValue(0),
      layout(layout),
      inPlace(inPlace) {}

template <typename T>
void CFrameStore<T>::Unbind() {
  sourcePlanes.Free();
  resultPlanes.Free();
  frame = nullptr;
  width = height = 0;
  planeCount = 0;
}

template <typename T>
KxErr CFrameStore<T>::Attach(const World* newFrame) {
  // Edge case: the store's sample type is fixed at creation.  A frame of the
  // other depth would be read with the wrong sample size, running past its
  // rows, so it is refused like a missing frame.
  if (newFrame == nullptr || !HoldsSamplesOf<T>(*newFrame)) {
    Unbind();
    return kKxErrInternal;
  }
  // Unbound until the planes exist; storage of the right size is kept.
  frame = nullptr;
  width = height = 0;
  planeCount = 0;

  bitsPerChannel = SampleRange<T>::kBits;
  halfValue = static_cast<T>(SampleRange<T>::kHalf);
  significantBits = static_cast<T>(SampleRange<T>::kSignificantBits);
  maxValue = static_cast<T>(SampleRange<T>::kMax);

  const int32_t w = newFrame->width > 0 ? newFrame->width : 0;
  const int32_t h = newFrame->height > 0 ? newFrame->height : 0;
  const size_t bufferSamples = kChannels * PlaneSamples<T>(w, h);
  try {
    sourcePlanes.Resize(bufferSamples);
    if (inPlace)
      resultPlanes.Free();
    else
      resultPlanes.Resize(bufferSamples);
  } catch (...) {
    Unbind();
    throw;
  }

  frame = newFrame;
  width = w;
  height = h;
  planeCount = kChannels;
  return kKxErrNone;
}

template <typename T>
KxErr CFrameStore<T>::Load() {
  if (frame == nullptr || !KnownLayout(layout)) return kKxErrInternal;
  if (frame->height <= 0) return kKxErrNone;
  // Edge case: the record behind the bound frame changed after Attach; the
  // planes were sized for the old geometry, so reading it would overrun them.
  if (frame->width != width || frame->height != height || !HoldsSamplesOf<T>(*frame))
    return kKxErrInternal;
  if (width == 0) return kKxErrNone;
  if (frame->data == nullptr) return kKxErrInternal;

  const PlaneView<T> planes = ViewOf(sourcePlanes);
  const int* planeAt = kPlaneAtPosition[layout];
  for (int32_t y = 0; y < height; ++y)
    DeinterleaveRow(HostRow<T>(*frame, y), planes.Row(planeAt[0], y), planes.Row(planeAt[1], y),
                    planes.Row(planeAt[2], y), planes.Row(planeAt[3], y), width);
  return kKxErrNone;
}

template <typename T>
KxErr CFrameStore<T>::CheckOutput(const World* out, bool* empty) const {
  *empty = false;
  if (out == nullptr || !KnownLayout(layout) || frame == nullptr) return kKxErrInternal;
  // Edge case: the planes hold the bound frame's geometry only.  An output
  // frame of another size or depth would make the walk read past the planes
  // (or write past its rows), so it is refused before anything is written.
  const int32_t outWidth = out->width > 0 ? out->width : 0;
  const int32_t outHeight = out->height > 0 ? out->height : 0;
  if (outWidth != width || outHeight != height || !HoldsSamplesOf<T>(*out)) return kKxErrInternal;
  *empty = width == 0 || height == 0;
  if (!*empty && out->data == nullptr) return kKxErrInternal;
  return kKxErrNone;
}

template <typename T>
void CFrameStore<T>::WriteInterleaved(World* out, const T* const tableOfPosition[kChannels],
                                      uint32_t mix, T* scratch) {
  // Alpha comes from the source planes, the colours from the result buffer.
  const PlaneView<T> source = ViewOf(sourcePlanes);
  const PlaneView<T> result = ViewOf(ResultBuffer());
  for (int32_t y = 0; y < height; ++y) {
    T* rows[kChannels];
    for (int p = 0; p < kChannels; ++p) {
      const int plane = kPlaneAtPosition[layout][p];
      rows[p] = (plane == kAlphaPlane ? source : result).Row(plane, y);
    }
    // A row corrected in place is still in the first-level cache when it is
    // interleaved: one read of the planes, one write of the frame.
    for (int p = 0; p < kChannels; ++p) {
      if (!tableOfPosition[p]) continue;
      if (mix == 0) {
        CorrectSamples(rows[p], rows[p], width, tableOfPosition[p]);
        continue;
      }
      CorrectAndMixRow(rows[p], source.Row(kAlphaPlane, y), width, tableOfPosition[p], mix,
                       scratch);
    }
    InterleaveRow(rows[0], rows[1], rows[2], rows[3], HostRow<T>(*out, y), width);
  }
}

template <typename T>
KxErr CFrameStore<T>::Store(World* out) {
  bool empty = false;
  if (KxErr err = CheckOutput(out, &empty)) return err;
  if (empty) return kKxErrNone;
  const T* const noTables[kChannels] = {nullptr, nullptr, nullptr, nullptr};
  WriteInterleaved(out, noTables);
  return kKxErrNone;
}

template <typename T>
KxErr CFrameStore<T>::StoreThroughCurves(World* out, const ChannelLevels* levels, uint32_t mix) {
  if (levels == nullptr) return kKxErrInternal;
  bool empty = false;
  if (KxErr err = CheckOutput(out, &empty)) return err;
  // The curves are built as ApplyCorrection builds them, for every frame.
  const FrameCurves curves(levels, kLooksUpTable16<T>);
  if (empty) return kKxErrNone;
  std::unique_ptr<T[]> scratch;
  if (mix != 0) scratch.reset(new T[static_cast<size_t>(width)]);
  const T* tableOfPosition[kChannels];
  uint8_t mixedTables[kChannels][kCurveLevels];  // 8-bit tables with the mix folded in
  for (int p = 0; p < kChannels; ++p) {
    const int plane = kPlaneAtPosition[layout][p];
    tableOfPosition[p] = plane == kAlphaPlane ? nullptr : curves.Table<T>(plane);
    if constexpr (std::is_same_v<T, uint8_t>) {
      if (mix != 0 && tableOfPosition[p]) {
        MixTableWithOriginal(tableOfPosition[p], mix, mixedTables[p]);
        tableOfPosition[p] = mixedTables[p];
      }
    }
  }
  WriteInterleaved(out, tableOfPosition, mix, scratch.get());
  return kKxErrNone;
}

template <typename T>
KxErr CFrameStore<T>::StoreCorrected(World* out, const ChannelLevels* levels) {
  return StoreThroughCurves(out, levels, 0);
}

template <typename T>
KxErr CFrameStore<T>::StoreCorrectedMixed(World* out, const ChannelLevels* levels,
                                          int32_t blendFactor) {
  // The mix reads each original sample from the row it corrects.
  if (!inPlace) return kKxErrInternal;
  const int32_t f = std::clamp<int32_t>(blendFactor, 0, kBlendUnity);
  return StoreThroughCurves(out, levels, static_cast<uint32_t>(f));
}

template <typename T>
void CFrameStore<T>::DescribeFrame(AnalysisSettings* settings) {
  settings->height = height;
  settings->width = width;
  settings->channelCount = kColourPlaneCount;
  settings->planeRowBytes = width << SampleRange<T>::kByteShift;
  settings->bitsPerSample = SampleRange<T>::kBits;
  settings->data = SourcePlanes();
}

template <typename T>
T* CFrameStore<T>::PlaneOf(PlaneBuffer<T>& buffer, int32_t k) {
  if (frame == nullptr || k < 0 || k >= kChannels || buffer.empty()) return nullptr;
  return ViewOf(buffer).Row(k, 0);
}

template <typename T>
void* CFrameStore<T>::SourcePlane(int32_t k) {
  return PlaneOf(sourcePlanes, k);
}

template <typename T>
void* CFrameStore<T>::ResultPlane(int32_t k) {
  return PlaneOf(ResultBuffer(), k);
}

template <typename T>
void* CFrameStore<T>::SourcePlanes() {
  return sourcePlanes.empty() ? nullptr : sourcePlanes.data();
}

template <typename T>
void* CFrameStore<T>::ResultPlanes() {
  return resultPlanes.empty() ? nullptr : resultPlanes.data();
}

template class CFrameStore<unsigned char>;
template class CFrameStore<unsigned short>;

KxErr CreateFrameStore(int32_t bitDepth, PixelLayout layout, int32_t inPlace,
                       std::unique_ptr<CFrameStoreBase>* outStore) {
  if (outStore == nullptr) return kKxErrInternal;
  outStore->reset();
  try {
    if (bitDepth == 8)
      *outStore = std::make_unique<CFrameStore<unsigned char>>(layout, inPlace);
    else if (bitDepth == 16)
      *outStore = std::make_unique<CFrameStore<unsigned short>>(layout, inPlace);
    else
      return kKxErrOutOfMemory;
  } catch (const std::bad_alloc&) {
    return kKxErrOutOfMemory;
  }
  return kKxErrNone;
}

namespace {

// Whether `store` is a CFrameStore<T> of this layout and in-place mode.
template <typename T>
bool IsStoreOf(const CFrameStoreBase* store, PixelLayout layout, int32_t inPlace) {
  const auto* typed = dynamic_cast<const CFrameStore<T>*>(store);
  return typed != nullptr && typed->Layout() == layout && (typed->InPlace() != 0) == (inPlace != 0);
}

}  // namespace

KxErr ReuseFrameStore(int32_t bitDepth, PixelLayout layout, int32_t inPlace,
                      std::unique_ptr<CFrameStoreBase>* store) {
  if (store == nullptr) return kKxErrInternal;
  const bool matches = (bitDepth == 8 && IsStoreOf<unsigned char>(store->get(), layout, inPlace)) ||
                       (bitDepth == 16 && IsStoreOf<unsigned short>(store->get(), layout, inPlace));
  if (matches) return kKxErrNone;
  return CreateFrameStore(bitDepth, layout, inPlace, store);
}

}  // namespace autocolor
