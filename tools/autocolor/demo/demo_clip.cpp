#include "demo/demo_clip.h"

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

// 0 at t <= 0, 1 at t >= 1, easing in and out between.
double Ease(double t) {
  t = std::clamp(t, 0.0, 1.0);
  return t * t * (3.0 - 2.0 * t);
}

constexpr Rgb kMeadow = {0.35, 0.55, 0.15};  // shot one's ground
// Shot two's ground: the meadow's green and blue with far more red, so that
// the red histogram changes at the cut while green and blue barely do.
constexpr Rgb kField = {1.0, 0.55, 0.15};
constexpr double kFlickerDepth = 0.04;  // exposure flicker, +-4 %
constexpr double kCloudDimming = 0.4;   // light lost when the cloud covers the sun
constexpr double kCloudFrames = 15;     // frames the cloud takes to cover it

// A landscape with a moving sun and bands sliding past along the bottom.
Rgb Landscape(double x, double y, int32_t f, const Rgb& ground) {
  const double t = f / 25.0;
  const double horizon = 0.55 + 0.05 * std::sin(x * 9.0 + t * 1.5);
  Rgb c;
  if (y < horizon) {
    c = Mix({0.98, 0.97, 1.0}, {0.05, 0.2, 0.55}, std::pow(1.0 - y / horizon, 0.8));
  } else {
    const double d = (y - horizon) / (1.0 - horizon);
    c = Mix(ground, {0.01, 0.02, 0.0}, d);
  }
  const double sx = 0.1 + 0.8 * (f % 60) / 59.0, sy = 0.25;
  const double r = std::hypot((x - sx) * 1.78, y - sy);
  if (r < 0.08) c = Mix({1.0, 1.0, 0.92}, c, r / 0.08 * r / 0.08);
  const double band = std::fmod(x * 6.0 - t * 0.8 + 10.0, 1.0);
  if (y > 0.8 && band < 0.18) c = Mix(c, {0.9, 0.1, 0.1}, 0.6);
  return c;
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
  // The cast and exposure of frame f, applied to the scene's colour.  The
  // cast drifts through shot one and holds where it ended in shot two, which
  // is lit by the same sun until the cloud dims it.
  Rgb Grade(const Rgb& c, int32_t f) const {
    const double drift = std::min(1.0, double(f) / double(shape_.cutFrame - 1));
    const Rgb lift = Mix({0.10, 0.05, 0.0}, {0.0, 0.04, 0.12}, drift);
    const Rgb scale = Mix({0.85, 0.72, 0.55}, {0.55, 0.7, 0.86}, drift);
    const double cloud = Ease(double(f - shape_.cutFrame) / kCloudFrames);
    const double gain = (1.0 + kFlickerDepth * Flicker(f)) * (1.0 - kCloudDimming * cloud);
    auto grade = [&](double v, double l, double s) {
      return std::clamp((l + v * s) * gain, 0.0, 1.0);
    };
    return {grade(c.r, lift.r, scale.r), grade(c.g, lift.g, scale.g), grade(c.b, lift.b, scale.b)};
  }

  hostkit::RgbaImage Draw(int32_t f) const {
    hostkit::RgbaImage image = hostkit::RgbaImage::Make(shape_.width, shape_.height, 8);
    const Rgb& ground = f < shape_.cutFrame ? kMeadow : kField;
    for (int32_t y = 0; y < shape_.height; ++y) {
      for (int32_t x = 0; x < shape_.width; ++x) {
        const double u = (x + 0.5) / shape_.width, v = (y + 0.5) / shape_.height;
        const Rgb c = Grade(Landscape(u, v, f, ground), f);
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

std::string DescribeDemoClip(const DemoClipShape& shape) {
  const std::string cut = std::to_string(shape.cutFrame);
  return "Shot one, frames 0 to " + std::to_string(shape.cutFrame - 1) +
         ": a meadow under a colour cast that drifts from warm to cool while the exposure "
         "flickers from frame to frame. A hard cut at frame " +
         cut +
         " to shot two: a field of another colour under the same light and the same flicker, "
         "where a cloud dims the sun by " +
         std::to_string(int(kCloudDimming * 100 + 0.5)) + " % over its first " +
         std::to_string(int(kCloudFrames)) + " frames.";
}

void WriteDemoClip(const std::string& path, const DemoClipShape& shape, bool overwrite) {
  std::unique_ptr<FrameReader> clip = OpenDemoClip(shape);
  std::unique_ptr<FrameWriter> writer =
      CreateWriter(path, *clip, WriteOptions{overwrite, {0, shape.frameCount - 1}});
  SourceFrame frame;
  while (clip->Next(&frame)) writer->Write(frame.image, {});
  writer->Finish({});
}

}  // namespace autocolor::cli
