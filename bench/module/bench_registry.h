// The benchmark families, registered one frame size and depth at a time.
//
// Registration order is run order, and the ratios of one run need their
// references first: the floors of a size and depth before its renders, the
// per-frame render before the other modes, 1080p before 2160p.  main
// registers accordingly.
#pragma once

#include <benchmark/benchmark.h>

#include "bench_frames.h"

namespace autocolor_bench {

// The settings every benchmark of the run shares: wall-clock time (one
// thread, and ffmpeg's numbers are wall-clock too), milliseconds, and the
// fastest of the repetitions as an extra statistic ("min"), which the ratios
// use: on a shared machine the noise only ever adds time.
benchmark::internal::Benchmark* Configure(benchmark::internal::Benchmark* benchmark);

// floor/<size>/<depth>/memcpy and floor/<size>/<depth>/table, and
// host/<size>/<depth>/serve_frame: what a host spends lending a frame.
void RegisterFloorBenchmarks(const FrameSize& size, int bits);

// render/<size>/<depth>/<host>/<mode> for both hosts and the modes
// per_frame, snap, blend50 and smoothing1s.
void RegisterRenderBenchmarks(const FrameSize& size, int bits);

// pass/<size>/<depth>/...: the fused passes of the frame store and the
// analysis beside the separate passes they replace.
void RegisterPassBenchmarks(const FrameSize& size, int bits);

// Tears down the effect instances the render benchmarks kept, while the
// module is still loaded.
void ReleaseRenderRigs();

}  // namespace autocolor_bench
