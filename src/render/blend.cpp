// The blend is a per-pixel weighted mean of two frames.  Each side's weight
// is its alpha times its share of the factor (corrected: 65536 - f,
// original: f), so the colour of a pixel that is transparent on one side
// comes entirely from the other, and the output alpha is the weighted sum
// of the two alphas, rounded.  Integer arithmetic throughout: for 8-bit
// samples every intermediate fits 32 bits, 16-bit samples take 64.  The two
// end points of the factor are plain row copies.
//
// A pixel whose two alphas agree (every pixel of a render: the corrected
// frame carries the input's alpha) needs no division at all
// (original_mix.h).  Any other pixel divides by its weight sum W, and W
// changes only where an alpha does, so the quotient is taken as a product
// with a reciprocal made once per distinct W (ExactDivider), three
// multiplications instead of three divisions.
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

// Division of unsigned integers below 2^63 by one divisor d >= 2, exact:
// the quotient estimated by the high half of a product with floor((2^64 -
// 1) / d), which is the true quotient or one less (the estimate's error is
// below n / 2^63 < 1), then corrected by the remainder.
class ExactDivider {
 public:
  explicit ExactDivider(uint64_t d = 2) { Reset(d); }
  void Reset(uint64_t d) {
    d_ = d;
    reciprocal_ = ~uint64_t{0} / d;
  }
  uint64_t divisor() const { return d_; }
  uint64_t Divide(uint64_t n) const {
    uint64_t q = static_cast<uint64_t>((static_cast<unsigned __int128>(n) * reciprocal_) >> 64);
    if (n - q * d_ >= d_) ++q;
    return q;
  }

 private:
  uint64_t d_;           // the divisor
  uint64_t reciprocal_;  // floor((2^64 - 1) / d)
};

// One pixel whose alphas differ: the weighted mean with a division by W,
// taken through `divider`, which is set to W first when it holds another.
// Every read of the pixel happens before the first write: `d` may be `a`.
template <typename Sample, typename Wide>
void BlendUnequalPixel(const Sample* a, const Sample* b, Sample* d, uint32_t f, int alpha,
                       int first, ExactDivider* divider) {
  const Wide wA = Wide(a[alpha]) * Wide(65536u - f);
  const Wide wB = Wide(b[alpha]) * Wide(f);
  const Wide w = wA + wB;
  Sample out[3];
  for (int c = 0; c < 3; ++c) {
    const Wide ca = a[first + c], cb = b[first + c];
    if (wA == 0) {
      out[c] = Sample(cb);
    } else if (wB == 0) {
      out[c] = Sample(ca);
    } else {
      // Both weights at least 1 * their share: W >= 65536.
      if (divider->divisor() != w) divider->Reset(w);
      out[c] = Sample(divider->Divide(ca * wA + cb * wB + (w >> 1)));
    }
  }
  d[alpha] = Sample((w + 32768u) >> 16);
  for (int c = 0; c < 3; ++c) d[first + c] = out[c];
}

template <typename Sample>
void BlendRows(const World* corrected, const World* original, uint32_t f, int alpha,
               World* destination) {
  using Wide = typename BlendWide<Sample>::Type;
  const int32_t width = corrected->width, height = corrected->height;
  const int first = alpha == 0 ? 1 : 0;  // first colour sample of a pixel
  ExactDivider divider;
  for (int32_t y = 0; y < height; ++y) {
    const Sample* a = HostRow<Sample>(*corrected, y);
    const Sample* b = HostRow<Sample>(*original, y);
    Sample* d = HostRow<Sample>(*destination, y);
    for (int32_t x = 0; x < width; ++x, a += 4, b += 4, d += 4) {
      if (a[alpha] != b[alpha]) {
        BlendUnequalPixel<Sample, Wide>(a, b, d, f, alpha, first, &divider);
        continue;
      }
      // One alpha on both sides: it cancels (a transparent pair takes the
      // original's colour), and stays the pixel's alpha.
      const Sample shared = a[alpha];
      Sample out[3];
      for (int c = 0; c < 3; ++c)
        out[c] =
            shared == 0 ? b[first + c] : Sample(MixWithOriginal(a[first + c], b[first + c], f));
      d[alpha] = shared;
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
