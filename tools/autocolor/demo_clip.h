// The demo's clip, drawn here rather than shipped: four seconds at 25 frames
// per second, 320 x 180, in two shots.
//
// Shot one (frames 0..59) is moving picture content: a sky gradient over
// rolling ground, a sun crossing the frame and bands sliding past.  Its
// colour cast drifts from warm to cool and its brightness flickers from
// frame to frame, as with an auto-exposure camera under mixed light: a
// per-frame correction follows every jolt, which smoothing should calm.
// Shot two (frames 60..99), after a hard cut, is a still image (colour
// patches and a grey ramp) under a steady green cast with the same flicker;
// scene detection should keep the first shot's levels out of it.
//
// Every frame spans deep shadows to bright highlights in each channel, so
// that the correction applied to it can be read back from the corrected
// frame (demo_report.h).
#pragma once

#include <cstdint>

#include "media.h"

namespace autocolor::cli {

struct DemoClipShape {
  int32_t width = 320;       // pixels per row
  int32_t height = 180;      // rows
  int32_t frameCount = 100;  // frames
  int32_t cutFrame = 60;     // first frame of the second shot
  FrameRate rate{25, 1};     // frames per second
};

// The demo clip as a reader, drawing each frame when it is asked for.
std::unique_ptr<FrameReader> OpenDemoClip(const DemoClipShape& shape = {});

}  // namespace autocolor::cli
