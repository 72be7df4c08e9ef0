#include "array_frames.h"

#include <cstring>
#include <stdexcept>
#include <type_traits>

namespace autocolor::python {
namespace {

// An array sample as a host sample, and back.
template <typename Sample>
Sample ToHostSample(Sample v) {
  if constexpr (std::is_same_v<Sample, uint16_t>)
    return hostkit::FileToHost16(v);
  else
    return v;
}

template <typename Sample>
Sample ToArraySample(Sample s) {
  if constexpr (std::is_same_v<Sample, uint16_t>)
    return hostkit::HostToFile16(s);
  else
    return s;
}

template <typename Sample>
constexpr Sample kOpaque =
    std::is_same_v<Sample, uint16_t> ? hostkit::kHostMax16 : hostkit::kHostMax8;

// Index of red and of blue among an array pixel's channels.
template <bool Bgr>
constexpr int kRed = Bgr ? 2 : 0;
template <bool Bgr>
constexpr int kBlue = Bgr ? 0 : 2;

// One row of array pixels (contiguous) into a row of host pixels (bytes,
// which need no alignment) and the alpha row.
template <typename Sample, int Channels, bool Bgr>
void RowToHost(const Sample* in, int32_t width, uint8_t* host, Sample* alpha) {
  for (int32_t x = 0; x < width; ++x, in += Channels, host += sizeof(Sample[4])) {
    Sample px[4];
    px[0] = ToHostSample(in[kRed<Bgr>]);
    px[1] = ToHostSample(in[1]);
    px[2] = ToHostSample(in[kBlue<Bgr>]);
    if constexpr (Channels == 4) {
      px[3] = ToHostSample(in[3]);
      alpha[x] = in[3];
    } else {
      px[3] = kOpaque<Sample>;
    }
    std::memcpy(host, px, sizeof px);
  }
}

// One row of host pixels and the alpha row into array pixels.
template <typename Sample, int Channels, bool Bgr>
void RowToArray(const uint8_t* host, const Sample* alpha, int32_t width, Sample* out) {
  for (int32_t x = 0; x < width; ++x, host += sizeof(Sample[4]), out += Channels) {
    Sample px[4];
    std::memcpy(px, host, sizeof px);
    out[kRed<Bgr>] = ToArraySample(px[0]);
    out[1] = ToArraySample(px[1]);
    out[kBlue<Bgr>] = ToArraySample(px[2]);
    if constexpr (Channels == 4) out[3] = alpha[x];
  }
}

// Row y of `view` as contiguous samples: the array's own memory when its
// row is packed and aligned, else gathered into `scratch`.
template <typename Sample>
const Sample* PackedRow(const ArrayView& view, int32_t y, std::vector<Sample>& scratch) {
  const uint8_t* row = view.data + ptrdiff_t(y) * view.rowStride;
  const ptrdiff_t size = ptrdiff_t(sizeof(Sample));
  if (view.channelStride == size && view.pixelStride == size * view.shape.channels &&
      reinterpret_cast<uintptr_t>(row) % alignof(Sample) == 0)
    return reinterpret_cast<const Sample*>(row);
  Sample* out = scratch.data();
  for (int32_t x = 0; x < view.shape.width; ++x)
    for (int c = 0; c < view.shape.channels; ++c)
      std::memcpy(out++, row + ptrdiff_t(x) * view.pixelStride + ptrdiff_t(c) * view.channelStride,
                  sizeof(Sample));
  return scratch.data();
}

template <typename Sample, int Channels, bool Bgr>
HostFrameData ArrayToHostImpl(const ArrayView& view) {
  const ArrayShape& shape = view.shape;
  const size_t width = size_t(shape.width);
  HostFrameData frame;
  frame.image = hostkit::RgbaImage::Make(shape.width, shape.height, shape.bits);
  if (Channels == 4) frame.alpha.resize(width * size_t(shape.height) * sizeof(Sample));
  std::vector<Sample> scratch(width * Channels);
  std::vector<Sample> alpha(Channels == 4 ? width : 0);
  for (int32_t y = 0; y < shape.height; ++y) {
    uint8_t* host = frame.image.bytes.data() + size_t(y) * width * sizeof(Sample[4]);
    RowToHost<Sample, Channels, Bgr>(PackedRow(view, y, scratch), shape.width, host, alpha.data());
    if (Channels == 4)
      std::memcpy(frame.alpha.data() + size_t(y) * width * sizeof(Sample), alpha.data(),
                  width * sizeof(Sample));
  }
  return frame;
}

template <typename Sample, int Channels, bool Bgr>
void HostToArrayImpl(const HostFrameData& frame, const ArrayShape& shape, uint8_t* out) {
  const size_t width = size_t(shape.width);
  std::vector<Sample> alpha(Channels == 4 ? width : 0);
  Sample* samples = reinterpret_cast<Sample*>(out);  // a new array: aligned, C order
  for (int32_t y = 0; y < shape.height; ++y) {
    if (Channels == 4)
      std::memcpy(alpha.data(), frame.alpha.data() + size_t(y) * width * sizeof(Sample),
                  width * sizeof(Sample));
    const uint8_t* host = frame.image.bytes.data() + size_t(y) * width * sizeof(Sample[4]);
    RowToArray<Sample, Channels, Bgr>(host, alpha.data(), shape.width,
                                      samples + size_t(y) * width * Channels);
  }
}

// Calls Op<Sample, Channels, Bgr>::Run with the template arguments of
// `shape`: the depth through hostkit's VisitDepth, as every host chooses
// it, then the channel count and the order, each once a frame.
template <template <typename, int, bool> class Op, typename... Args>
auto Dispatch(const ArrayShape& shape, Args&&... args) {
  const bool bgr = shape.order == ChannelOrder::kBgr;
  return hostkit::VisitDepth(shape.bits, [&](auto sample) {
    using Sample = decltype(sample);
    if (shape.channels == 4)
      return bgr ? Op<Sample, 4, true>::Run(args...) : Op<Sample, 4, false>::Run(args...);
    return bgr ? Op<Sample, 3, true>::Run(args...) : Op<Sample, 3, false>::Run(args...);
  });
}

template <typename Sample, int Channels, bool Bgr>
struct ToHostOp {
  static HostFrameData Run(const ArrayView& view) {
    return ArrayToHostImpl<Sample, Channels, Bgr>(view);
  }
};

template <typename Sample, int Channels, bool Bgr>
struct ToArrayOp {
  static void Run(const HostFrameData& frame, const ArrayShape& shape, uint8_t* out) {
    HostToArrayImpl<Sample, Channels, Bgr>(frame, shape, out);
  }
};

void CheckShape(const ArrayShape& shape) {
  if (shape.bits != 8 && shape.bits != 16)
    throw std::invalid_argument("samples must be 8 or 16 bits");
  if (shape.channels != 3 && shape.channels != 4)
    throw std::invalid_argument("an image has 3 or 4 channels");
  if (shape.height < 1 || shape.width < 1 || shape.height > kMaxArraySide ||
      shape.width > kMaxArraySide)
    throw std::invalid_argument("an image is 1 to " + std::to_string(kMaxArraySide) +
                                " pixels wide and high");
}

}  // namespace

std::string ArrayShape::Describe() const {
  return std::to_string(height) + "x" + std::to_string(width) + "x" + std::to_string(channels) +
         (bits == 16 ? " uint16" : " uint8") + (order == ChannelOrder::kBgr ? " (BGR)" : "");
}

HostFrameData ArrayToHost(const ArrayView& view) {
  CheckShape(view.shape);
  return Dispatch<ToHostOp>(view.shape, view);
}

void HostToArray(const HostFrameData& frame, const ArrayShape& shape, uint8_t* out) {
  CheckShape(shape);
  const size_t bytes = shape.bits / 8;
  if (frame.image.width != shape.width || frame.image.height != shape.height ||
      frame.image.bits != shape.bits ||
      frame.alpha.size() != (shape.channels == 4 ? frame.image.SampleCount() / 4 * bytes : 0))
    throw std::logic_error("a rendered frame does not match its array");
  Dispatch<ToArrayOp>(shape, frame, shape, out);
}

}  // namespace autocolor::python
