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

// A short clip with a cut after frame 3 and flicker, in host samples.
std::vector<hostkit::RgbaImage> CutClip(int bits) {
  std::vector<hostkit::RgbaImage> clip;
  autocolor_test::CastOptions cast;
  for (uint32_t f = 0; f < 8; ++f) {
    cast.gain[0] = (f < 4 ? 0.8 : 0.5) + 0.04 * (f % 2);
    cast.lift[2] = f < 4 ? 0.1 : 0.2;
    clip.push_back(autocolor_test::PhotoLike(20, 12, bits, f < 4 ? 1 : 7, cast));
  }
  return clip;
}

struct SharedCase {
  hostkit::HostKind kind;  // the host played
  int bits;                // sample depth
  KxRational downsampleY;  // 1/2: field rendering, smoothing stays on
};

class SharedFrames : public ::testing::TestWithParam<SharedCase> {};

// Frames lent from a shared source render exactly as frames copied from an
// image source, with smoothing, scene detection and keys reaching into
// other frames.
TEST_P(SharedFrames, RenderAsCopiedFramesDo) {
  const SharedCase& p = GetParam();
  const std::vector<hostkit::RgbaImage> clip = CutClip(p.bits);
  std::vector<hostkit::SharedFramePtr> shared;
  for (const hostkit::RgbaImage& f : clip)
    shared.push_back(std::make_shared<hostkit::SharedFrame>(
        hostkit::HostFrame::FromRgba(f, hostkit::PixelOrder::kArgb)));
  auto configure = [&](EffectSession& session) {
    session.SetParam(1, 0.2);  // 5 frames at 25 fps
    session.SetParam(2, 1);
    session.SetKeyframes(3, {{0, 0.1}, {6, 2.0}});
    session.host().in().downsampleY = p.downsampleY;
  };
  const hostkit::SessionOptions options{p.kind, {25, 1}, int32_t(clip.size())};
  EffectSession copied(TheModule(), options), lent(TheModule(), options);
  configure(copied);
  configure(lent);
  copied.host().CountCheckouts(true);
  lent.host().CountCheckouts(true);
  copied.SetFrameSource([&](int32_t f, hostkit::RgbaImage* image) {
    if (f < 0 || size_t(f) >= clip.size()) return false;
    *image = clip[size_t(f)];
    return true;
  });
  lent.SetSharedFrameSource(
      [&](int32_t f) { return f < 0 || size_t(f) >= shared.size() ? nullptr : shared[size_t(f)]; });
  ASSERT_EQ(copied.Start(), kKxErrNone);
  ASSERT_EQ(lent.Start(), kKxErrNone);
  hostkit::HostFrame output(0, 0, 8, hostkit::PixelOrder::kArgb);
  for (int32_t f = 0; f < int32_t(clip.size()); ++f) {
    hostkit::RgbaImage expected;
    const hostkit::RgbaImage input =
        hostkit::ScaleToResolution(clip[size_t(f)], {1, 1}, p.downsampleY);
    ASSERT_EQ(copied.Render(f, input, &expected), kKxErrNone) << f;
    ASSERT_EQ(lent.Render(f, shared[size_t(f)], &output), kKxErrNone) << f;
    EXPECT_EQ(output.order(), lent.order());
    EXPECT_TRUE(output.ToRgba() == expected) << "frame " << f;
  }
  EXPECT_FALSE(lent.host().frameCheckouts().empty());
  EXPECT_EQ(lent.host().frameCheckouts(), copied.host().frameCheckouts());
  ASSERT_EQ(lent.Finish(), kKxErrNone);
  EXPECT_TRUE(lent.host().ledger().Clean()) << lent.host().ledger().Report();
  ASSERT_EQ(copied.Finish(), kKxErrNone);
}

INSTANTIATE_TEST_SUITE_P(HostsDepthsResolutions, SharedFrames,
                         ::testing::Values(SharedCase{hostkit::HostKind::kCompositing, 8, {1, 1}},
                                           SharedCase{hostkit::HostKind::kCompositing, 16, {1, 2}},
                                           SharedCase{hostkit::HostKind::kEditing, 8, {1, 2}},
                                           SharedCase{hostkit::HostKind::kEditing, 16, {1, 1}}));

// A check-out lends the shared frame's own pixels, at the current time and
// at others, and a downsampled render one scaled copy made once.
TEST(SharedFrameSource, LendsTheFrameItselfAndScalesOnce) {
  const hostkit::RgbaImage image = autocolor_test::PhotoLike(10, 6, 8);
  const auto frame = std::make_shared<hostkit::SharedFrame>(
      hostkit::HostFrame::FromRgba(image, hostkit::PixelOrder::kArgb));
  for (hostkit::HostKind kind : {hostkit::HostKind::kCompositing, hostkit::HostKind::kEditing}) {
    Host host(TheModule(), kind);
    ASSERT_EQ(host.GlobalSetup(), kKxErrNone);
    ASSERT_EQ(host.Call(kKxCmdParamsSetup), kKxErrNone);
    host.SetSharedFrameSource([&](int32_t f) { return f == 3 ? frame : nullptr; });
    host.in().currentTime = 3;
    hostkit::HostFrame element0 =
        kind == hostkit::HostKind::kCompositing
            ? hostkit::HostFrame::FromRgba(image, hostkit::PixelOrder::kArgb)
            : hostkit::HostFrame::FromRgba(image, hostkit::PixelOrder::kBgra);
    host.SetInputFrame(*element0.world());
    hostkit::ActiveHostScope scope(&host);
    auto checkOut = [&](int32_t time) {
      ParamDef def = {};
      EXPECT_EQ(host.in().params->checkoutParam(&host, 0, time, 1, 30, &def), kKxErrNone);
      EXPECT_EQ(host.in().params->checkinParam(&host, &def), kKxErrNone);
      return def.u.layer.world.data;
    };
    // The current frame: element 0 itself in the compositing host; in the
    // editing host a copy, since element 0 came from no shared frame.
    EXPECT_EQ(checkOut(3) == element0.world()->data, kind == hostkit::HostKind::kCompositing);
    host.in().currentTime = 0;
    EXPECT_EQ(checkOut(3), frame->full().world()->data);
    EXPECT_EQ(checkOut(5), nullptr);  // no frame there
    host.in().downsampleY = {1, 2};
    const void* scaled = checkOut(3);
    EXPECT_NE(scaled, frame->full().world()->data);
    EXPECT_EQ(checkOut(3), scaled);
    host.in().downsampleY = {1, 1};
    EXPECT_EQ(host.ledger().liveCheckouts, 0);
    EXPECT_EQ(host.GlobalSetdown(), kKxErrNone);
  }
  EXPECT_EQ(frame->HeldBytes(), size_t(10 * 6 * 4 + 10 * 3 * 4));
}

}  // namespace
