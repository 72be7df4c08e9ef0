// Shared pieces of the fuzzers: the linked-in effect and hostile inputs
// drawn from the fuzzer's bytes.
#pragma once

#include <fuzzer/FuzzedDataProvider.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <memory>

#include "host/plugin_properties.h"
#include "hostkit/frames.h"
#include "hostkit/host.h"
#include "hostkit/module.h"

extern "C" KxErr EffectMain(int32_t command, InData* in, OutData* out, ParamDef* params[],
                            World* output, void* extra);

namespace autocolor_fuzz {

inline const hostkit::Module& LinkedModule() {
  static std::unique_ptr<hostkit::Module> module =
      hostkit::Module::FromEntry(&EffectMain, autocolor::kPluginProperties);
  return *module;
}

// A double that is often one a careless conversion trips over.
inline double HostileDouble(FuzzedDataProvider& fdp) {
  switch (fdp.ConsumeIntegralInRange(0, 9)) {
    case 0:
      return std::numeric_limits<double>::quiet_NaN();
    case 1:
      return std::numeric_limits<double>::infinity();
    case 2:
      return -std::numeric_limits<double>::infinity();
    case 3:
      return 1e300;
    case 4:
      return -1e300;
    case 5:
      return 0.0;
    case 6:
      return -0.0;
    case 7:
      return fdp.ConsumeFloatingPointInRange<double>(-1000.0, 1000.0);
    default:
      return fdp.ConsumeFloatingPointInRange<double>(0.0, 10.0);
  }
}

inline int32_t HostileInt(FuzzedDataProvider& fdp) {
  switch (fdp.ConsumeIntegralInRange(0, 5)) {
    case 0:
      return 0;
    case 1:
      return std::numeric_limits<int32_t>::min();
    case 2:
      return std::numeric_limits<int32_t>::max();
    case 3:
      return -1;
    default:
      return fdp.ConsumeIntegralInRange<int32_t>(-100000, 100000);
  }
}

// A frame of random geometry and content: 16-bit samples may exceed the
// host range, rows may be padded or run bottom-up.
inline hostkit::HostFrame HostileFrame(FuzzedDataProvider& fdp, int32_t maxSide, int32_t maxArea,
                                       int bits, hostkit::PixelOrder order) {
  int32_t w = fdp.ConsumeIntegralInRange<int32_t>(0, maxSide);
  int32_t h = fdp.ConsumeIntegralInRange<int32_t>(0, maxSide);
  if (w > 0 && int64_t(w) * h > maxArea) h = maxArea / w;
  const int32_t padding = 2 * fdp.ConsumeIntegralInRange<int32_t>(0, 16);
  const bool bottomUp = fdp.ConsumeBool();
  hostkit::RgbaImage image = hostkit::RgbaImage::Make(w, h, bits);
  const bool wild = fdp.ConsumeBool();
  uint32_t state = fdp.ConsumeIntegral<uint32_t>();
  const uint32_t limit = bits == 16 ? (wild ? 65535u : 32768u) : 255u;
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x)
      for (int c = 0; c < 4; ++c) {
        state = state * 1664525u + 1013904223u;
        image.Set(x, y, c, uint16_t((state >> 8) % (limit + 1)));
      }
  hostkit::HostFrame frame = hostkit::HostFrame::FromRgba(image, order, padding, bottomUp);
  // Stray bits beside the depth bit.
  frame.world()->flags |= fdp.ConsumeIntegral<uint32_t>() & ~uint32_t(kKxWorldFlagDeep);
  return frame;
}

// Ends the run with a report when the host lent something that never came back.
inline void RequireCleanLedger(const hostkit::Host& host) {
  if (host.ledger().Clean()) return;
  std::fprintf(stderr, "ledger not clean:\n%s", host.ledger().Report().c_str());
  std::abort();
}

}  // namespace autocolor_fuzz
