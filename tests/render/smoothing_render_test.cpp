// Temporal smoothing end to end: clips rendered frame by frame through the
// entry point by the reference host, which serves the input at other times
// from an in-memory clip and counts the check-outs of every frame.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <numeric>
#include <vector>

#include "alloc_faults.h"
#include "cache/sequence_commands.h"
#include "hostkit/frames.h"
#include "module_fixture.h"
#include "params/params.h"
#include "smoothing/scene_detection.h"
#include "test_images.h"

namespace {

using autocolor::kParamBlackClip;
using autocolor::kParamSceneDetect;
using autocolor::kParamSmoothing;
using autocolor::SequenceCache;
using autocolor_test::PhotoLike;
using hostkit::Callback;
using hostkit::HostFrame;
using hostkit::HostKind;
using hostkit::PixelOrder;
using hostkit::RgbaImage;

PixelOrder OrderOf(HostKind kind) {
  return kind == HostKind::kCompositing ? PixelOrder::kArgb : PixelOrder::kBgra;
}

// A clip of `frames` frames of one picture.  Its frames differ only in their
// correction: "Black Clip" is keyed to climb over the clip (KeyBlackClip), so
// every frame has levels of its own while all histogram distances are 0.
std::vector<RgbaImage> StillClip(int32_t frames, int bits = 8) {
  return std::vector<RgbaImage>(size_t(frames), PhotoLike(32, 18, bits, 3));
}

void KeyBlackClip(hostkit::Host& host, int32_t frames) {
  host.SetParamKeys(kParamBlackClip, {{0, 0.1}, {(frames - 1) * host.in().timeStep, 4.0}});
}

// A host rendering a clip at 30 frames per second with 1 s of smoothing and
// "Scene Detect" on; frames at other times come from the clip, scaled to the
// render resolution as the current input is.
class ClipHost {
 public:
  explicit ClipHost(HostKind kind = HostKind::kCompositing)
      : host(autocolor_test::TheModule(), kind), kind_(kind) {
    host.in().timeScale = 30;
    host.in().timeStep = 1;
    host.CountCheckouts(true);
    host.SetFrameSource([this](int32_t f, RgbaImage* image) {
      if (f < 0 || size_t(f) >= clip.size()) return false;
      *image = clip[size_t(f)];
      return true;
    });
  }
  KxErr Start() {
    if (KxErr err = host.GlobalSetup()) return err;
    if (KxErr err = host.Call(kKxCmdParamsSetup)) return err;
    host.SetParamValue(kParamSmoothing, 1.0);
    host.SetParamValue(kParamSceneDetect, 1);
    return host.Call(kKxCmdSequenceSetup);
  }
  // A fresh, empty cache.
  KxErr Restart() {
    if (KxErr err = host.Call(kKxCmdSequenceSetdown)) return err;
    return host.Call(kKxCmdSequenceSetup);
  }
  void Finish() {
    host.faults().Reset();
    EXPECT_EQ(host.Call(kKxCmdSequenceSetdown), kKxErrNone);
    EXPECT_EQ(host.GlobalSetdown(), kKxErrNone);
    EXPECT_TRUE(host.ledger().Clean()) << host.ledger().Report();
  }
  void SetClip(std::vector<RgbaImage> frames) {
    clip = std::move(frames);
    host.in().totalTime = int32_t(clip.size()) * host.in().timeStep;
  }

  // Renders frame f into *out (at the render resolution).  A failed render
  // must leave the output frame as it was.
  KxErr Render(int32_t f, RgbaImage* out = nullptr) {
    const RgbaImage input =
        hostkit::ScaleToResolution(clip[size_t(f)], host.in().downsampleX, host.in().downsampleY);
    HostFrame in = HostFrame::FromRgba(input, OrderOf(kind_), 4);
    HostFrame output(input.width, input.height, input.bits, OrderOf(kind_), 4);
    const std::vector<uint8_t> before = output.storage();
    const KxErr err = host.Render(f * host.in().timeStep, *in.world(), output.world());
    if (err != kKxErrNone) {
      EXPECT_EQ(output.storage(), before) << "a failed render wrote";
    }
    if (out) *out = output.ToRgba();
    return err;
  }

  SequenceCache& cache() { return *autocolor::CacheOf(&host.in()); }
  int Checkouts(int32_t f) const {
    auto it = host.frameCheckouts().find(f);
    return it == host.frameCheckouts().end() ? 0 : it->second;
  }

  hostkit::Host host;
  std::vector<RgbaImage> clip;

 private:
  HostKind kind_;
};

class SmoothingRender : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(rig_.Start(), kKxErrNone);
    rig_.SetClip(StillClip(40));
    KeyBlackClip(rig_.host, 40);
  }
  void TearDown() override { rig_.Finish(); }
  ClipHost rig_;
};

// --- When smoothing applies -------------------------------------------------

TEST_F(SmoothingRender, AtHalfHorizontalResolutionEachFrameIsCorrectedAlone) {
  rig_.host.in().downsampleX = {1, 2};
  RgbaImage smoothed, plain;
  ASSERT_EQ(rig_.Render(10, &smoothed), kKxErrNone);
  EXPECT_TRUE(rig_.host.frameCheckouts().empty());
  EXPECT_EQ(rig_.cache().size(), 0u) << "the cache is only trimmed";
  rig_.host.SetParamValue(kParamSmoothing, 0.0);
  ASSERT_EQ(rig_.Render(10, &plain), kKxErrNone);
  EXPECT_EQ(smoothed, plain);
  EXPECT_EQ(smoothed.width, 16);
}

// The current frame's histograms come from the analysis's own pass over the
// input; they must be the counts of the frame the host lends, in either
// host's order.
TEST(SmoothingRenderCounts, TheCurrentFramesEntryHoldsTheCountsOfTheInput) {
  for (HostKind kind : {HostKind::kCompositing, HostKind::kEditing}) {
    for (int bits : {8, 16}) {
      ClipHost rig(kind);
      ASSERT_EQ(rig.Start(), kKxErrNone);
      std::vector<RgbaImage> clip;
      for (int f = 0; f < 8; ++f) clip.push_back(PhotoLike(23, 11, bits, uint32_t(f + 1)));
      rig.SetClip(clip);
      ASSERT_EQ(rig.Render(4), kKxErrNone);
      HostFrame lent = HostFrame::FromRgba(clip[4], PixelOrder::kArgb);
      autocolor::HistogramSet expected;
      autocolor::BuildLayerHistograms(lent.world(), &expected);
      const autocolor::FrameEntry* entry = rig.cache().Find(4);
      ASSERT_TRUE(entry && entry->channelHistograms);
      EXPECT_TRUE(std::equal(expected.bins + 256, expected.bins + 1024,
                             entry->channelHistograms->bins + 256))
          << bits << "-bit, host " << int(kind);
      rig.Finish();
    }
  }
}

TEST_F(SmoothingRender, FieldRenderingKeepsSmoothingOnWithNeighboursAtFieldHeight) {
  rig_.host.in().downsampleY = {1, 2};
  RgbaImage smoothed, plain;
  ASSERT_EQ(rig_.Render(10, &smoothed), kKxErrNone);
  EXPECT_EQ(smoothed.height, 9);
  EXPECT_EQ(rig_.cache().size(), 26u) << "frames 0 to 25";
  EXPECT_EQ(rig_.Checkouts(25), 1);
  // A neighbour was counted at the field's size.
  const auto* bins = rig_.cache().Find(25)->channelHistograms->bins;
  EXPECT_EQ(std::accumulate(bins + 256, bins + 512, 0), 32 * 9);
  rig_.host.SetParamValue(kParamSmoothing, 0.0);
  ASSERT_EQ(rig_.Render(10, &plain), kKxErrNone);
  EXPECT_NE(smoothed, plain);
}

TEST_F(SmoothingRender, AStillClipRendersAsWithoutSmoothing) {
  // Every neighbour has the current frame's histograms and levels: all
  // weights are 0 and every mean is the frame's own levels.
  rig_.host.SetParamValue(kParamBlackClip, 0.5);
  for (int bits : {8, 16}) {
    rig_.SetClip(StillClip(40, bits));
    ASSERT_EQ(rig_.Restart(), kKxErrNone);
    RgbaImage smoothed, plain;
    ASSERT_EQ(rig_.Render(20, &smoothed), kKxErrNone);
    ASSERT_EQ(rig_.Render(39, &smoothed), kKxErrNone);
    rig_.host.SetParamValue(kParamSmoothing, 0.0);
    ASSERT_EQ(rig_.Render(39, &plain), kKxErrNone);
    rig_.host.SetParamValue(kParamSmoothing, 1.0);
    EXPECT_EQ(smoothed, plain) << bits;
    EXPECT_NE(plain, rig_.clip[39]) << "the frame has a cast to correct";
  }
}

// --- Caching ----------------------------------------------------------------

TEST_F(SmoothingRender, ASecondRenderOfAFrameReusesItsEntry) {
  RgbaImage first, second;
  ASSERT_EQ(rig_.Render(5, &first), kKxErrNone);
  const size_t size = rig_.cache().size();
  const autocolor::FrameEntry* entry = rig_.cache().Find(5);
  ASSERT_NE(entry, nullptr);
  const autocolor::HistogramSet* counts = entry->channelHistograms.get();
  const autocolor::HistogramSet before = *counts;
  const auto checkouts = rig_.host.frameCheckouts();

  ASSERT_EQ(rig_.Render(5, &second), kKxErrNone);
  EXPECT_EQ(second, first);
  EXPECT_EQ(rig_.cache().size(), size);
  EXPECT_EQ(rig_.cache().Find(5), entry) << "the same entry";
  EXPECT_NE(entry->channelHistograms.get(), counts) << "with the new histograms";
  EXPECT_TRUE(std::equal(std::begin(before.bins), std::end(before.bins),
                         std::begin(entry->channelHistograms->bins)));
  // Only the cache check looked at a frame again: the nearest cached one before 5.
  auto expected = checkouts;
  ++expected[4];
  EXPECT_EQ(rig_.host.frameCheckouts(), expected);
}

TEST_F(SmoothingRender, AClipRenderedInOrderAnalysesEveryFrameOnce) {
  for (int32_t f = 0; f < 40; ++f) ASSERT_EQ(rig_.Render(f), kKxErrNone) << f;
  // Each frame after the first is analysed once, as a forward neighbour; each
  // frame but the last is checked once more, as the cached frame before the
  // next one.
  for (int32_t f = 0; f < 40; ++f)
    EXPECT_EQ(rig_.Checkouts(f), (f >= 1 ? 1 : 0) + (f <= 38 ? 1 : 0)) << f;
  EXPECT_EQ(rig_.cache().size(), 40u);
}

TEST_F(SmoothingRender, AFailedCacheCheckClearsTheCacheAndTheFramesAreAnalysedAgain) {
  for (int32_t f = 0; f < 3; ++f) ASSERT_EQ(rig_.Render(f), kKxErrNone);
  EXPECT_EQ(rig_.Checkouts(10), 1);
  // The first check-out counts the current frame, the second is the check.
  rig_.host.faults().FailNth(Callback::kCheckoutParam, 2, 1234);
  ASSERT_EQ(rig_.Render(3), kKxErrNone) << "the check never fails the render";
  EXPECT_TRUE(rig_.host.faults().Fired(Callback::kCheckoutParam));
  EXPECT_EQ(rig_.Checkouts(10), 2) << "analysed again after the clear";
  EXPECT_EQ(rig_.Checkouts(0), 2);
  EXPECT_EQ(rig_.cache().size(), 19u) << "frames 0 to 18, nothing older survived";
}

TEST_F(SmoothingRender, ReplacedFootageClearsTheCacheAtTheNextRender) {
  for (int32_t f = 0; f < 3; ++f) ASSERT_EQ(rig_.Render(f), kKxErrNone);
  // Frame 2's red channel changed under the effect: everything goes.
  RgbaImage& edited = rig_.clip[2];
  edited.Set(0, 0, 0, uint16_t(edited.Get(0, 0, 0) ^ 0x40));
  ASSERT_EQ(rig_.Render(3), kKxErrNone);
  EXPECT_EQ(rig_.Checkouts(10), 2);
  EXPECT_EQ(rig_.cache().size(), 19u);
}

// --- Failures ---------------------------------------------------------------

TEST_F(SmoothingRender, TheUserCancelsDuringTheForwardWalk) {
  rig_.host.CancelAtPoll(11);  // ten backward frames, then the first forward one
  EXPECT_EQ(rig_.Render(10), kKxErrUserCancelled);
  EXPECT_EQ(rig_.cache().size(), 0u) << "nothing collected is kept";
  EXPECT_EQ(rig_.host.faults().Calls(Callback::kAbortRequested), 11);
  EXPECT_EQ(rig_.Checkouts(9), 1) << "the backward walk analysed";
  EXPECT_EQ(rig_.Checkouts(11), 0);
  EXPECT_TRUE(rig_.host.shownMessages().empty()) << "a cancel is no failure to show";
  EXPECT_EQ(rig_.host.ledger().liveCheckouts, 0);
  rig_.host.CancelAtPoll(0);
  EXPECT_EQ(rig_.Render(10), kKxErrNone);
}

struct HostFault {
  const char* name;
  Callback callback;
  int calls;  // calls of the callback in the render
};

class FailingHost : public SmoothingRender, public ::testing::WithParamInterface<HostFault> {};

TEST_P(FailingHost, AnyFailingCallEndsTheRenderWithItsCode) {
  // Frame 3 with a short window (0.2 s: three frames a side) and a fresh
  // cache each time; every call of the callback fails once.
  constexpr KxErr kCode = 1234;
  rig_.host.SetParamValue(kParamSmoothing, 0.2);
  int failures = 0;
  for (int64_t k = 1; k < 200; ++k) {
    ASSERT_EQ(rig_.Restart(), kKxErrNone);
    rig_.host.faults().FailNth(GetParam().callback, k, kCode);
    const KxErr err = rig_.Render(3);
    const bool fired = rig_.host.faults().Fired(GetParam().callback);
    rig_.host.faults().Reset();
    if (!fired) {
      EXPECT_EQ(err, kKxErrNone);
      break;
    }
    ++failures;
    EXPECT_EQ(err, kCode) << "call " << k;
    EXPECT_EQ(rig_.host.out().flags, uint32_t(kKxOutFlagShowMessage));
    EXPECT_EQ(rig_.cache().size(), 0u) << "call " << k;
    // A refused check-in leaves the host counting that one as out.
    EXPECT_EQ(rig_.host.ledger().liveCheckouts, GetParam().callback == Callback::kCheckinParam);
    rig_.host.ledger().liveCheckouts = 0;
    EXPECT_TRUE(rig_.host.ledger().SuitesBalanced());
  }
  EXPECT_EQ(failures, GetParam().calls);
}

INSTANTIATE_TEST_SUITE_P(Calls, FailingHost,
                         // The current frame, then six neighbours of four
                         // check-outs each; one cancel poll per neighbour.
                         ::testing::Values(HostFault{"CheckOut", Callback::kCheckoutParam, 25},
                                           HostFault{"CheckIn", Callback::kCheckinParam, 25},
                                           HostFault{"CancelPoll", Callback::kAbortRequested, 6}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(SmoothingRender, RunningOutOfMemoryAnywhereReturns4AndLeaksNothing) {
  // Frame 0 after frame 1 at a longer window: its own entry and frames 1 to
  // 4 are cached and stale, frame 5 is new, so the walk re-analyses and
  // analyses (at frame 0 there is no cache check, whose failures would only
  // clear the cache).  LeakSanitizer watches every failure path.  Only
  // allocations made while the module runs count (the host's own included).
  rig_.host.SetEntryObserver([](bool entering) { autocolor_test::CountAllocations(entering); });
  autocolor_test::CountAllocations(false);
  int failures = 0;
  bool completed = false;
  for (int64_t k = 1; k < 2000 && !completed; ++k) {
    ASSERT_EQ(rig_.Restart(), kKxErrNone);
    rig_.host.SetParamValue(kParamSmoothing, 0.2);
    ASSERT_EQ(rig_.Render(1), kKxErrNone);
    KxUserChangedParamExtra changed = {kParamBlackClip};
    ASSERT_EQ(rig_.host.Call(kKxCmdUserChangedParam, nullptr, &changed), kKxErrNone);
    rig_.host.SetParamValue(kParamSmoothing, 0.3);
    autocolor_test::FailNthAllocation(k);
    const KxErr err = rig_.Render(0);
    const bool fired = autocolor_test::AllocationFailureFired();
    autocolor_test::FailNthAllocation(0);
    if (!fired) {
      EXPECT_EQ(err, kKxErrNone);
      EXPECT_EQ(rig_.cache().size(), 6u);
      completed = true;
      continue;
    }
    ++failures;
    EXPECT_EQ(err, kKxErrOutOfMemory) << "allocation " << k;
    EXPECT_EQ(rig_.host.ledger().liveHandles, 2) << "allocation " << k;
    EXPECT_EQ(rig_.host.ledger().liveCheckouts, 0) << "allocation " << k;
    EXPECT_TRUE(rig_.host.ledger().SuitesBalanced());
  }
  rig_.host.SetEntryObserver(nullptr);
  autocolor_test::CountAllocations(true);
  EXPECT_TRUE(completed) << "a render past the last allocation";
  EXPECT_GT(failures, 30);
}

// --- Both hosts -------------------------------------------------------------

TEST(SmoothingHosts, EditingAndCompositingHostsSmoothAlike) {
  for (int bits : {8, 16}) {
    std::vector<RgbaImage> outputs[2];
    int i = 0;
    for (HostKind kind : {HostKind::kCompositing, HostKind::kEditing}) {
      ClipHost rig(kind);
      ASSERT_EQ(rig.Start(), kKxErrNone);
      rig.SetClip(StillClip(12, bits));
      KeyBlackClip(rig.host, 12);
      rig.host.SetParamValue(kParamSmoothing, 0.3);
      for (int32_t f = 0; f < 12; ++f) {
        RgbaImage out;
        ASSERT_EQ(rig.Render(f, &out), kKxErrNone);
        outputs[i].push_back(out);
      }
      rig.Finish();
      ++i;
    }
    EXPECT_EQ(outputs[0], outputs[1]) << bits;
  }
}

// --- A long clip ------------------------------------------------------------

constexpr int32_t kShotLength = 100;  // three shots: cuts at frames 100 and 200
constexpr int32_t kRampRows = 2;      // the bottom rows: a fixed grey ramp

// A deterministic value in [0, 1) for `n`.
double Hashed(uint32_t n) {
  n *= 2654435761u;
  n ^= n >> 15;
  n *= 2246822519u;
  n ^= n >> 13;
  return double(n % 100000u) / 100000.0;
}

// Frame f of a 300-frame clip of three shots, 64 x 36, 8-bit.  Each shot is
// its own scene (gradients and a colour cast of its own, fixed grain); within
// a shot the red cast drifts, and a small lamp flickers from frame to frame.
// The lamp covers 1 % of the frame, too little to move the histograms much,
// but it is the brightest thing in view, so a frame-by-frame correction
// jumps with it.  The bottom rows hold the same grey ramp in every frame:
// what the correction makes of it shows the frame's correction.
RgbaImage ThreeShotFrame(int32_t f) {
  struct Shot {
    double base[3], dx[3], dy[3], gain[3];
  };
  static const Shot kShots[3] = {
      {{0.20, 0.25, 0.30}, {0.30, 0.20, 0.25}, {0.20, 0.25, 0.15}, {0.85, 0.95, 1.00}},
      {{0.35, 0.20, 0.10}, {0.15, 0.30, 0.20}, {0.25, 0.10, 0.30}, {1.00, 0.85, 0.75}},
      {{0.10, 0.15, 0.25}, {0.35, 0.25, 0.10}, {0.10, 0.30, 0.35}, {0.70, 0.80, 0.95}}};
  const int shot = f / kShotLength, t = f % kShotLength;
  const Shot& s = kShots[shot];
  const double lamp = 0.80 + 0.20 * Hashed(uint32_t(f));
  const double exposure = 1.0 + 0.03 * (Hashed(uint32_t(f + 7919)) - 0.5);
  RgbaImage image = RgbaImage::Make(64, 36, 8);
  for (int32_t y = 0; y < 36; ++y)
    for (int32_t x = 0; x < 64; ++x) {
      const double grain = 0.04 * (Hashed(uint32_t(shot * 4096 + y * 64 + x)) - 0.5);
      for (int c = 0; c < 3; ++c) {
        double v = (s.base[c] + s.dx[c] * x / 63.0 + s.dy[c] * y / 35.0 + grain) * s.gain[c];
        v *= exposure;
        if (c == 0) v *= 1.0 + 0.001 * t;  // the red cast drifts
        if (x >= 50 && x < 55 && y >= 5 && y < 10) v = lamp;
        if (y >= 36 - kRampRows) v = (64 + 2 * x) / 255.0;
        image.Set(x, y, c, uint16_t(std::lround(std::clamp(v, 0.0, 1.0) * 255.0)));
      }
      image.Set(x, y, 3, 255);
    }
  return image;
}

// The mean of the ramp's output in each colour channel.
std::array<double, 3> RampMean(const RgbaImage& out) {
  std::array<double, 3> mean = {0, 0, 0};
  for (int32_t y = out.height - kRampRows; y < out.height; ++y)
    for (int32_t x = 0; x < out.width; ++x)
      for (int c = 0; c < 3; ++c) mean[size_t(c)] += out.Get(x, y, c);
  for (double& m : mean) m /= double(out.width * kRampRows);
  return mean;
}

// The ramp means of every frame of the three-shot clip from frame `first`
// on, rendered in order with `seconds` of smoothing and "Scene Detect" on.
std::vector<std::array<double, 3>> CorrectionOfEveryFrame(double seconds, int32_t first = 0) {
  ClipHost rig;
  EXPECT_EQ(rig.Start(), kKxErrNone);
  std::vector<RgbaImage> clip;
  for (int32_t f = first; f < 3 * kShotLength; ++f) clip.push_back(ThreeShotFrame(f));
  rig.SetClip(clip);
  rig.host.SetParamValue(kParamSmoothing, seconds);
  std::vector<std::array<double, 3>> correction;
  for (int32_t f = 0; f < int32_t(clip.size()); ++f) {
    RgbaImage out;
    EXPECT_EQ(rig.Render(f, &out), kKxErrNone) << f;
    correction.push_back(RampMean(out));
  }
  rig.Finish();
  return correction;
}

// How far the correction moved between frames a and b: the largest change
// of the three channels.
double Moved(const std::vector<std::array<double, 3>>& correction, int32_t a, int32_t b) {
  double moved = 0;
  for (size_t c = 0; c < 3; ++c)
    moved = std::max(moved, std::fabs(correction[size_t(b)][c] - correction[size_t(a)][c]));
  return moved;
}

// Frame-to-frame movement inside one shot: its sum and its largest step.
struct ShotMovement {
  double total = 0, largest = 0;
};
ShotMovement WithinShot(const std::vector<std::array<double, 3>>& correction, int shot) {
  ShotMovement m;
  for (int32_t f = shot * kShotLength + 1; f < (shot + 1) * kShotLength; ++f) {
    m.total += Moved(correction, f - 1, f);
    m.largest = std::max(m.largest, Moved(correction, f - 1, f));
  }
  return m;
}

TEST(SmoothingLongClip, TheCorrectionIsSmoothWithinShotsAndRestartsAtCuts) {
  const auto plain = CorrectionOfEveryFrame(0.0);
  const auto smooth = CorrectionOfEveryFrame(1.0);
  for (int shot = 0; shot < 3; ++shot) {
    const ShotMovement p = WithinShot(plain, shot), s = WithinShot(smooth, shot);
    // The lamp makes the frame-by-frame correction jump; smoothed, it moves
    // a fraction as much, and never by a plain-sized jump.
    EXPECT_LT(s.total, 0.3 * p.total) << "shot " << shot;
    EXPECT_LT(s.largest, p.largest / 3) << "shot " << shot;
  }
  for (int32_t cut : {kShotLength, 2 * kShotLength}) {
    const ShotMovement before = WithinShot(smooth, cut / kShotLength - 1);
    const ShotMovement after = WithinShot(smooth, cut / kShotLength);
    const double jump = Moved(smooth, cut - 1, cut);
    // The correction changes at the cut, at once, by far more than it ever
    // moves within a shot ...
    EXPECT_GT(jump, 2 * std::max(before.largest, after.largest)) << "cut " << cut;
    EXPECT_GT(jump, 10 * (before.total + after.total) / (2 * (kShotLength - 1))) << "cut " << cut;
    // ... and then runs as the clip would if it began at the cut: the old
    // shot weighs in only through the one frame beyond the cut, less and
    // less, and not at all once that frame has left the window (half of
    // 1 s at 30 fps: 15 frames).
    const auto fresh = CorrectionOfEveryFrame(1.0, cut);
    auto differs = [&](int32_t k) {
      double d = 0;
      for (size_t c = 0; c < 3; ++c)
        d = std::max(d, std::fabs(smooth[size_t(cut + k)][c] - fresh[size_t(k)][c]));
      return d;
    };
    EXPECT_LT(differs(0), jump / 3) << "cut " << cut;
    EXPECT_LT(differs(10), 2.0) << "cut " << cut;
    for (int32_t k = 15; k < 30; ++k) EXPECT_EQ(differs(k), 0.0) << "cut " << cut << " + " << k;
  }
}

}  // namespace
