// autocolor_bench: the render benchmarks and the floors in one run.
//
//   autocolor_bench [benchmark flags]
//       runs everything (or what --benchmark_filter picks), prints the table
//       with the ratio counters, and with --benchmark_out=FILE writes the
//       JSON there and the summary table beside it (summary.md).
//   autocolor_bench --simd=baseline [benchmark flags]
//       the same with the pass benchmarks on the baseline instruction set
//       (or --simd=avx2), to compare the variants; the renders run in the
//       module, which always takes the widest set the processor has.
//   autocolor_bench --write-raw=SIZE:BITS:FRAMES:PATH
//       writes the benchmark clip as raw video for bench/peers.sh
//       (SIZE 1080p or 2160p, BITS 8 or 16).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "bench_registry.h"
#include "ratio_reporter.h"
#include "shared/simd_target.h"

namespace {

using autocolor_bench::FrameSize;

const char kWriteRawFlag[] = "--write-raw=";
const char kOutFlag[] = "--benchmark_out=";
const char kSimdFlag[] = "--simd=";

int WriteRaw(const std::string& spec) {
  std::stringstream in(spec);
  std::string sizeName, bits, frames, path;
  std::getline(in, sizeName, ':');
  std::getline(in, bits, ':');
  std::getline(in, frames, ':');
  std::getline(in, path);
  for (const FrameSize& size : autocolor_bench::kFrameSizes) {
    if (sizeName != size.name || (bits != "8" && bits != "16") || frames.empty() || path.empty())
      continue;
    if (autocolor_bench::WriteRawClip(size, std::stoi(bits), std::stoi(frames), path)) return 0;
    std::fprintf(stderr, "autocolor_bench: cannot write %s\n", path.c_str());
    return 1;
  }
  std::fprintf(stderr,
               "autocolor_bench: --write-raw=SIZE:BITS:FRAMES:PATH, SIZE 1080p or 2160p, "
               "BITS 8 or 16\n");
  return 2;
}

// Runs the pass benchmarks on the instruction set named `name`.
bool ForceSimd(const std::string& name) {
  for (autocolor::SimdTarget target :
       {autocolor::SimdTarget::kBaseline, autocolor::SimdTarget::kAvx2}) {
    if (name != autocolor::SimdTargetName(target)) continue;
    if (autocolor::ForceSimdTarget(target)) return true;
    std::fprintf(stderr, "autocolor_bench: %s cannot run on this machine\n", name.c_str());
    return false;
  }
  std::fprintf(stderr, "autocolor_bench: --simd=baseline or --simd=avx2\n");
  return false;
}

// The directory part of a path, with its slash; empty for a bare name.
std::string DirectoryOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

}  // namespace

int main(int argc, char** argv) {
  std::string outPath;
  std::vector<char*> args;
  for (int i = 0; i < argc; ++i) {
    if (std::strncmp(argv[i], kWriteRawFlag, sizeof kWriteRawFlag - 1) == 0)
      return WriteRaw(argv[i] + sizeof kWriteRawFlag - 1);
    if (std::strncmp(argv[i], kOutFlag, sizeof kOutFlag - 1) == 0)
      outPath = argv[i] + sizeof kOutFlag - 1;
    if (std::strncmp(argv[i], kSimdFlag, sizeof kSimdFlag - 1) == 0) {
      if (!ForceSimd(argv[i] + sizeof kSimdFlag - 1)) return 2;
      continue;
    }
    args.push_back(argv[i]);
  }
  // Three repetitions of 0.2 s each unless asked otherwise: the ratios take
  // the fastest, and the console shows the statistics only.
  std::string repetitions = "--benchmark_repetitions=3", minTime = "--benchmark_min_time=0.2",
              aggregates = "--benchmark_display_aggregates_only=true";
  const auto given = [&](const char* flag) {
    for (int i = 1; i < argc; ++i)
      if (std::strncmp(argv[i], flag, std::strlen(flag)) == 0) return true;
    return false;
  };
  if (!given("--benchmark_repetitions")) args.push_back(repetitions.data());
  if (!given("--benchmark_min_time")) args.push_back(minTime.data());
  if (!given("--benchmark_display_aggregates_only")) args.push_back(aggregates.data());
  int count = static_cast<int>(args.size());
  args.push_back(nullptr);
  argc = count;
  argv = args.data();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 2;

  for (const FrameSize& size : autocolor_bench::kFrameSizes) {
    for (int bits : autocolor_bench::kDepths) {
      autocolor_bench::RegisterFloorBenchmarks(size, bits);
      autocolor_bench::RegisterPassBenchmarks(size, bits);
      autocolor_bench::RegisterRenderBenchmarks(size, bits);
    }
  }

  autocolor_bench::RatioBook book;
  autocolor_bench::RatioReporter display(
      std::make_unique<benchmark::ConsoleReporter>(benchmark::ConsoleReporter::OO_Tabular), &book);
  if (outPath.empty()) {
    benchmark::RunSpecifiedBenchmarks(&display);
  } else {
    autocolor_bench::RatioReporter file(std::make_unique<benchmark::JSONReporter>(), &book);
    benchmark::RunSpecifiedBenchmarks(&display, &file);
  }
  autocolor_bench::ReleaseRenderRigs();
  benchmark::Shutdown();

  book.PrintSummary(std::cout);
  if (!outPath.empty()) {
    const std::string summaryPath = DirectoryOf(outPath) + "summary.md";
    std::ofstream summary(summaryPath);
    book.PrintSummary(summary);
    if (!summary) std::fprintf(stderr, "autocolor_bench: cannot write %s\n", summaryPath.c_str());
  }
  return 0;
}
