// One effect instance rendering the benchmark clip as a host renders it:
// the built module loaded by the reference host, one render command per
// frame through EffectMain, on frames already in the host's pixel order.
// The render benchmarks keep one per benchmark; bench/module_share.sh runs
// one under callgrind (steady_render.cpp).
//
// Modes:
//   per_frame    smoothing 0: every frame corrected on its own
//   snap         per_frame with "Snap Neutral Midtones" on
//   blend50      per_frame with "Blend With Original" at 50 %
//   smoothing1s  "Temporal Smoothing" 1 s of a 30 fps clip, rendered in
//                order and warmed up past the window, so that each render
//                analyses one new frame (the one entering the window) and
//                takes the others from the sequence cache.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "bench_frames.h"
#include "hostkit/host.h"
#include "hostkit/module.h"

namespace autocolor_bench {

enum class Mode { kPerFrame, kSnap, kBlend, kSmoothing };
constexpr Mode kModes[] = {Mode::kPerFrame, Mode::kSnap, Mode::kBlend, Mode::kSmoothing};

// "per_frame", "snap", "blend50" or "smoothing1s".
const char* ModeName(Mode mode);

// The module built with the benchmarks, loaded once; null with *error set
// when it cannot be loaded.
const hostkit::Module* BenchModule(std::string* error);

// One effect instance set up for one mode, kept across renders so that
// smoothing stays in its steady state.
struct RenderRig {
  RenderRig(const hostkit::Module& module, hostkit::HostKind kind, const FrameSize& size, int bits,
            Mode mode);
  ~RenderRig();

  // Global, parameter and sequence setup, the mode's parameters and, for
  // smoothing, the clip and the renders that warm the cache up.
  KxErr Start();
  // The next frame: in order for smoothing, frame 0 again for the others.
  KxErr RenderNext();
  // Check-outs of frames at other times so far.
  int64_t Checkouts() const;

  hostkit::Host host;         // the host playing one application
  hostkit::PixelOrder order;  // its pixel order
  hostkit::HostFrame output;  // the output frame every render writes
  FrameSize size;             // frame size
  int bits;                   // sample depth
  Mode mode;                  // what is measured
  bool started = false;       // global setup ran
  int32_t nextFrame = 0;      // the next frame of the clip (smoothing)
};

}  // namespace autocolor_bench
