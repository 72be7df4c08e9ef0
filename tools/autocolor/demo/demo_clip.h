// The demo's clip, drawn here rather than shipped: four seconds at 25 frames
// per second, 320 x 180, in two shots, drawn so that smoothing and scene
// detection each visibly matter.
//
// Shot one (frames 0..59) is a landscape: a sky gradient over a rolling
// meadow, a sun crossing the frame and bands sliding past.  Its colour cast
// drifts from warm to cool and its exposure flickers from frame to frame, as
// with an auto-exposure camera under mixed light.  Smoothing weighs each
// neighbouring frame by how much its histograms moved; soft gradients keep
// those moves small under the flicker, so the smoothed correction averages
// it out while the per-frame one follows every jolt.  (Flat colour patches
// would turn each flicker into a large histogram change that smoothing
// follows and scene detection takes for a cut.)
//
// Shot two (frames 60..99), after a hard cut, is the same light on a field
// with far more red: the red histogram changes by more than half at the cut,
// enough for scene detection, while green and blue barely change, so that
// without it the smoothing window runs on through the cut.  Over its first
// frames a cloud dims the sun; a window that crosses the cut carries that
// dimming into the last frames of shot one.
//
// Every frame spans deep shadows to bright highlights in each channel, so
// that the correction applied to it can be read back from the corrected
// frame (demo_report.h).
#pragma once

#include <cstdint>
#include <string>

#include "media/media.h"
#include "tool_layers.h"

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

// What the clip shows, in a few sentences for the report.
std::string DescribeDemoClip(const DemoClipShape& shape = {});

// Writes the demo clip to `path` in the format its name asks for.  Throws
// RunError.
void WriteDemoClip(const std::string& path, const DemoClipShape& shape, bool overwrite);

}  // namespace autocolor::cli
