// Packed RGB pixels, as cameras, decoders and GStreamer's raw video carry
// them, and the host's frames.
//
// A packed pixel holds its red, green and blue samples, and alpha or an
// unused padding sample, side by side in one of many orders (RGBA, BGRx,
// xRGB, ARGB64...), 8 or 16 bits each, 16-bit ones in either byte order.
// The module takes frames in one order, alpha, red, green, blue, with 8-bit
// samples or 16-bit ones in the host's range 0..32768; frames are converted
// once on the way in and once on the way out, so that no other element has
// to convert them.  16-bit samples cross the range as the tool's do
// (hostkit's FileToHost16 and HostToFile16), a pixel without alpha enters as
// opaque, and on the way out only the colour samples need be written: alpha,
// which the module never changes, and padding stay as the frame held them.
#pragma once

#include <cstddef>
#include <cstdint>

#include "hostkit/frames.h"

namespace autocolor::gst {

// Where the samples of one packed pixel lie.
struct PackedLayout {
  int sampleBytes = 1;     // 1 (8-bit samples) or 2 (16-bit)
  int pixelBytes = 4;      // bytes from one pixel to the next
  int red = 0;             // byte offset of red in a pixel
  int green = 1;           // byte offset of green
  int blue = 2;            // byte offset of blue
  int alpha = -1;          // byte offset of alpha; -1: the pixel has none
  int padding = -1;        // byte offset of an unused sample; -1: none
  bool bigEndian = false;  // 16-bit samples: most significant byte first

  int bits() const { return sampleBytes * 8; }
};

// Whether `layout` is one this file converts: one of the packed orders
// GStreamer names in 8- and 16-bit RGB (RGBA, BGRA, ARGB, ABGR, RGBx, BGRx,
// xRGB, xBGR, RGB, BGR, and RGBA, ARGB, BGRA, ABGR at 16 bits in either byte
// order).  ToHostFrame and WritePacked take no other.
bool Convertible(const PackedLayout& layout);

// A host frame (alpha, red, green, blue) of `width` x `height` pixels from
// rows of packed pixels, `stride` bytes apart.
hostkit::HostFrame ToHostFrame(const PackedLayout& layout, int32_t width, int32_t height,
                               const uint8_t* rows, ptrdiff_t stride);

// Writes a host frame (alpha, red, green, blue, of the layout's depth) into
// rows of packed pixels: the colour samples only, or with `everySample` its
// alpha too and padding set to full (a fresh buffer, whose bytes are all
// the frame's).
void WritePacked(const PackedLayout& layout, const World& frame, bool everySample, uint8_t* rows,
                 ptrdiff_t stride);

}  // namespace autocolor::gst
