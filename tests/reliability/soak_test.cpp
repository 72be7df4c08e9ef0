// A long editing session: thousands of frames rendered with temporal
// smoothing, jumps around the timeline, the cache driven past its trim point,
// footage that changes under the cache, keyframes that change.  Memory must
// stay bounded by the cache's limit, and once every cached analysis has been
// made stale, each frame must render exactly as a fresh host renders it.
//
// AUTOCOLOR_SOAK_FRAMES sets the length of the in-order pass (default 6500,
// past the trim point of 6000 cached frames); set it higher for a longer run.
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>

#include "alloc_faults.h"
#include "hostkit/session.h"
#include "module_fixture.h"
#include "test_images.h"

namespace {

using hostkit::EffectSession;
using hostkit::RgbaImage;

int32_t SoakFrames() {
  const char* text = std::getenv("AUTOCOLOR_SOAK_FRAMES");
  const long n = text ? std::strtol(text, nullptr, 10) : 0;
  return n > 0 ? int32_t(n) : 6500;
}

// Frame f of the clip: a drifting cast with a cut every 240 frames; a new
// `version` is different footage altogether.
RgbaImage ClipFrame(int32_t f, int version) {
  autocolor_test::CastOptions cast;
  const double drift = 0.04 * std::sin(f * 0.01);
  cast.gain[0] = 0.8 + drift;
  cast.lift[2] = 0.08 + drift;
  return autocolor_test::PhotoLike(24, 14, 8, uint32_t(f / 240 + 7 * version), cast);
}

struct Clip {
  int32_t frames;
  int version = 0;
  bool Serve(int32_t f, RgbaImage* image) const {
    if (f < 0 || f >= frames) return false;
    *image = ClipFrame(f, version);
    return true;
  }
};

hostkit::SessionOptions Options(int32_t frames) {
  hostkit::SessionOptions options;
  options.time = {30, 1};
  options.frameCount = frames;
  return options;
}

void UseSmoothing(EffectSession& session, Clip& clip) {
  session.SetFrameSource([&clip](int32_t f, RgbaImage* image) { return clip.Serve(f, image); });
  session.SetParam(1, 1.0);  // one second: 15 frames each side at 30 fps
  session.SetParam(2, 1);
}

RgbaImage Render(EffectSession& session, const Clip& clip, int32_t f) {
  RgbaImage out;
  EXPECT_EQ(session.Render(f, ClipFrame(f, clip.version), &out), kKxErrNone) << "frame " << f;
  return out;
}

TEST(Soak, LongSessionStaysBoundedAndExact) {
  const int32_t inOrder = SoakFrames();
  Clip clip{inOrder + 200};
  EffectSession session(autocolor_test::TheModule(), Options(clip.frames));
  ASSERT_EQ(session.Start(), kKxErrNone);
  UseSmoothing(session, clip);

  // In order, past the trim point.
  const int64_t baseline = autocolor_test::LiveAllocatedBytes();
  int64_t atTwoThousand = 0, peak = 0;
  for (int32_t f = 0; f < inOrder; ++f) {
    Render(session, clip, f);
    const int64_t live = autocolor_test::LiveAllocatedBytes() - baseline;
    if (f == 2000) atTwoThousand = live;
    peak = std::max(peak, live);
  }

  // Jumps around the timeline, changing keyframes and changing footage.
  std::mt19937 random(11);
  for (int round = 0; round < 400; ++round) {
    const int32_t f = int32_t(random() % uint32_t(clip.frames));
    if (round % 97 == 0) clip.version++;
    if (round % 53 == 0) session.SetKeyframes(3, {{f, 0.1 + 0.01 * (round % 7)}, {f + 30, 0.5}});
    Render(session, clip, f);
    peak = std::max(peak, autocolor_test::LiveAllocatedBytes() - baseline);
  }
  if (inOrder > 2000) {
    // In order, frame 2000 has about 2016 frames cached (itself and the 15
    // after it).  The trim keeps the cache at 6000 frames plus what one
    // render adds (a window of 31): memory never grows past that.
    const int64_t perFrame = atTwoThousand / 2016;
    EXPECT_LE(peak, perFrame * (6000 + 31) * 11 / 10)
        << "peak " << peak << " bytes, " << perFrame << " per cached frame";
  }

  // A constant clip value, changed once more: without keyframes every cached
  // frame goes stale, so each frame is analysed again as a fresh host would.
  session.SetParam(3, 0.3);
  const int32_t samples[] = {3, 700, clip.frames / 2, clip.frames - 1};
  Render(session, clip, 1);  // delivers the change
  for (int32_t f : samples) {
    const RgbaImage soaked = Render(session, clip, f);
    EffectSession fresh(autocolor_test::TheModule(), Options(clip.frames));
    ASSERT_EQ(fresh.Start(), kKxErrNone);
    UseSmoothing(fresh, clip);
    fresh.SetParam(3, 0.3);
    EXPECT_TRUE(Render(fresh, clip, f) == soaked)
        << "frame " << f << " differs from a fresh render";
    ASSERT_EQ(fresh.Finish(), kKxErrNone);
  }
  ASSERT_EQ(session.Finish(), kKxErrNone);
  EXPECT_TRUE(session.host().ledger().Clean()) << session.host().ledger().Report();
  RecordProperty("frames_rendered", std::to_string(inOrder + 400 + 9));
  RecordProperty("peak_live_bytes", std::to_string(peak));
}

}  // namespace
