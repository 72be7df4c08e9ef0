// Small synthetic frames that look enough like photographs to exercise the
// analysis: smooth light, a few objects, grain, a colour cast and, where
// asked, soft alpha.  Deterministic for a given seed.
#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

#include "hostkit/frames.h"

namespace autocolor_test {

struct CastOptions {
  double gain[3] = {0.82, 0.95, 1.0};   // per-channel gain: a blue-green cast
  double lift[3] = {0.06, 0.03, 0.10};  // per-channel offset, in full scale
  bool softAlpha = false;               // alpha falls off towards the right edge
};

inline hostkit::RgbaImage PhotoLike(int32_t width, int32_t height, int bits, uint32_t seed = 1,
                                    const CastOptions& cast = {}) {
  hostkit::RgbaImage image = hostkit::RgbaImage::Make(width, height, bits);
  const double full = bits == 16 ? 32768.0 : 255.0;
  uint32_t state = seed * 2654435761u + 12345u;
  auto noise = [&state] {
    state = state * 1664525u + 1013904223u;
    return double(state >> 8) / double(1u << 24) - 0.5;
  };
  for (int32_t y = 0; y < height; ++y) {
    for (int32_t x = 0; x < width; ++x) {
      const double u = width > 1 ? double(x) / (width - 1) : 0.0;
      const double v = height > 1 ? double(y) / (height - 1) : 0.0;
      // Sky-to-ground light, a bright disc and a dark block.
      double base[3] = {0.25 + 0.5 * (1 - v), 0.3 + 0.45 * (1 - v), 0.35 + 0.4 * (1 - v)};
      const double dx = u - 0.7, dy = v - 0.3;
      if (dx * dx + dy * dy < 0.02) base[0] = base[1] = base[2] = 0.97;
      if (u > 0.1 && u < 0.35 && v > 0.55 && v < 0.9) {
        base[0] = 0.05 + 0.1 * u;
        base[1] = 0.08;
        base[2] = 0.04 + 0.05 * v;
      }
      const double shade = 0.85 + 0.15 * std::sin(9.0 * u + 4.0 * v);
      for (int c = 0; c < 3; ++c) {
        double s = (base[c] * shade + 0.02 * noise()) * cast.gain[c] + cast.lift[c];
        s = s < 0 ? 0 : s > 1 ? 1 : s;
        image.Set(x, y, c, uint16_t(std::lround(s * full)));
      }
      const double a = cast.softAlpha ? (u < 0.6 ? 1.0 : 1.0 - (u - 0.6) / 0.4) : 1.0;
      image.Set(x, y, 3, uint16_t(std::lround(a * full)));
    }
  }
  return image;
}

// Two shots of `frames` frames with a hard cut at frame `cut`; the exposure
// flickers from frame to frame and the cast drifts.
inline std::vector<hostkit::RgbaImage> FlickerCutClip(int32_t frames, int32_t cut, int bits,
                                                      bool softAlpha = false, int32_t width = 24,
                                                      int32_t height = 14) {
  std::vector<hostkit::RgbaImage> clip;
  for (int32_t f = 0; f < frames; ++f) {
    CastOptions cast;
    const double flicker = (f % 3 == 0 ? 0.08 : f % 3 == 1 ? -0.05 : 0.0);
    const bool second = f >= cut;
    cast.gain[0] = (second ? 0.55 : 0.85) + flicker;
    cast.gain[1] = (second ? 1.0 : 0.9) + flicker + 0.005 * f;
    cast.gain[2] = (second ? 0.7 : 1.0) + flicker;
    cast.lift[1] = second ? 0.12 : 0.03;
    cast.softAlpha = softAlpha;
    clip.push_back(PhotoLike(width, height, bits, second ? 9 : 2, cast));
  }
  return clip;
}

}  // namespace autocolor_test
