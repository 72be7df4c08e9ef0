// The fused passes of the frame store and the analysis beside the separate
// passes they replace, on the benchmark frame, so that the gain of wiring
// them into the render pipeline can be read off one run:
//   pass/.../correct_then_store  ApplyCorrection on the planes, then Store
//   pass/.../store_corrected     StoreCorrected: both in one write
//   pass/.../count_then_scan     BuildChannelHistograms, then ScanExtremeBins
//   pass/.../scan_and_count      ScanExtremeBinsAndHistograms: one read
//   pass/.../load_new_store      a frame store made, attached and loaded
//   pass/.../load_kept_store     the same store kept from render to render
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <vector>

#include "analysis/extreme_colors.h"
#include "bench_registry.h"
#include "framestore/apply_correction.h"
#include "framestore/frame_store.h"
#include "framestore/histograms.h"

namespace autocolor_bench {
namespace {

using autocolor::AnalysisSettings;
using autocolor::CFrameStoreBase;
using autocolor::ChannelLevels;
using autocolor::ColorBins;
using autocolor::HistogramSet;
using hostkit::HostFrame;
using hostkit::PixelOrder;

// Levels of the kind the benchmark frame gets: every channel stretched.
const ChannelLevels kLevels[4] = {
    {0, 255, 0, 255, 100}, {18, 240, 0, 255, 100}, {12, 236, 0, 255, 100}, {25, 245, 0, 255, 100}};

// The benchmark frame loaded into a frame store, as the render loads it.
struct LoadedFrame {
  LoadedFrame(const FrameSize& size, int bits)
      : input(BenchHostFrame(size, bits, PixelOrder::kArgb)),
        output(size.width, size.height, bits, PixelOrder::kArgb) {
    autocolor::CreateFrameStore(bits, autocolor::ARGB, 1, &store);
    store->Attach(input.world());
    store->Load();
    store->DescribeFrame(&settings);
  }
  const HostFrame& input;                  // the frame in the host's order
  HostFrame output;                        // where the stores write
  std::unique_ptr<CFrameStoreBase> store;  // its planes
  AnalysisSettings settings{};             // the planes as the analysis reads them
};

// Runs `pass` on the planes as loaded, every iteration: corrected again
// and again, they would drift to a few values and flatter the lookups.
template <typename Pass>
void OnLoadedPlanes(benchmark::State& state, LoadedFrame& frame, const FrameSize& size, int bits,
                    Pass pass) {
  const size_t bytes = 4 * static_cast<size_t>(size.width) * size.height * (bits / 8);
  auto* planes = static_cast<uint8_t*>(frame.settings.data);
  const std::vector<uint8_t> loaded(planes, planes + bytes);
  for (auto _ : state) {
    state.PauseTiming();
    std::memcpy(planes, loaded.data(), bytes);
    state.ResumeTiming();
    pass();
    benchmark::ClobberMemory();
  }
}

void CorrectThenStore(benchmark::State& state, const FrameSize& size, int bits) {
  LoadedFrame frame(size, bits);
  OnLoadedPlanes(state, frame, size, bits, [&] {
    autocolor::ApplyCorrection(frame.settings, kLevels);
    frame.store->Store(frame.output.world());
  });
}

void StoreCorrected(benchmark::State& state, const FrameSize& size, int bits) {
  LoadedFrame frame(size, bits);
  OnLoadedPlanes(state, frame, size, bits,
                 [&] { frame.store->StoreCorrected(frame.output.world(), kLevels); });
}

// A store made, attached and loaded per render, as the render does now.
void LoadNewStore(benchmark::State& state, const FrameSize& size, int bits) {
  const HostFrame& input = BenchHostFrame(size, bits, PixelOrder::kArgb);
  for (auto _ : state) {
    std::unique_ptr<CFrameStoreBase> store;
    autocolor::CreateFrameStore(bits, autocolor::ARGB, 1, &store);
    store->Attach(input.world());
    store->Load();
    benchmark::DoNotOptimize(store->SourcePlanes());
  }
}

// The same with a store kept from one render to the next (ReuseFrameStore).
void LoadKeptStore(benchmark::State& state, const FrameSize& size, int bits) {
  const HostFrame& input = BenchHostFrame(size, bits, PixelOrder::kArgb);
  std::unique_ptr<CFrameStoreBase> store;
  for (auto _ : state) {
    autocolor::ReuseFrameStore(bits, autocolor::ARGB, 1, &store);
    store->Attach(input.world());
    store->Load();
    benchmark::DoNotOptimize(store->SourcePlanes());
  }
}

void CountThenScan(benchmark::State& state, const FrameSize& size, int bits) {
  LoadedFrame frame(size, bits);
  HistogramSet histograms;
  ColorBins shadows, highlights;
  for (auto _ : state) {
    autocolor::BuildChannelHistograms(histograms, frame.settings);
    autocolor::ScanExtremeBins(frame.settings, &shadows, &highlights);
    benchmark::DoNotOptimize(shadows);
  }
}

void ScanAndCount(benchmark::State& state, const FrameSize& size, int bits) {
  LoadedFrame frame(size, bits);
  HistogramSet histograms;
  ColorBins shadows, highlights;
  for (auto _ : state) {
    autocolor::ScanExtremeBinsAndHistograms(frame.settings, &histograms, &shadows, &highlights);
    benchmark::DoNotOptimize(shadows);
  }
}

}  // namespace

void RegisterPassBenchmarks(const FrameSize& size, int bits) {
  const std::string prefix = std::string("pass/") + size.name + "/" + DepthName(bits) + "/";
  const std::pair<const char*, void (*)(benchmark::State&, const FrameSize&, int)> passes[] = {
      {"correct_then_store", CorrectThenStore}, {"store_corrected", StoreCorrected},
      {"load_new_store", LoadNewStore},         {"load_kept_store", LoadKeptStore},
      {"count_then_scan", CountThenScan},       {"scan_and_count", ScanAndCount}};
  for (const auto& [name, pass] : passes)
    Configure(benchmark::RegisterBenchmark((prefix + name).c_str(), pass, size, bits));
}

}  // namespace autocolor_bench
