// What the element's tests take from the engine's: the module's
// parameters, timelines of their values, and the frames one effect session
// renders from a clip in order, which is what `autocolor apply` renders.
#pragma once

#include <vector>

#include "../engine/engine_clip.h"

namespace autocolor_test {

using autocolor::engine::ParamKind;
using autocolor::engine::ParamTimelines;
using autocolor::engine::clip_test::Constant;
using autocolor::engine::clip_test::Keys;

// Parameters by the module's index: 1 smoothing, 2 scene detect, 3 black
// clip, 4 white clip, 5 snap neutral, 6 blend.
enum Param : int32_t { kSmoothing = 1, kSceneDetect, kBlackClip, kWhiteClip, kSnapNeutral, kBlend };

// 0.3 s of smoothing with scene detection.
inline ParamTimelines Smoothed() {
  return {{kSmoothing, Constant(0.3, ParamKind::kSlider)},
          {kSceneDetect, Constant(1, ParamKind::kCheckbox)}};
}

// `clip` rendered in order by one session over the whole clip, at 25
// frames a second.
inline std::vector<hostkit::RgbaImage> OneSession(const std::vector<hostkit::RgbaImage>& clip,
                                                  const ParamTimelines& timelines) {
  return autocolor::engine::clip_test::OneSession(clip, hostkit::HostKind::kCompositing, timelines);
}

}  // namespace autocolor_test
