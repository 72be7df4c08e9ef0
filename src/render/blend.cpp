// The blend is a per-pixel weighted mean of two frames.  Each side's weight
// is its alpha times its share of the factor (corrected: 65536 - f,
// original: f), so the colour of a pixel that is transparent on one side
// comes entirely from the other, and the output alpha is the weighted sum
// of the two alphas, rounded.  Integer arithmetic throughout: for 8-bit
// samples every intermediate fits 32 bits, 16-bit samples take 64.  The two
// end points of the factor are plain row copies.
#include "render/blend.h"

#include <cstring>

#include "framestore/host_frame.h"

namespace autocolor {
namespace {

// Weight arithmetic wide enough for each sample type.
template <typename Sample>
struct BlendWide;
template <>
struct BlendWide<uint8_t> {
  using Type = uint32_t;
};
template <>
struct BlendWide<uint16_t> {
  using Type = uint64_t;
};

// Each frame advances by its own row bytes, 16-bit rows by whole samples
// (HostRow).
template <typename Sample>
void CopyRows(const World* from, const World* to, int32_t width, int32_t height) {
  const size_t bytes = size_t(width) * 4 * sizeof(Sample);
  for (int32_t y = 0; y < height; ++y)
    std::memmove(HostRow<Sample>(*to, y), HostRow<Sample>(*from, y), bytes);
}

template <typename Sample>
void BlendRows(const World* corrected, const World* original, uint32_t f, int alpha,
               World* destination) {
  using Wide = typename BlendWide<Sample>::Type;
  const int32_t width = corrected->width, height = corrected->height;
  const int first = alpha == 0 ? 1 : 0;  // first colour sample of a pixel
  for (int32_t y = 0; y < height; ++y) {
    const Sample* a = HostRow<Sample>(*corrected, y);
    const Sample* b = HostRow<Sample>(*original, y);
    Sample* d = HostRow<Sample>(*destination, y);
    for (int32_t x = 0; x < width; ++x, a += 4, b += 4, d += 4) {
      const Wide wA = Wide(a[alpha]) * Wide(65536u - f);
      const Wide wB = Wide(b[alpha]) * Wide(f);
      const Wide w = wA + wB;
      // Every read of this pixel happens before the first write: `d` may be `a`.
      Sample out[3];
      for (int c = 0; c < 3; ++c) {
        const Wide ca = a[first + c], cb = b[first + c];
        out[c] = wA == 0   ? Sample(cb)
                 : wB == 0 ? Sample(ca)
                           : Sample((ca * wA + cb * wB + (w >> 1)) / w);
      }
      d[alpha] = Sample((w + 32768u) >> 16);
      for (int c = 0; c < 3; ++c) d[first + c] = out[c];
    }
  }
}

template <typename Sample>
void Blend(const World* corrected, const World* original, int32_t factor, int alpha,
           World* destination) {
  if (factor <= 0)
    CopyRows<Sample>(corrected, destination, corrected->width, corrected->height);
  else if (factor >= kBlendUnity)
    CopyRows<Sample>(original, destination, corrected->width, corrected->height);
  else
    BlendRows<Sample>(corrected, original, uint32_t(factor), alpha, destination);
}

}  // namespace

KxErr BlendWithOriginal(const World* corrected, const World* original, int32_t factor,
                        int32_t editingHost, World* destination) {
  if (!corrected || !original || !destination || !corrected->data || !original->data ||
      !destination->data)
    return kKxErrInternal;
  const int alpha = editingHost ? 3 : 0;
  // The corrected frame's depth governs all three frames.
  VisitFrameSamples(*corrected, [&](auto sample) {
    Blend<decltype(sample)>(corrected, original, factor, alpha, destination);
  });
  return kKxErrNone;
}

}  // namespace autocolor
