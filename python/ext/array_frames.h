// A caller's image arrays and the host's frames.
//
// Python hands images as height x width x channels arrays of 8- or 16-bit
// samples: three channels (red, green, blue, or blue, green, red as OpenCV
// keeps them) or four with alpha last, laid out with any strides (slices,
// flipped and transposed views).  The module takes RGBA frames of host
// samples (hostkit's RgbaImage).  Samples cross as they cross in the
// command-line tool, so that an array and the same image in a file come out
// the same: an 8-bit sample as it is, a 16-bit sample V as
// (V * 32768 + 32767) / 65535 and back as (s * 65535 + 16384) / 32768
// (hostkit's FileToHost16 and HostToFile16); an image without alpha enters
// with full alpha.
//
// The module never changes alpha, so an output's alpha is the input's own,
// kept aside on the way in: the round trip through the host's 16-bit range
// would move the lowest bit of about half of all 16-bit alpha values.
//
// One template per direction serves both depths, both channel counts and
// both orders; they are chosen once per frame.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "hostkit/frames.h"

namespace autocolor::python {

// Order of the colour channels in an array.
enum class ChannelOrder {
  kRgb,  // red, green, blue (NumPy, imageio, PyAV)
  kBgr   // blue, green, red (OpenCV)
};

// What an array holds.
struct ArrayShape {
  int32_t height = 0;                       // rows
  int32_t width = 0;                        // pixels per row
  int channels = 3;                         // 3, or 4 with alpha last
  int bits = 8;                             // 8 (uint8 samples) or 16 (uint16)
  ChannelOrder order = ChannelOrder::kRgb;  // where red and blue sit

  bool operator==(const ArrayShape& o) const {
    return height == o.height && width == o.width && channels == o.channels && bits == o.bits &&
           order == o.order;
  }
  bool operator!=(const ArrayShape& o) const { return !(*this == o); }
  // "1080x1920x3 uint8", for messages.
  std::string Describe() const;
};

// Where an array's samples are: the first one and the byte steps between
// rows, pixels and channels (any sign).
struct ArrayView {
  const uint8_t* data = nullptr;  // sample (0, 0, 0)
  ArrayShape shape;               // what it holds
  ptrdiff_t rowStride = 0;        // bytes from one row to the next
  ptrdiff_t pixelStride = 0;      // bytes from one pixel to the next
  ptrdiff_t channelStride = 0;    // bytes from one channel to the next
};

// A frame on its way through the host, with the alpha it leaves with.
struct HostFrameData {
  hostkit::RgbaImage image;    // host samples, red, green, blue, alpha
  std::vector<uint8_t> alpha;  // the array's own alpha samples, row by row; empty for 3 channels
};

// The largest width and height an array may have: the host's row step in
// bytes (four 16-bit samples a pixel) must fit its signed 32-bit field.
constexpr int32_t kMaxArraySide = INT32_MAX / 8;

// Reads `view` into host samples.  Throws std::invalid_argument when the
// shape is not one the module takes.
HostFrameData ArrayToHost(const ArrayView& view);

// Writes `frame` (host samples, with the alpha kept aside) as a C-ordered
// array of `shape` at `out`, which holds height * width * channels samples
// and is aligned for them.
void HostToArray(const HostFrameData& frame, const ArrayShape& shape, uint8_t* out);

}  // namespace autocolor::python
