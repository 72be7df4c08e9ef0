// Frames asked for at any position, from several threads at once, come
// back as one session renders the clip in order: played through, sought
// backwards, scrubbed, each frame at most once or many times.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <random>
#include <thread>
#include <utility>
#include <vector>

#include "engine/render/random_access.h"
#include "engine_clip.h"

namespace autocolor::engine {
namespace {

using namespace clip_test;

hostkit::SharedFramePtr SharedOf(const RgbaImage& image) {
  return std::make_shared<const hostkit::SharedFrame>(
      hostkit::HostFrame::FromRgba(image, hostkit::PixelOrder::kArgb));
}

class RandomAccessIdentity : public ::testing::TestWithParam<IdentityCase> {};

TEST_P(RandomAccessIdentity, EqualsOneSessionInAnyOrderOnAnyThread) {
  const IdentityCase& p = GetParam();
  const std::vector<RgbaImage> clip = CutFlickerClip(p.bits);
  const std::vector<RgbaImage> expected = OneSession(clip, p.kind, p.mode);
  std::vector<hostkit::SharedFramePtr> frames;
  for (const RgbaImage& image : clip)
    frames.push_back(std::make_shared<const hostkit::SharedFrame>(
        hostkit::HostFrame::FromRgba(image, hostkit::PixelOrder::kArgb)));
  RandomAccessRenderer renderer(autocolor_test::TheModule(), TheParams(),
                                SettingsOf(p.kind, p.mode), kClipFrames,
                                [&](int32_t f) -> hostkit::SharedFramePtr {
                                  if (f < 0 || f >= kClipFrames) return nullptr;
                                  return frames[size_t(f)];
                                });
  // Each thread plays a run, seeks back into it, scrubs across the cut and
  // plays on: runs that continue, and starts anywhere.
  const std::vector<std::vector<int32_t>> requests = {{0, 1, 2, 3, 4, 5, 2, 3, 4, 20, 12, 13, 14},
                                                      {10, 11, 12, 11, 10, 9, 23, 22, 5, 6, 7},
                                                      {17, 18, 19, 20, 21, 22, 23, 0, 15, 16, 8}};
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (const std::vector<int32_t>& run : requests)
    threads.emplace_back([&, run] {
      hostkit::HostFrame output(0, 0, 8, hostkit::PixelOrder::kArgb);
      for (int32_t f : run) {
        renderer.Render(f, frames[size_t(f)], &output);
        if (output.ToRgba() != expected[size_t(f)]) ++wrong;
      }
    });
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(wrong.load(), 0);
}

// The whole clip backwards on one thread, and shuffled on four: every
// frame rendered after frames far from it, in one smoothing session.
TEST_P(RandomAccessIdentity, EqualsOneSessionBackwardsAndShuffled) {
  const IdentityCase& p = GetParam();
  const std::vector<RgbaImage> clip = CutFlickerClip(p.bits);
  const std::vector<RgbaImage> expected = OneSession(clip, p.kind, p.mode);
  std::vector<int32_t> backward(kClipFrames);
  for (int32_t f = 0; f < kClipFrames; ++f) backward[size_t(f)] = kClipFrames - 1 - f;
  std::vector<int32_t> shuffled = backward;
  std::shuffle(shuffled.begin(), shuffled.end(), std::mt19937(26));
  for (const auto& [order, threads] : {std::pair{backward, 1}, std::pair{shuffled, 4}}) {
    RandomAccessRenderer renderer(autocolor_test::TheModule(), TheParams(),
                                  SettingsOf(p.kind, p.mode), kClipFrames,
                                  [&](int32_t f) -> hostkit::SharedFramePtr {
                                    if (f < 0 || f >= kClipFrames) return nullptr;
                                    return SharedOf(clip[size_t(f)]);
                                  });
    std::atomic<size_t> next{0};
    std::atomic<int> wrong{0};
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t)
      workers.emplace_back([&] {
        hostkit::HostFrame output(0, 0, 8, hostkit::PixelOrder::kArgb);
        for (size_t i; (i = next++) < order.size();) {
          const int32_t f = order[i];
          renderer.Render(f, SharedOf(clip[size_t(f)]), &output);
          if (output.ToRgba() != expected[size_t(f)]) ++wrong;
        }
      });
    for (std::thread& w : workers) w.join();
    EXPECT_EQ(wrong.load(), 0) << threads << " threads";
  }
}

INSTANTIATE_TEST_SUITE_P(HostsDepthsModes, RandomAccessIdentity,
                         ::testing::ValuesIn(IdentityCases()), CaseName);

// A renderer over the cut-and-flicker clip whose source counts the frames
// it serves.
class CountingRig {
 public:
  explicit CountingRig(ParamTimelines params)
      : clip_(CutFlickerClip(8)),
        served_(clip_.size()),
        renderer_(autocolor_test::TheModule(), TheParams(),
                  {HostKind::kCompositing, kClock, std::move(params)}, kClipFrames,
                  [this](int32_t f) -> hostkit::SharedFramePtr {
                    if (f < 0 || f >= kClipFrames) return nullptr;
                    ++served_[size_t(f)];
                    return SharedOf(clip_[size_t(f)]);
                  }) {}

  // Renders frames 0 to the end on `threads` threads, each taking the next.
  void PlayThrough(int threads) {
    std::atomic<int32_t> next{0};
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t)
      workers.emplace_back([&] {
        hostkit::HostFrame output(0, 0, 8, hostkit::PixelOrder::kArgb);
        for (int32_t f; (f = next++) < kClipFrames;)
          renderer_.Render(f, SharedOf(clip_[size_t(f)]), &output);
      });
    for (std::thread& w : workers) w.join();
  }

  int TotalServed() const {
    int total = 0;
    for (const std::atomic<int>& n : served_) total += n.load();
    return total;
  }
  const std::vector<RgbaImage>& clip() const { return clip_; }
  RandomAccessRenderer& renderer() { return renderer_; }

 private:
  std::vector<RgbaImage> clip_;           // the frames
  std::vector<std::atomic<int>> served_;  // check-outs of each
  RandomAccessRenderer renderer_;
};

// Four threads playing the clip through, as MLT's render threads do: one
// session smooths every frame, so each frame is checked out once for its
// analysis, whichever thread's render needs it first, and each render
// checks out at most one more, the nearest cached frame it compares with
// the footage (constant analysis parameters leave nothing to redo): at
// most two check-outs a frame in all.  A session per thread would analyse
// every frame four times.
TEST(RandomAccessSessions, AnalysesEachNeighbourOnceForAllThreads) {
  ParamTimelines params = {{1, Constant(0.3, ParamKind::kSlider)},
                           {2, Constant(1, ParamKind::kCheckbox)}};
  CountingRig rig(params);
  rig.PlayThrough(4);
  EXPECT_LE(rig.TotalServed(), 2 * kClipFrames);
  EXPECT_EQ(rig.renderer().sessionsStarted(), 1u);
}

// Seeking back smooths in the same session; frames without smoothing take
// sessions of their own, kept idle for the next.
TEST(RandomAccessSessions, ASeekKeepsTheSmoothingSession) {
  for (const Mode& mode : {kSmoothing, kPerFrame}) {
    CountingRig rig(TimelinesOf(mode));
    rig.PlayThrough(1);
    hostkit::HostFrame output(0, 0, 8, hostkit::PixelOrder::kArgb);
    rig.renderer().Render(5, SharedOf(rig.clip()[5]), &output);
    EXPECT_EQ(rig.renderer().sessionsStarted(), 1u) << mode.name;
  }
}

// A render told not to smooth gives the frame corrected on its own (a host
// whose frame came another way than its neighbours), in a session with
// smoothing off; it asks for no neighbour.
TEST(RandomAccessSessions, UnsmoothedGivesTheFrameOnItsOwn) {
  ParamTimelines perFrame = TimelinesOf(kSmoothing);
  perFrame[1] = Constant(0.0, ParamKind::kSlider);
  const std::vector<RgbaImage> clip = CutFlickerClip(8);
  CountingRig rig(TimelinesOf(kSmoothing));
  const std::vector<RgbaImage> alone = [&] {
    hostkit::EffectSession session(autocolor_test::TheModule(),
                                   {HostKind::kCompositing, kClock, kClipFrames});
    SetTimelines(session, perFrame);
    EXPECT_EQ(session.Start(), kKxErrNone);
    std::vector<RgbaImage> out(clip.size());
    for (int32_t f : {3, 12, 20}) session.Render(f, clip[size_t(f)], &out[size_t(f)]);
    return out;
  }();
  for (int32_t f : {3, 12, 20}) {
    hostkit::HostFrame output(0, 0, 8, hostkit::PixelOrder::kArgb);
    rig.renderer().Render(f, SharedOf(clip[size_t(f)]), &output, false);
    EXPECT_EQ(output.ToRgba(), alone[size_t(f)]) << "frame " << f;
  }
  EXPECT_EQ(rig.TotalServed(), 0);
}

// Half the window and one more, where the timeline smooths.
TEST(RandomAccessSessions, ReachesHalfTheWindowAndOneMore) {
  const ParamTimelines params = {
      {1, Keys({{0, 0.3}, {10, 0.3}, {11, 0.0}, {15, 0.0}, {16, 1.0}}, ParamKind::kSlider)}};
  CountingRig rig(params);
  EXPECT_EQ(rig.renderer().Reach(0), 5);  // 0.3 s at 25 fps: 8 frames, 4 a side
  EXPECT_EQ(rig.renderer().Reach(12), 0);
  EXPECT_EQ(rig.renderer().MaximumReach(), 14);  // 1 s: 25 frames, 13 a side
}

}  // namespace
}  // namespace autocolor::engine
