// A clip that needs the engine to be exact, the parameters it is rendered
// with, and the frames one session gives rendering it in order: what every
// way of rendering a clip (sessions side by side, frames pushed, frames
// asked for at any position) must give.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/params/param_timeline.h"
#include "engine/render/push_renderer.h"
#include "hostkit/param_definitions.h"
#include "hostkit/session.h"
#include "module_fixture.h"
#include "test_images.h"

namespace autocolor::engine::clip_test {

using hostkit::HostKind;
using hostkit::RgbaImage;

constexpr int32_t kClipFrames = 24;
constexpr int32_t kCutFrame = 11;
const hostkit::TimeBase kClock = {25, 1};

// Two shots with a hard cut between them; the exposure flickers from frame
// to frame and the cast drifts.
inline std::vector<RgbaImage> CutFlickerClip(int bits) {
  return autocolor_test::FlickerCutClip(kClipFrames, kCutFrame, bits);
}

// Parameters of one case.
struct Mode {
  const char* name;
  bool smoothing;    // smoothing over keyed analysis parameters, else per frame
  bool keyedWindow;  // with smoothing: the window itself keyed instead
};

const Mode kSmoothing = {"Smoothing", true, false};
const Mode kKeyedWindow = {"KeyedWindow", true, true};
const Mode kPerFrame = {"PerFrame", false, false};

// The module's parameters, read once.
inline const ParamTable& TheParams() {
  static const ParamTable table = [] {
    std::vector<hostkit::ParamDefinition> definitions;
    std::string error;
    if (!hostkit::ReadParamDefinitions(autocolor_test::TheModule(), &definitions, &error))
      ADD_FAILURE() << error;
    return ParamTable(definitions);
  }();
  return table;
}

inline ParamTimeline Keys(std::vector<hostkit::Keyframe> keys, ParamKind kind) {
  return {std::move(keys), true, kind};
}

inline ParamTimeline Constant(double value, ParamKind kind) {
  return {{{0, value}}, false, kind};
}

// The timelines of `mode`, by the module's parameter index.
inline ParamTimelines TimelinesOf(const Mode& mode) {
  constexpr ParamKind kSlider = ParamKind::kSlider, kCheckbox = ParamKind::kCheckbox;
  if (mode.smoothing && mode.keyedWindow)
    // The window grows to 8 frames, and from frame 15 reaches across the
    // cut at 11 that it stopped at before: frames behind a session's start
    // are analysed afresh.
    return {{1, Keys({{0, 0.0}, {9, 0.3}}, kSlider)}, {2, Keys({{0, 1}, {15, 0}}, kCheckbox)}};
  if (mode.smoothing)  // 8 frames: 4 a side
    return {{1, Constant(0.3, kSlider)},
            {2, Constant(1, kCheckbox)},
            {3, Keys({{0, 0.1}, {9, 3.0}, {20, 0.5}}, kSlider)},
            {5, Keys({{0, 0}, {14, 1}}, kCheckbox)}};
  return {{4, Keys({{0, 0.1}, {23, 4.0}}, kSlider)}, {6, Keys({{0, 0.0}, {23, 60.0}}, kSlider)}};
}

inline ClipSettings SettingsOf(HostKind kind, const Mode& mode) {
  return {kind, kClock, TimelinesOf(mode)};
}

// `clip` rendered in order by one session with `timelines` on `clock`,
// frame by frame from copies.
inline std::vector<RgbaImage> OneSession(const std::vector<RgbaImage>& clip, HostKind kind,
                                         const ParamTimelines& timelines,
                                         hostkit::TimeBase clock = kClock) {
  const int32_t frames = int32_t(clip.size());
  hostkit::EffectSession session(autocolor_test::TheModule(), {kind, clock, frames});
  SetTimelines(session, timelines);
  session.host().CountCheckouts(true);
  session.SetFrameSource([&](int32_t f, RgbaImage* image) {
    if (f < 0 || f >= frames) return false;
    *image = clip[size_t(f)];
    return true;
  });
  EXPECT_EQ(session.Start(), kKxErrNone);
  std::vector<RgbaImage> out(clip.size());
  for (int32_t f = 0; f < frames; ++f)
    EXPECT_EQ(session.Render(f, clip[size_t(f)], &out[size_t(f)]), kKxErrNone) << f;
  // Smoothing reaches into the frames around each one.
  if (frames > 1) {
    EXPECT_EQ(session.host().frameCheckouts().empty(),
              MaximumSmoothing(TheParams(), timelines) <= 0.0);
  }
  EXPECT_EQ(session.Finish(), kKxErrNone);
  return out;
}

inline std::vector<RgbaImage> OneSession(const std::vector<RgbaImage>& clip, HostKind kind,
                                         const Mode& mode) {
  return OneSession(clip, kind, TimelinesOf(mode));
}

// Each frame's value of every parameter (by the module's index, 0 the
// input) as the host works them out from `timelines`, for a host that
// hands a renderer the values frame by frame.
inline std::vector<std::vector<double>> ValuesOf(const ParamTimelines& timelines, int32_t frames) {
  std::vector<std::vector<double>> values;
  for (int32_t f = 0; f < frames; ++f) {
    std::vector<double> v(1, 0.0);
    for (const ParamOption& o : TheParams().options()) {
      if (size_t(o.index) >= v.size()) v.resize(size_t(o.index) + 1, 0.0);
      v[size_t(o.index)] = TimelineOf(o, timelines).ValueAt(f, kClock);
    }
    values.push_back(std::move(v));
  }
  return values;
}

// The hosts, depths and modes every way of rendering is checked in.
struct IdentityCase {
  HostKind kind;  // the host played
  int bits;       // sample depth
  Mode mode;      // what is rendered
};

inline const std::vector<IdentityCase>& IdentityCases() {
  static const std::vector<IdentityCase> cases = {
      {HostKind::kCompositing, 8, kSmoothing},   {HostKind::kCompositing, 16, kSmoothing},
      {HostKind::kEditing, 8, kSmoothing},       {HostKind::kEditing, 16, kSmoothing},
      {HostKind::kCompositing, 8, kKeyedWindow}, {HostKind::kEditing, 16, kKeyedWindow},
      {HostKind::kCompositing, 8, kPerFrame},    {HostKind::kEditing, 16, kPerFrame}};
  return cases;
}

inline std::string CaseName(const ::testing::TestParamInfo<IdentityCase>& info) {
  return std::string(info.param.kind == HostKind::kCompositing ? "Compositing" : "Editing") +
         std::to_string(info.param.bits) + info.param.mode.name;
}

}  // namespace autocolor::engine::clip_test
