#include "demo_clip.h"

#include <algorithm>
#include <cmath>

namespace autocolor::cli {
namespace {

// A colour with components 0..1.
struct Rgb {
  double r, g, b;
};

Rgb Mix(const Rgb& a, const Rgb& b, double t) {
  return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
}

// A repeatable flicker in -1..1 for frame f.
double Flicker(int32_t f) {
  uint32_t x = uint32_t(f) * 2654435761u + 12345u;
  x ^= x >> 15;
  x *= 2246822519u;
  x ^= x >> 13;
  return double(x % 2001u) / 1000.0 - 1.0;
}

// Shot one: landscape with a moving sun and sliding bands.
Rgb Landscape(double x, double y, int32_t f) {
  const double t = f / 25.0;
  const double horizon = 0.55 + 0.05 * std::sin(x * 9.0 + t * 1.5);
  Rgb c;
  if (y < horizon) {
    c = Mix({0.98, 0.97, 1.0}, {0.05, 0.2, 0.55}, std::pow(1.0 - y / horizon, 0.8));
  } else {
    const double d = (y - horizon) / (1.0 - horizon);
    c = Mix({0.35, 0.55, 0.15}, {0.01, 0.02, 0.0}, d);
  }
  const double sx = 0.1 + 0.8 * (f % 60) / 59.0, sy = 0.25;
  const double r = std::hypot((x - sx) * 1.78, y - sy);
  if (r < 0.08) c = Mix({1.0, 1.0, 0.92}, c, r / 0.08 * r / 0.08);
  const double band = std::fmod(x * 6.0 - t * 0.8 + 10.0, 1.0);
  if (y > 0.8 && band < 0.18) c = Mix(c, {0.9, 0.1, 0.1}, 0.6);
  return c;
}

// Shot two: a still of colour patches above a grey ramp.
Rgb Patches(double x, double y) {
  if (y > 0.8) return {x, x, x};
  static const Rgb kPatch[12] = {{0.45, 0.32, 0.26}, {0.77, 0.58, 0.5},  {0.36, 0.48, 0.61},
                                 {0.34, 0.42, 0.26}, {0.51, 0.5, 0.69},  {0.38, 0.74, 0.67},
                                 {0.84, 0.47, 0.17}, {0.26, 0.36, 0.65}, {0.76, 0.33, 0.38},
                                 {0.36, 0.24, 0.42}, {0.62, 0.74, 0.25}, {0.88, 0.63, 0.18}};
  const int col = std::min(5, int(x * 6.0)), row = std::min(1, int(y / 0.8 * 2.0));
  const double px = x * 6.0 - col, py = y / 0.8 * 2.0 - row;
  if (px < 0.06 || px > 0.94 || py < 0.06 || py > 0.94) return {0.03, 0.03, 0.03};
  return kPatch[row * 6 + col];
}

class DemoClipReader final : public FrameReader {
 public:
  explicit DemoClipReader(const DemoClipShape& shape) : shape_(shape) {
    info_.kind = MediaKind::kVideo;
    info_.path = "demo clip";
    info_.width = shape.width;
    info_.height = shape.height;
    info_.frameCount = shape.frameCount;
    info_.rate = shape.rate;
  }

  void SkipTo(int32_t index) override { next_ = std::max(next_, index); }

  bool Next(SourceFrame* frame) override {
    frame->audio.clear();
    if (next_ >= shape_.frameCount) return false;
    frame->image = Draw(next_++);
    ++decoded_;
    return true;
  }

 private:
  // The cast and exposure of frame f, applied to the scene's colour.
  Rgb Grade(const Rgb& c, int32_t f) const {
    const double gain = 1.0 + 0.04 * Flicker(f);
    Rgb lift, scale;
    if (f < shape_.cutFrame) {
      const double drift = double(f) / double(shape_.cutFrame - 1);
      lift = Mix({0.10, 0.05, 0.0}, {0.0, 0.04, 0.12}, drift);
      scale = Mix({0.85, 0.72, 0.55}, {0.55, 0.7, 0.86}, drift);
    } else {
      lift = {0.03, 0.09, 0.04};
      scale = {0.7, 0.86, 0.66};
    }
    auto grade = [&](double v, double l, double s) {
      return std::clamp((l + v * s) * gain, 0.0, 1.0);
    };
    return {grade(c.r, lift.r, scale.r), grade(c.g, lift.g, scale.g), grade(c.b, lift.b, scale.b)};
  }

  hostkit::RgbaImage Draw(int32_t f) const {
    hostkit::RgbaImage image = hostkit::RgbaImage::Make(shape_.width, shape_.height, 8);
    for (int32_t y = 0; y < shape_.height; ++y) {
      for (int32_t x = 0; x < shape_.width; ++x) {
        const double u = (x + 0.5) / shape_.width, v = (y + 0.5) / shape_.height;
        const Rgb c = Grade(f < shape_.cutFrame ? Landscape(u, v, f) : Patches(u, v), f);
        image.Set(x, y, 0, uint16_t(std::lround(c.r * 255.0)));
        image.Set(x, y, 1, uint16_t(std::lround(c.g * 255.0)));
        image.Set(x, y, 2, uint16_t(std::lround(c.b * 255.0)));
        image.Set(x, y, 3, 255);
      }
    }
    return image;
  }

  DemoClipShape shape_;  // size, length, cut and rate
  int32_t next_ = 0;     // the next frame to draw
};

}  // namespace

std::unique_ptr<FrameReader> OpenDemoClip(const DemoClipShape& shape) {
  return std::make_unique<DemoClipReader>(shape);
}

}  // namespace autocolor::cli
