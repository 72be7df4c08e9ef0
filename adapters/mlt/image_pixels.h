// MLT's images and the host's frames.
//
// MLT hands a filter its image as rows of red, green, blue and alpha
// samples, tightly packed: 8 bits (mlt_image_rgba) or, from MLT 7.34, 16
// bits of the full range 0..65535 (mlt_image_rgba64).  The module takes
// frames in the compositing host's alpha-red-green-blue order, with 16-bit
// samples of 0..32768.  Samples cross as the tool's file samples do
// (hostkit::FileToHost16 and HostToFile16), so that the same image gives
// the same frame through melt and through `autocolor apply`; 8-bit samples
// cross unchanged.  One template serves both depths.
#pragma once

#include <cstdint>

#include "hostkit/frames.h"

namespace autocolor::mlt {

// The frame for a module render of an MLT image of `width` x `height`
// pixels, 4 `Sample`s (uint8_t or uint16_t) a pixel.
template <typename Sample>
hostkit::HostFrame HostFrameOf(const Sample* image, int32_t width, int32_t height);

// Writes a frame in the compositing host's order into an MLT image of the
// frame's size, 4 `Sample`s a pixel.
template <typename Sample>
void StoreImage(const World& frame, Sample* image);

}  // namespace autocolor::mlt
