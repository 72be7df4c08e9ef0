// The floor of this machine on the benchmark frames.
//
// Absolute times on a shared machine are noise, so every render is reported
// against what the machine does at best with the same buffers in the same
// run: a memcpy of the frame, and one pass that maps three of the four
// channels of every pixel through a lookup table from source to destination
// (256 entries at 8 bits; 4097 at 16 bits, indexed by sample >> 3), alpha
// copied.  The table pass is the least any per-pixel colour correction
// costs; the memcpy is the least any frame-to-frame effect costs.
//
// host/.../serve_frame is the reference host's cost of lending one frame at
// another time (what temporal smoothing checks out): the frame source's copy,
// the resolution step and the conversion into a host frame.  It is host
// work, counted inside every smoothing render, and reported so that it can
// be told apart from the effect's own.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "bench_registry.h"
#include "hostkit/host.h"

namespace autocolor_bench {
namespace {

using hostkit::HostFrame;
using hostkit::PixelOrder;
using hostkit::RgbaImage;

// The source frame, and a destination of the same geometry.
struct FloorBuffers {
  const HostFrame& source;  // the compositing host's frame
  HostFrame destination;    // where the floors write

  FloorBuffers(const FrameSize& size, int bits)
      : source(BenchHostFrame(size, bits, PixelOrder::kArgb)),
        destination(size.width, size.height, bits, PixelOrder::kArgb) {}
  size_t Bytes() const {
    return static_cast<size_t>(source.world()->rowBytes) * source.world()->height;
  }
};

// A levels-like table for one depth: a stretch of the middle of the range.
template <typename T>
std::vector<T> StretchTable(int entries, int full) {
  std::vector<T> table(entries);
  for (int i = 0; i < entries; ++i) {
    const int v = (i - entries / 20) * full / (entries - entries / 10);
    table[i] = static_cast<T>(v < 0 ? 0 : v > full ? full : v);
  }
  return table;
}

// One pass over the interleaved pixels: alpha (position 0) copied, the
// three colours through the table.
template <typename T>
void TablePass(const T* source, T* destination, size_t pixels, const T* table, int shift) {
  for (size_t p = 0; p < pixels; ++p, source += 4, destination += 4) {
    destination[0] = source[0];
    destination[1] = table[source[1] >> shift];
    destination[2] = table[source[2] >> shift];
    destination[3] = table[source[3] >> shift];
  }
}

void Memcpy(benchmark::State& state, const FrameSize& size, int bits) {
  FloorBuffers buffers(size, bits);
  for (auto _ : state) {
    std::memcpy(buffers.destination.world()->data, buffers.source.world()->data, buffers.Bytes());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * buffers.Bytes()));
}

template <typename T>
void Table(benchmark::State& state, const FrameSize& size, int bits, int entries, int shift) {
  FloorBuffers buffers(size, bits);
  const std::vector<T> table = StretchTable<T>(entries, bits == 16 ? 32768 : 255);
  const size_t pixels = static_cast<size_t>(size.width) * size.height;
  for (auto _ : state) {
    TablePass(static_cast<const T*>(buffers.source.world()->data),
              static_cast<T*>(buffers.destination.world()->data), pixels, table.data(), shift);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * buffers.Bytes()));
}

void ServeFrame(benchmark::State& state, const FrameSize& size, int bits) {
  const RgbaImage& frame = BenchFrame(size, bits, 1);
  for (auto _ : state) {
    RgbaImage image = frame;
    image = hostkit::ScaleToResolution(image, {1, 1}, {1, 1});
    HostFrame lent = HostFrame::FromRgba(image, PixelOrder::kArgb);
    benchmark::DoNotOptimize(lent.world()->data);
  }
}

}  // namespace

void RegisterFloorBenchmarks(const FrameSize& size, int bits) {
  const std::string prefix = std::string("/") + size.name + "/" + DepthName(bits) + "/";
  Configure(
      benchmark::RegisterBenchmark(("floor" + prefix + "memcpy").c_str(), Memcpy, size, bits));
  if (bits == 16) {
    Configure(benchmark::RegisterBenchmark(("floor" + prefix + "table").c_str(), Table<uint16_t>,
                                           size, bits, 4097, 3));
  } else {
    Configure(benchmark::RegisterBenchmark(("floor" + prefix + "table").c_str(), Table<uint8_t>,
                                           size, bits, 256, 0));
  }
  Configure(benchmark::RegisterBenchmark(("host" + prefix + "serve_frame").c_str(), ServeFrame,
                                         size, bits));
}

}  // namespace autocolor_bench
