// The frames every benchmark of one run shares.
//
// The render benchmarks, the floors and bench/peers.sh must look at the same
// pixels, or their ratios mean nothing.  A frame is the photo-like synthetic
// image of the tests (smooth light, objects, grain and a colour cast), made
// once per size and depth and kept for the run.  Temporal smoothing needs a
// clip rather than a still: its frames are the same picture with fresh grain
// each, close enough that no scene cut separates them, so that the steady
// state is the one of a continuous shot.
#pragma once

#include <cstdint>
#include <string>

#include "hostkit/frames.h"

namespace autocolor_bench {

// A frame size of the benchmark matrix.
struct FrameSize {
  const char* name;  // "1080p" or "2160p", as benchmark names spell it
  int32_t width;     // pixels per row
  int32_t height;    // rows
};

constexpr FrameSize kFrameSizes[] = {{"1080p", 1920, 1080}, {"2160p", 3840, 2160}};
constexpr int kDepths[] = {8, 16};

// Distinct frames of the smoothing clip; frame i of the clip is variant
// i % kClipVariants.
constexpr int kClipVariants = 8;

// "8bit" or "16bit".
std::string DepthName(int bits);

// Variant `variant` (0 .. kClipVariants - 1) of the frame of this size and
// depth, made on first use and kept for the run.  Variant 0 is the still
// that the per-frame benchmarks render.
const hostkit::RgbaImage& BenchFrame(const FrameSize& size, int bits, int variant = 0);

// The same frame in a host's pixel order, ready to hand to EffectMain.
const hostkit::HostFrame& BenchHostFrame(const FrameSize& size, int bits, hostkit::PixelOrder order,
                                         int variant = 0);

// Writes the clip's variants to `path` as raw video of `frames` frames, RGBA
// (8-bit) or RGBA64LE (16-bit, host samples 0..32768 rescaled to 0..65535),
// for ffmpeg.  Returns false when the file cannot be written.
bool WriteRawClip(const FrameSize& size, int bits, int frames, const std::string& path);

}  // namespace autocolor_bench
