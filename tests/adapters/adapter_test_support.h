// What the adapter tests share: small clips with a colour cast, the
// reference result of the same frames rendered by an effect session, and
// modules loaded the way the filter holds them.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "hostkit/module.h"
#include "hostkit/session.h"
#include "module_slot.h"

namespace autocolor_test {

constexpr int kParamCount = 6;
// Effect values of the six parameters, in order.
using EffectValues = std::array<double, kParamCount>;
// The effect's defaults.
constexpr EffectValues kDefaultEffectValues = {0.0, 0.0, 0.1, 0.1, 0.0, 0.0};

// Frame `index` of a clip with a colour cast that drifts from frame to
// frame over ramps of many levels (so that every clip value moves the
// result), and alpha that varies across the frame so that the blend shows.
inline hostkit::RgbaImage CastFrame(int32_t width, int32_t height, int32_t index) {
  hostkit::RgbaImage image = hostkit::RgbaImage::Make(width, height, 8);
  for (int32_t y = 0; y < height; ++y)
    for (int32_t x = 0; x < width; ++x) {
      image.Set(x, y, 0, uint16_t(30 + (x * 5 + y * 3 + index * 7) % 190));
      image.Set(x, y, 1, uint16_t(15 + (y * 11 + x * 2) % 170));
      image.Set(x, y, 2, uint16_t(50 + (x * y + index * 3) % 200));
      image.Set(x, y, 3, uint16_t(255 - (x * 13) % 200));
    }
  return image;
}

// A frame whose every colour sample is `value`, opaque: which frame a probe
// rendered shows in any of its samples.
inline hostkit::RgbaImage FlatFrame(int32_t width, int32_t height, uint8_t value) {
  hostkit::RgbaImage image = hostkit::RgbaImage::Make(width, height, 8);
  for (size_t i = 0; i < image.bytes.size(); ++i) image.bytes[i] = i % 4 == 3 ? 255 : value;
  return image;
}

// The outputs of an effect session over `frames` in order, frame i with the
// parameter values values[i].
inline std::vector<hostkit::RgbaImage> SessionOutputs(const hostkit::Module& module,
                                                      const std::vector<hostkit::RgbaImage>& frames,
                                                      const std::vector<EffectValues>& values) {
  hostkit::SessionOptions options;
  options.frameCount = int32_t(frames.size());
  hostkit::EffectSession session(module, options);
  EXPECT_EQ(session.Start(), kKxErrNone);
  std::vector<hostkit::RgbaImage> outputs(frames.size());
  for (size_t f = 0; f < frames.size(); ++f) {
    for (int i = 0; i < kParamCount; ++i) session.SetParam(i + 1, values[f][size_t(i)]);
    EXPECT_EQ(session.Render(int32_t(f), frames[f], &outputs[f]), kKxErrNone) << "frame " << f;
  }
  EXPECT_EQ(session.Finish(), kKxErrNone);
  return outputs;
}

// The module at `path` with its parameters, as the filter loads it.
inline std::shared_ptr<const autocolor::frei0r::FilterModule> LoadFilter(const std::string& path) {
  std::string error;
  std::shared_ptr<const autocolor::frei0r::FilterModule> module =
      autocolor::frei0r::LoadFilterModule(path, &error);
  EXPECT_TRUE(module) << path << ": " << error;
  return module;
}

// An image's pixels as frei0r passes them: 32-bit words of R, G, B, A bytes.
inline std::vector<uint32_t> Frei0rPixels(const hostkit::RgbaImage& image) {
  std::vector<uint32_t> pixels(image.bytes.size() / 4);
  std::memcpy(pixels.data(), image.bytes.data(), image.bytes.size());
  return pixels;
}

// What the filter wrote to stderr is one line, and it holds each of `parts`.
inline void ExpectOneReport(const std::string& report, std::initializer_list<const char*> parts) {
  int lines = 0;
  for (char c : report) lines += c == '\n';
  EXPECT_EQ(lines, 1) << report;
  for (const char* part : parts) EXPECT_NE(report.find(part), std::string::npos) << report;
}

}  // namespace autocolor_test
