// A parameter's value at a frame, as a host works it out without the module
// (ParamTimeline::ValueAt), against the value the host hands the module at
// that frame's time: equal to the last bit on every clock.
#include <gtest/gtest.h>

#include "engine/params/param_timeline.h"
#include "engine_clip.h"
#include "params/param_units.h"

namespace autocolor::engine {
namespace {

using clip_test::Keys;
using clip_test::TheParams;

// Black Clip from 0.1 % to 2.5 % over 48 frames, White Clip up and down
// from frame 3, Snap Neutral Midtones on and off.
ParamTimelines KeyedAnalysis() {
  return {
      {TheParams().Require(kBlackClipName).index, Keys({{0, 0.1}, {48, 2.5}}, ParamKind::kSlider)},
      {TheParams().Require(kWhiteClipName).index,
       Keys({{3, 0.1}, {10, 2.5}, {17, 0.3}}, ParamKind::kSlider)},
      {TheParams().Require(kSnapNeutralName).index,
       Keys({{2, 1}, {5, 0}, {9, 1}, {40, 0}}, ParamKind::kCheckbox)}};
}

TEST(ParamTimelineTest, ValuesAreTheHostsOnEveryClock) {
  const ParamTimelines timelines = KeyedAnalysis();
  for (const hostkit::TimeBase clock :
       {hostkit::TimeBase{25, 1}, hostkit::TimeBase{30000, 1001}, hostkit::TimeBase{24000, 1001}}) {
    hostkit::EffectSession session(autocolor_test::TheModule(),
                                   {hostkit::HostKind::kCompositing, clock, 60});
    SetTimelines(session, timelines);
    ASSERT_EQ(session.Start(), kKxErrNone);
    for (const auto& [index, timeline] : timelines)
      for (int32_t f = 0; f < 60; ++f)
        EXPECT_EQ(timeline.ValueAt(f, clock),
                  session.host().ParamValueAt(index, hostkit::TimeOfFrame(f, clock)))
            << "parameter " << index << ", frame " << f << " at " << clock.scale << "/"
            << clock.step;
    EXPECT_EQ(session.Finish(), kKxErrNone);
  }
}

// Why the clock matters: at 30000/1001 the host's division by a distance in
// time units rounds frame 7 of that ramp just below 0.45 %, which the
// module truncates to 44 hundredths; counted in frames it is 0.45 % and 45.
TEST(ParamTimelineTest, TheStepDoesNotCancelInFloatingPoint) {
  const ParamTimeline black = KeyedAnalysis().at(TheParams().Require(kBlackClipName).index);
  const double inFrames = 0.1 + (2.5 - 0.1) * 7.0 / 48.0;
  EXPECT_EQ(ClipHundredths(inFrames), 45);
  EXPECT_EQ(ClipHundredths(black.ValueAt(7, {30000, 1001})), 44);
  EXPECT_EQ(ClipHundredths(black.ValueAt(7, {25, 1})), 45);
}

}  // namespace
}  // namespace autocolor::engine
