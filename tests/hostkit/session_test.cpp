// Parameter timelines and effect sessions of the reference host.
#include <gtest/gtest.h>

#include <cmath>

#include "host_internal.h"
#include "hostkit/session.h"
#include "module_fixture.h"
#include "test_images.h"

namespace {

using autocolor_test::TheModule;
using hostkit::EffectSession;
using hostkit::Host;

class Timelines : public autocolor_test::SetUpHost {};

TEST_F(Timelines, SlidersInterpolateAndCheckboxesHold) {
  host_.SetParamKeys(3, {{30, 3.0}, {10, 1.0}});  // sorted here
  host_.SetParamKeys(5, {{10, 0.0}, {30, 1.0}});
  struct Case {
    int32_t time;
    double slider, checkbox;
  } cases[] = {{0, 1.0, 0}, {10, 1.0, 0}, {15, 1.5, 0}, {29, 2.9, 0}, {30, 3.0, 1}, {99, 3.0, 1}};
  for (const Case& c : cases) {
    EXPECT_DOUBLE_EQ(host_.ParamValueAt(3, c.time), c.slider) << c.time;
    EXPECT_EQ(host_.ParamValueAt(5, c.time), c.checkbox) << c.time;
  }
  // Without keys a parameter holds its set value, or its definition's.
  EXPECT_EQ(host_.ParamValueAt(4, 50), 0.1);
  host_.SetParamValue(4, 2.0);
  EXPECT_EQ(host_.ParamValueAt(4, 50), 2.0);
}

TEST_F(Timelines, CheckoutAtAnyTimeGivesThatTimesValue) {
  host_.in().timeScale = 30000;
  host_.in().timeStep = 1001;
  host_.SetParamKeys(6, {{0, 0.0}, {10 * 1001, 100.0}});
  hostkit::ActiveHostScope scope(&host_);
  ParamDef def;
  // Frame 5 asked for in the host's scale, and in seconds (scale 1) for 0.
  ASSERT_EQ(host_.in().params->checkoutParam(&host_, 6, 5 * 1001, 1001, 30000, &def), kKxErrNone);
  EXPECT_DOUBLE_EQ(def.u.slider.value, 50.0);
  ASSERT_EQ(host_.in().params->checkinParam(&host_, &def), kKxErrNone);
  ASSERT_EQ(host_.in().params->checkoutParam(&host_, 6, 0, 1, 1, &def), kKxErrNone);
  EXPECT_DOUBLE_EQ(def.u.slider.value, 0.0);
  ASSERT_EQ(host_.in().params->checkinParam(&host_, &def), kKxErrNone);
  EXPECT_EQ(host_.ledger().liveCheckouts, 0);
}

TEST_F(Timelines, FindKeyframeLooksStrictlyBeforeAndAfter) {
  host_.SetParamKeys(3, {{10, 1.0}, {20, 2.0}, {30, 3.0}});
  hostkit::ActiveHostScope scope(&host_);
  const void* suite = nullptr;
  ASSERT_EQ(host_.in().broker->acquireSuite(KX_PARAM_UTILS_SUITE, 2, &suite), kKxErrNone);
  const auto* utils = static_cast<const KxParamUtilsSuite2*>(suite);
  struct Case {
    int32_t time, direction, found, keyTime;
  } cases[] = {{20, kKxKeyBefore, 1, 10}, {20, kKxKeyAfter, 1, 30}, {25, kKxKeyBefore, 1, 20},
               {10, kKxKeyBefore, 0, 0},  {30, kKxKeyAfter, 0, 0},  {5, kKxKeyAfter, 1, 10}};
  for (const Case& c : cases) {
    int32_t found = -1, index = -1, time = -1;
    uint32_t scale = 0;
    ASSERT_EQ(
        utils->findKeyframe(&host_, 3, c.time, 30, c.direction, &found, &index, &time, &scale),
        kKxErrNone);
    EXPECT_EQ(found, c.found) << c.time << " " << c.direction;
    if (c.found) {
      EXPECT_EQ(time, c.keyTime);
    }
  }
  int32_t count = 0;
  EXPECT_EQ(utils->getKeyframeCount(&host_, 3, &count), kKxErrNone);
  EXPECT_EQ(count, 3);
  host_.SetKeyframeLookupUnsupported(true);
  int32_t found, index, time;
  uint32_t scale;
  EXPECT_EQ(utils->findKeyframe(&host_, 3, 20, 30, 0, &found, &index, &time, &scale),
            kKxErrUnsupported);
  host_.in().broker->releaseSuite(KX_PARAM_UTILS_SUITE, 2);
}

TEST(EffectSession, RendersAClipAndTellsTheModuleOfKeyedChanges) {
  hostkit::SessionOptions options;
  options.kind = hostkit::HostKind::kEditing;
  options.time = {30000, 1001};
  options.frameCount = 4;
  EffectSession session(TheModule(), options);
  ASSERT_EQ(session.Start(), kKxErrNone);
  session.SetKeyframes(3, {{0, 0.1}, {2, 1.0}});  // changes value every frame up to 2
  session.SetParam(6, 0.0);
  const hostkit::RgbaImage input = autocolor_test::PhotoLike(24, 16, 16);
  for (int32_t frame = 0; frame < 4; ++frame) {
    hostkit::RgbaImage output;
    ASSERT_EQ(session.Render(frame, input, &output), kKxErrNone) << frame;
    EXPECT_EQ(output.width, 24);
    EXPECT_EQ(output.bits, 16);
    EXPECT_NE(output, input);
  }
  EXPECT_EQ(session.host().in().currentTime, 3 * 1001);
  // "Black Clip" took new values at frames 1 and 2: two changes, each looking
  // for the keyframes on both sides.
  EXPECT_EQ(session.host().faults().Calls(hostkit::Callback::kFindKeyframe), 4);
  ASSERT_EQ(session.Finish(), kKxErrNone);
  EXPECT_TRUE(session.host().ledger().Clean()) << session.host().ledger().Report();
}

}  // namespace
