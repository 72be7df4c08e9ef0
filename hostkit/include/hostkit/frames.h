// Frames as a host holds them, and a neutral form to convert from and to.
//
// RgbaImage is what files and tools speak: red, green, blue, alpha
// interleaved, tightly packed, top row first; 8-bit samples 0..255 or 16-bit
// samples in the host's range 0..32768.  HostFrame is a World and the memory
// behind it, in either host's channel order, optionally with row padding and
// bottom-up (a negative row step).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "kx_records.h"

namespace hostkit {

// Channel order of a host's pixels.
enum class PixelOrder {
  kArgb,  // compositing host: alpha, red, green, blue
  kBgra   // editing host: blue, green, red, alpha
};

// Full intensity of a host sample at each depth.
constexpr uint16_t kHostMax8 = 255;
constexpr uint16_t kHostMax16 = 32768;

struct RgbaImage {
  int32_t width = 0;           // pixels per row
  int32_t height = 0;          // rows
  int bits = 8;                // 8 or 16 bits per sample
  std::vector<uint8_t> bytes;  // width * height * 4 samples of bits / 8 bytes each

  // A zeroed image of the given size and depth.
  static RgbaImage Make(int32_t width, int32_t height, int bits);
  size_t SampleCount() const { return size_t(width) * size_t(height) * 4; }
  // Sample `c` (0 red, 1 green, 2 blue, 3 alpha) of pixel (x, y).
  uint16_t Get(int32_t x, int32_t y, int c) const;
  void Set(int32_t x, int32_t y, int c, uint16_t value);
  bool operator==(const RgbaImage& other) const {
    return width == other.width && height == other.height && bits == other.bits &&
           bytes == other.bytes;
  }
  bool operator!=(const RgbaImage& other) const { return !(*this == other); }
};

class HostFrame {
 public:
  // A frame of the given size and depth, all samples zero.  `paddingBytes`
  // extra bytes end every row (filled with a marker so that writes into them
  // show); `bottomUp` stores the last row first and gives the World a
  // negative row step; `spareBytes` zero bytes follow the last row, for
  // converters that touch a little past a frame's end (swscale reads up to
  // 32 bytes past an odd-width frame).
  HostFrame(int32_t width, int32_t height, int bits, PixelOrder order, int32_t paddingBytes = 0,
            bool bottomUp = false, size_t spareBytes = 0);
  // The same frame, packed and top down, in the memory of `recycled` (a
  // frame's TakeStorage): where it has the frame's size its samples are left
  // as they are, for a converter that writes every one, and no page of it
  // is touched; else they are zero.  The spare bytes are zero either way.
  HostFrame(int32_t width, int32_t height, int bits, PixelOrder order, size_t spareBytes,
            std::vector<uint8_t> recycled);
  static HostFrame FromRgba(const RgbaImage& image, PixelOrder order, int32_t paddingBytes = 0,
                            bool bottomUp = false);
  RgbaImage ToRgba() const;

  World* world() { return &world_; }
  const World* world() const { return &world_; }
  PixelOrder order() const { return order_; }
  // Bytes after the last row that belong to the frame (see the constructor).
  size_t spareBytes() const { return spare_; }
  // The whole buffer, padding included, to check that padding stayed as it was.
  const std::vector<uint8_t>& storage() const { return storage_; }
  // The buffer, for another frame of the same size; the frame is left empty.
  std::vector<uint8_t> TakeStorage() &&;

  // The byte value padding holds.
  static constexpr uint8_t kPaddingMarker = 0xE7;

 private:
  PixelOrder order_;              // channel order of the pixels
  size_t spare_ = 0;              // bytes after the last row
  std::vector<uint8_t> storage_;  // rows, padding and spare bytes included
  World world_ = {};              // what the module sees
};

// A copy of `frame`, whose pixels are in order `from`, in order `to`; into
// `out` when it is given and already has the frame's size and depth (its
// buffer is reused), else into a new frame.
void CopyInOrder(const World& frame, PixelOrder from, PixelOrder to, HostFrame* out);

// A copy of `frame` at the resolution a host renders at with downsample
// factors x and y (see ScaleToResolution), in the same order.
HostFrame ScaleFrame(const World& frame, PixelOrder order, KxRational x, KxRational y);

// An input frame a host lends without copying it: converted once, by whoever
// made it, into the order frames are checked out in (alpha, red, green,
// blue), and lent as it is at every check-out, by any number of hosts on any
// number of threads at once.  A render at a lower resolution gets a scaled
// copy, made the first time those factors are asked for and kept with the
// frame.
class SharedFrame {
 public:
  explicit SharedFrame(HostFrame argb);
  SharedFrame(const SharedFrame&) = delete;
  SharedFrame& operator=(const SharedFrame&) = delete;

  const HostFrame& full() const { return full_; }
  // The frame, given back by the last holder (for its memory's next use).
  HostFrame TakeFull() && { return std::move(full_); }
  // The frame at downsample factors x and y: the frame itself when neither
  // shrinks it, else its scaled copy.
  const World& AtResolution(KxRational x, KxRational y) const;
  // Bytes of pixels held, scaled copies included.
  size_t HeldBytes() const;

 private:
  // One scaled copy and the factors it was made for.
  struct Scaled {
    KxRational x, y;                   // downsample factors
    std::unique_ptr<HostFrame> frame;  // the copy
  };
  HostFrame full_;                      // the frame at full resolution
  mutable std::mutex mutex_;            // guards scaled_
  mutable std::vector<Scaled> scaled_;  // copies made so far
};
using SharedFramePtr = std::shared_ptr<const SharedFrame>;

// Position of RGBA channel c (0 red, 1 green, 2 blue, 3 alpha) in a host pixel.
int HostChannelIndex(PixelOrder order, int c);

// The depth of a host frame's samples: 16 when its deep flag is set, else 8.
inline int DepthOf(const World& frame) {
  return (frame.flags & kKxWorldFlagDeep) ? 16 : 8;
}

// Calls visit(T{}) with T the type of a host sample at `bits`: uint16_t at
// 16 bits, uint8_t at 8.  What walks a host's samples outside the module
// (hostkit's own copies, the media layer's conversions, the Python arrays)
// turns the depth into its sample type here, once a frame, so that each
// pass is one template over both depths, as the module's passes are.
template <typename Visit>
decltype(auto) VisitDepth(int bits, Visit&& visit) {
  if (bits == 16) return visit(uint16_t{});
  return visit(uint8_t{});
}

// Host samples in memory: an RgbaImage, or a host frame in either host's
// order.  `position[c]` is where RGBA channel c (red, green, blue, alpha)
// sits within a pixel.  What converts frames between a host's samples and
// other forms (files, arrays) reads and writes them through this one view.
struct HostPixels {
  uint8_t* data = nullptr;  // first byte of the top row
  ptrdiff_t rowBytes = 0;   // bytes from one row to the next
  int32_t width = 0;        // pixels per row
  int32_t height = 0;       // rows
  int bits = 8;             // 8 or 16
  int position[4] = {0, 1, 2, 3};
  size_t spareBytes = 0;  // bytes after the last row that may be touched (HostFrame's)

  static HostPixels Of(RgbaImage& image);
  static HostPixels Of(HostFrame& frame);
  // For reading only (the conversions to other forms do not write).
  static HostPixels Of(const World& frame, PixelOrder order);
};

// The fixed conversion between 16-bit files (0..65535) and the host range
// (0..32768), exact inverses on the host's values.
inline uint16_t FileToHost16(uint16_t v) {
  return uint16_t((uint32_t(v) * 32768u + 32767u) / 65535u);
}
inline uint16_t HostToFile16(uint16_t s) {
  return uint16_t((uint32_t(s) * 65535u + 16384u) / 32768u);
}

}  // namespace hostkit
