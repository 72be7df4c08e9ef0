// What the element's tests share: the parameter values a host gives each
// frame of a clip, and the frames one effect session renders from it in
// order, which is what `autocolor apply` renders.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "hostkit/session.h"
#include "module_fixture.h"
#include "test_images.h"

namespace autocolor_test {

// Sets a session's parameters: constants and keys, as the tool does.
using Configure = std::function<void(hostkit::EffectSession&)>;

// The clip rendered in order by one session over the whole clip; with
// `values`, each frame's value of every parameter (by the module's index)
// as the session's host works them out.
inline std::vector<hostkit::RgbaImage> OneSession(
    const std::vector<hostkit::RgbaImage>& clip, hostkit::TimeBase time, const Configure& configure,
    std::vector<std::vector<double>>* values = nullptr) {
  const int32_t frames = int32_t(clip.size());
  hostkit::EffectSession session(TheModule(), {hostkit::HostKind::kCompositing, time, frames});
  configure(session);
  session.SetFrameSource([&](int32_t f, hostkit::RgbaImage* image) {
    if (f < 0 || f >= frames) return false;
    *image = clip[size_t(f)];
    return true;
  });
  EXPECT_EQ(session.Start(), kKxErrNone);
  std::vector<hostkit::RgbaImage> out(clip.size());
  for (int32_t f = 0; f < frames; ++f) {
    EXPECT_EQ(session.Render(f, clip[size_t(f)], &out[size_t(f)]), kKxErrNone) << f;
    if (!values) continue;
    std::vector<double> v(size_t(session.host().paramCount()), 0.0);
    for (int32_t i = 1; i < session.host().paramCount(); ++i)
      v[size_t(i)] = session.host().ParamValueAt(i, f * time.step);
    values->push_back(std::move(v));
  }
  EXPECT_EQ(session.Finish(), kKxErrNone);
  return out;
}

// Parameters by the module's index: 1 smoothing, 2 scene detect, 3 black
// clip, 4 white clip, 5 snap neutral, 6 blend.
enum Param : int32_t { kSmoothing = 1, kSceneDetect, kBlackClip, kWhiteClip, kSnapNeutral, kBlend };

}  // namespace autocolor_test
