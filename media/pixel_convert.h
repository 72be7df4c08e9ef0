// Between the samples of a file and the samples a host hands the module.
//
// Files hold one to four channels (grey, grey and alpha, RGB, RGBA) of 8 or
// 16 bits; the module takes RGBA frames of 8-bit samples 0..255 or 16-bit
// samples 0..32768 (hostkit's RgbaImage).  The conversion is fixed, so that a
// file's pixels reach the module the same way whichever format carried them:
//
//   8-bit file sample V    -> host sample V
//   16-bit file sample V   -> host sample (V * 32768 + 32767) / 65535
//   host 16-bit sample s   -> file sample (s * 65535 + 16384) / 32768
//
// and, when the processing depth differs from the file's (--depth), an 8-bit
// V widens to 16 bits as V * 257 and a 16-bit V narrows to 8 bits as
// (V * 255 + 32767) / 65535, both before the host conversion.  Grey fills red,
// green and blue alike; a file without alpha gives full alpha.  On the way
// out the frame is written with three channels, or four when alpha is kept,
// or as grey (red stands for all three) when the frame is still grey.
//
// One template body serves both file depths and both host depths; the host
// depth is chosen once a frame, by hostkit's VisitDepth.
#pragma once

#include <cstddef>
#include <cstdint>

#include "hostkit/frames.h"
#include "media/layer.h"

namespace autocolor::media {

// Where red, green, blue and alpha sit among a file pixel's channels.
struct ChannelLayout {
  int channels = 4;   // samples per pixel in the file buffer (1..4 or more)
  int alpha = 3;      // index of alpha, or -1 when the file has none
  bool grey = false;  // channel 0 is grey: red, green and blue all read it

  // RGB or RGBA, interleaved.
  static ChannelLayout Rgb(bool withAlpha) {
    return {withAlpha ? 4 : 3, withAlpha ? 3 : -1, false};
  }
};

// Converts one frame of interleaved file samples (`Sample` uint8_t or
// uint16_t, width * height * layout.channels of them) into `out`, which must
// already have its size and depth (8 or 16) set.
template <typename Sample>
void FileToHost(const Sample* samples, const ChannelLayout& layout, hostkit::RgbaImage* out);

template <typename Sample>
void FileToHost(const Sample* samples, const ChannelLayout& layout, const HostPixels& out);

// Converts a host frame into interleaved file samples of type `Sample`,
// `channels` (3 or 4) a pixel, at width * height * channels elements of
// `samples`.
template <typename Sample>
void HostToFile(const hostkit::RgbaImage& image, int channels, Sample* samples);

template <typename Sample>
void HostToFile(const HostPixels& image, int channels, Sample* samples);

// The same into the channels of `layout` (grey takes red; alpha, when the
// layout has it, goes to its place), layout.channels a pixel.
template <typename Sample>
void HostToFile(const HostPixels& image, const ChannelLayout& layout, Sample* samples);

// Converts in place a frame whose rows hold interleaved RGBA file samples
// at its own depth (as swscale writes them, its rows rowBytes apart and
// aligned for their samples) into host samples in the frame's order.
void FileToHostInPlace(const HostPixels& frame);

// The inverse: the host samples of `frame` turned in place into interleaved
// RGBA file samples at its depth, for swscale to read.
void HostToFileInPlace(const HostPixels& frame);

// Whether every pixel of `image` has red, green and blue alike.
bool IsGrey(const HostPixels& image);

// The full-alpha host sample at a depth.
inline uint16_t HostOpaque(int bits) {
  return bits == 16 ? hostkit::kHostMax16 : hostkit::kHostMax8;
}

}  // namespace autocolor::media
