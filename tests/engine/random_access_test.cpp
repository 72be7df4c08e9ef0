// Frames asked for at any position, from several threads at once, come
// back as one session renders the clip in order: played through, sought
// backwards, scrubbed, each frame at most once or many times.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "engine/render/random_access.h"
#include "engine_clip.h"

namespace autocolor::engine {
namespace {

using namespace clip_test;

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

INSTANTIATE_TEST_SUITE_P(HostsDepthsModes, RandomAccessIdentity,
                         ::testing::ValuesIn(IdentityCases()), CaseName);

// Played through in order, one session renders everything; a seek starts
// another only where the frames before a render matter (smoothing).
TEST(RandomAccessSessions, PlayingOnKeepsItsSession) {
  const std::vector<RgbaImage> clip = CutFlickerClip(8);
  const auto source = [&](int32_t f) -> hostkit::SharedFramePtr {
    if (f < 0 || f >= kClipFrames) return nullptr;
    return std::make_shared<const hostkit::SharedFrame>(
        hostkit::HostFrame::FromRgba(clip[size_t(f)], hostkit::PixelOrder::kArgb));
  };
  for (const Mode& mode : {kSmoothing, kPerFrame}) {
    RandomAccessRenderer renderer(autocolor_test::TheModule(), TheParams(),
                                  SettingsOf(HostKind::kCompositing, mode), kClipFrames, source);
    hostkit::HostFrame output(0, 0, 8, hostkit::PixelOrder::kArgb);
    for (int32_t f = 0; f < kClipFrames; ++f) renderer.Render(f, source(f), &output);
    EXPECT_EQ(renderer.sessionsStarted(), 1u) << mode.name;
    renderer.Render(5, source(5), &output);
    EXPECT_EQ(renderer.sessionsStarted(), mode.smoothing ? 2u : 1u) << mode.name;
  }
}

}  // namespace
}  // namespace autocolor::engine
