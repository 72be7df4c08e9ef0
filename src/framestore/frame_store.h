// Frame stores: a host frame as four separate channel planes.
//
// The host hands frames over as interleaved pixels (alpha, red, green, blue
// in the compositing host; blue, green, red, alpha in the editing host),
// with rows that may be padded and may run bottom-up (negative row bytes).
// The histograms and the correction want to walk one channel at a time over
// contiguous memory, so a store de-interleaves the frame into one buffer of
// four planes (alpha, red, green, blue, whatever the host's order), each
// width x height samples without padding, and afterwards writes the planes
// back into an output frame in the host's order.  Alpha travels through
// plane 0 unchanged.
//
// One class template serves both depths: CFrameStore<unsigned char> for 8-bit
// frames (0..255) and CFrameStore<unsigned short> for 16-bit frames
// (0..32768).  The depth is chosen once, by CreateFrameStore; everything
// after goes through CFrameStoreBase.  The calling order is CreateFrameStore,
// Attach, Load, any use of the planes, Store, destruction.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "framestore/plane_view.h"
#include "kx_records.h"
#include "shared/records.h"

namespace autocolor {

// The order of the four interleaved channels of one pixel in a host frame
// (16-bit frames use 16-bit words in the same order).  A store keeps the
// value it was created with; values other than these two are refused by Load
// and Store.
enum PixelLayout : int32_t {
  ARGB = 0,  // alpha, red, green, blue: the compositing host, and smoothing's frames
  BGRA = 1,  // blue, green, red, alpha: the editing host
};

// A frame held as four channel planes.
class CFrameStoreBase {
 public:
  // Frees both plane buffers.
  virtual ~CFrameStoreBase() = default;

  // Binds `frame` (not owned; it must outlive the store's use of it) and
  // allocates the planes for its width and height; the pixels are not read.
  // Earlier buffers are freed first, unless they already have the size the
  // new frame needs, in which case they are kept (their contents undefined).  Returns 512, with the
  // store left unbound and without buffers, for a null frame or one whose 16-bit flag does not
  // match the store's sample width.  Negative sizes count as 0. Throws std::bad_alloc when the
  // planes cannot be allocated.
  virtual KxErr Attach(const World* frame) = 0;

  // De-interleaves the bound frame into the source planes.  Returns 0 at
  // once for a frame of no rows; 512 when nothing is bound, the layout is
  // unknown, the frame has changed size or depth since Attach, or it has no
  // pixel buffer.
  virtual KxErr Load() = 0;

  // Plane k (0..3) of the source buffer, or null when there is none.
  virtual void* SourcePlane(int32_t k) = 0;

  // Plane k (0..3) of the result buffer, which is the source buffer when the
  // store works in place; null when that buffer is absent.
  virtual void* ResultPlane(int32_t k) = 0;

  // The source buffer (plane 0, alpha), or null.
  virtual void* SourcePlanes() = 0;

  // The separate result buffer, or null (always null in place).
  virtual void* ResultPlanes() = 0;

  // Writes the planes into `out` in the store's layout: alpha from the
  // source planes, red, green and blue from the result buffer.  Only the
  // width x 4 samples of each row are written; row padding is left alone.
  // Returns 512, writing nothing, when out is null, nothing is bound, the
  // layout is unknown, or out differs from the bound frame in width, height
  // or depth; 512 too for a non-empty out without a pixel buffer.
  virtual KxErr Store(World* out) = 0;

  // 0 until Attach succeeds, then 4.
  virtual int32_t PlaneCount() = 0;

  // ApplyCorrection and Store in one pass: red, green and blue of the
  // result buffer are rewritten through the curves of `levels` (master,
  // red, green, blue; at least four records) row by row, each row written
  // into out while it is still in the cache.  Afterwards out and the planes
  // hold exactly what ApplyCorrection on the result planes followed by Store
  // gives.  Results as Store, and 512 for a null levels array; nothing is
  // written (planes included) when the result is not 0.  Throws
  // std::bad_alloc, with nothing written, when the curves cannot be
  // allocated.
  virtual KxErr StoreCorrected(World* out, const ChannelLevels* levels) = 0;

  // StoreCorrected with the original mixed back in, as "Blend With
  // Original" mixes it, in the same pass, for a store working in place:
  // `blendFactor` is the original's weight in 1/65536 (clamped to
  // 0..65536; 0 is StoreCorrected), the original the planes as loaded, and
  // each pixel's alpha, the same on both sides, weighs them
  // (original_mix.h).  Afterwards out holds exactly what StoreCorrected
  // into out followed by BlendWithOriginal(out, the bound frame,
  // blendFactor, out) gives when out does not overlap the bound frame; the
  // planes hold out's colours.  Results as StoreCorrected, and 512 for a
  // store that does not work in place.  Throws std::bad_alloc, with nothing
  // written, when the curves or a row of working space cannot be
  // allocated.
  virtual KxErr StoreCorrectedMixed(World* out, const ChannelLevels* levels,
                                    int32_t blendFactor) = 0;

  // Describes the bound frame's source planes to the analysis and the
  // correction: writes height, width, channelCount (3), planeRowBytes (the
  // width in bytes: the planes have no row padding), bitsPerSample (the
  // store's depth) and data (SourcePlanes) of *settings, and leaves its
  // clips and snap flag alone.  Unbound, the frame has no rows or columns.
  virtual void DescribeFrame(AnalysisSettings* settings) = 0;
};

// The storage of a frame store's planes: `size` samples whose contents are
// undefined until written.  Load writes every sample before anything reads
// one, so the storage is not cleared on allocation (clearing a 4K frame's
// planes would cost as much as loading them), and a store attached again to
// a frame of the same size keeps its storage instead of allocating anew.
template <typename T>
class PlaneBuffer {
 public:
  // Storage for `count` samples; the present storage is kept when it has
  // that size.  Throws std::bad_alloc, leaving the buffer empty.
  void Resize(size_t count) {
    if (count == count_) return;
    Free();
    if (count == 0) return;
    // Default-initialised on purpose: no clearing (see above).
    samples_.reset(new T[count]);
    count_ = count;
  }
  void Free() {
    samples_.reset();
    count_ = 0;
  }
  T* data() { return samples_.get(); }
  bool empty() const { return count_ == 0; }

 private:
  std::unique_ptr<T[]> samples_;  // the samples; null when empty
  size_t count_ = 0;              // samples held
};

// The frame store of one sample type: unsigned char or unsigned short.
template <typename T>
class CFrameStore final : public CFrameStoreBase {
 public:
  CFrameStore(PixelLayout layout, int32_t inPlace);

  KxErr Attach(const World* frame) override;
  KxErr Load() override;
  void* SourcePlane(int32_t k) override;
  void* ResultPlane(int32_t k) override;
  void* SourcePlanes() override;
  void* ResultPlanes() override;
  KxErr Store(World* out) override;
  int32_t PlaneCount() override { return planeCount; }
  KxErr StoreCorrected(World* out, const ChannelLevels* levels) override;
  KxErr StoreCorrectedMixed(World* out, const ChannelLevels* levels, int32_t blendFactor) override;
  void DescribeFrame(AnalysisSettings* settings) override;

  // 8, or 16 once a 16-bit frame is bound.
  int32_t BitsPerChannel() const { return bitsPerChannel; }
  // The half value, significant bits and full intensity of the bound depth
  // (0 until Attach).
  T HalfValue() const { return halfValue; }
  T SignificantBits() const { return significantBits; }
  T MaxValue() const { return maxValue; }
  // The layout and in-place flag the store was created with.
  PixelLayout Layout() const { return layout; }
  int32_t InPlace() const { return inPlace; }

 private:
  // The planes of `buffer` at the bound frame's size (they have no row
  // padding).
  PlaneView<T> ViewOf(PlaneBuffer<T>& buffer) const {
    return PlaneView<T>(buffer.data(), width, height, width);
  }
  // A plane of `buffer`, or null when the buffer or the plane index is absent.
  T* PlaneOf(PlaneBuffer<T>& buffer, int32_t k);
  // The buffer red, green and blue are written to and stored from.
  PlaneBuffer<T>& ResultBuffer() { return inPlace ? sourcePlanes : resultPlanes; }
  // Forgets the frame and frees the buffers.
  void Unbind();
  // Store's checks of out: 0 when the planes can be written into it, with
  // *empty set when there is nothing to write.
  KxErr CheckOutput(const World* out, bool* empty) const;
  // Store's walk; the rows of plane positions p with a tableOfPosition[p]
  // are first rewritten through it, in place, and with a mix factor above 0
  // mixed with their originals (CorrectAndMixRow, through `scratch`, a row
  // of width samples).
  void WriteInterleaved(World* out, const T* const tableOfPosition[4], uint32_t mix = 0,
                        T* scratch = nullptr);
  // StoreCorrected and StoreCorrectedMixed: `mix` 0 stores without mixing.
  KxErr StoreThroughCurves(World* out, const ChannelLevels* levels, uint32_t mix);

  const World* frame;           // the frame bound by Attach, not owned; null when unbound
  int32_t width;                // the bound frame's width at Attach (negative counts as 0)
  int32_t height;               // the bound frame's height at Attach (negative counts as 0)
  int32_t planeCount;           // 0 until Attach, then 4
  int32_t bitsPerChannel;       // 8 at construction; 16 once a 16-bit frame is bound
  PlaneBuffer<T> sourcePlanes;  // the four planes that Load fills; empty until Attach
  PlaneBuffer<T> resultPlanes;  // a second buffer for results, only when not in place
  T halfValue;                  // 128 or 16384 once attached
  T significantBits;            // 8 or 15 once attached
  T maxValue;                   // 255 or 32768 once attached
  PixelLayout layout;           // the host's channel order, fixed at creation
  int32_t inPlace;              // nonzero: results go into the source planes
};

extern template class CFrameStore<unsigned char>;
extern template class CFrameStore<unsigned short>;

// Makes the frame store for `bitDepth` (8 or 16) in *outStore, which is
// emptied first.  Returns 4 for any other depth or when the store cannot be
// allocated (*outStore stays empty), 512 for a null outStore, else 0.
KxErr CreateFrameStore(int32_t bitDepth, PixelLayout layout, int32_t inPlace,
                       std::unique_ptr<CFrameStoreBase>* outStore);

// CreateFrameStore for an owner that keeps its store from one render to the
// next: *store is kept when it already is a store of this depth, layout and
// in-place mode, and replaced by a new one otherwise.  A kept store keeps
// its planes when it is attached to a frame of the same size, so such an
// owner allocates (and the system maps in) a frame's planes once instead of
// on every render.  A kept store is still bound to the frame of its last
// Attach: Attach it before any other use.  Results as CreateFrameStore.
KxErr ReuseFrameStore(int32_t bitDepth, PixelLayout layout, int32_t inPlace,
                      std::unique_ptr<CFrameStoreBase>* store);

}  // namespace autocolor
