// Frames held as planes in memory for the analysis tests: plane 0 alpha,
// then red, green and blue, without padding, as a frame store holds them.
#pragma once

#include <cstdint>
#include <vector>

#include "../framestore/plane_frame.h"
#include "analysis/analysis_records.h"
#include "framestore/samples.h"

namespace autocolor {
namespace testing_frames {

// The 16-bit sample at the middle of level v's range of samples.
inline uint16_t Sample16ForLevel(int v) {
  return static_cast<uint16_t>((v * 32768 + 127) / 255);
}

// A frame of one colour per pixel, with the analysis parameters to go with it.
template <typename Sample>
class PlanarFrame {
 public:
  PlanarFrame(int32_t width, int32_t height) : planes_(width, height) {}

  int32_t width() const { return planes_.width; }
  int32_t height() const { return planes_.height; }

  Sample& At(int plane, int32_t x, int32_t y) { return planes_.At(plane, x, y); }

  void SetPixel(int32_t x, int32_t y, Sample r, Sample g, Sample b) {
    At(0, x, y) = sizeof(Sample) == 1 ? 255 : 32768;
    At(1, x, y) = r;
    At(2, x, y) = g;
    At(3, x, y) = b;
  }

  void Fill(Sample r, Sample g, Sample b) {
    for (int32_t y = 0; y < height(); ++y)
      for (int32_t x = 0; x < width(); ++x) SetPixel(x, y, r, g, b);
  }

  AnalysisSettings Settings(int32_t blackClip = 10, int32_t whiteClip = 10,
                            bool snapNeutral = false) {
    AnalysisSettings s = planes_.Settings();
    s.blackClip = blackClip;
    s.whiteClip = whiteClip;
    s.snapNeutral = snapNeutral ? 1 : 0;
    return s;
  }

 private:
  autocolor::testing::PlaneFrame<Sample>
      planes_;  // the planes, laid out as a frame store holds them
};

using Frame8 = PlanarFrame<uint8_t>;
using Frame16 = PlanarFrame<uint16_t>;

// A pixel's three levels.
struct Levels3 {
  int r, g, b;
};

// A one-row 8-bit frame holding `count` pixels of each colour, in order.
struct ColorRun {
  int count;
  Levels3 color;
};
inline Frame8 FrameOfRuns(const std::vector<ColorRun>& runs) {
  int total = 0;
  for (const ColorRun& run : runs) total += run.count;
  Frame8 frame(total, 1);
  int x = 0;
  for (const ColorRun& run : runs)
    for (int i = 0; i < run.count; ++i, ++x)
      frame.SetPixel(x, 0, static_cast<uint8_t>(run.color.r), static_cast<uint8_t>(run.color.g),
                     static_cast<uint8_t>(run.color.b));
  return frame;
}

// A 16-bit copy of an 8-bit frame whose samples map back to the same levels,
// each sample moved off its level's middle by a pseudo-random amount so that
// the whole range of samples of a level is exercised.
inline Frame16 SameLevels16(Frame8& frame8) {
  Frame16 frame16(frame8.width(), frame8.height());
  uint32_t state = 12345;
  for (int plane = 0; plane < 4; ++plane) {
    for (int32_t y = 0; y < frame8.height(); ++y) {
      for (int32_t x = 0; x < frame8.width(); ++x) {
        state = state * 1664525u + 1013904223u;
        const int jitter = static_cast<int>((state >> 24) % 121) - 60;
        int sample = Sample16ForLevel(frame8.At(plane, x, y)) + jitter;
        sample = sample < 0 ? 0 : (sample > 32768 ? 32768 : sample);
        frame16.At(plane, x, y) = static_cast<uint16_t>(sample);
      }
    }
  }
  return frame16;
}

}  // namespace testing_frames
}  // namespace autocolor
