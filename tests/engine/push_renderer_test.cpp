// Frames pushed one at a time come back as one session renders the clip in
// order, whatever the workers; causal rendering gives each frame as the
// last frame of the clip that ends there; a flush starts a clip afresh.
#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "engine/render/push_renderer.h"
#include "engine_clip.h"

namespace autocolor::engine {
namespace {

using namespace clip_test;

// Pushes `clip` as a streaming host does, popping whenever the renderer is
// full, then drains it after the end.
std::vector<RgbaImage> Pushed(PushRenderer& renderer, const std::vector<RgbaImage>& clip) {
  std::vector<RgbaImage> out;
  for (const RgbaImage& frame : clip) {
    if (renderer.Full()) out.push_back(*renderer.Pop(true));
    renderer.Push(frame);
  }
  renderer.End();
  while (std::optional<RgbaImage> frame = renderer.Pop(true)) out.push_back(std::move(*frame));
  return out;
}

class PushRendererIdentity : public ::testing::TestWithParam<IdentityCase> {};

TEST_P(PushRendererIdentity, EqualsOneSessionForAnyNumberOfWorkers) {
  const IdentityCase& p = GetParam();
  const std::vector<RgbaImage> clip = CutFlickerClip(p.bits);
  const std::vector<RgbaImage> expected = OneSession(clip, p.kind, p.mode);
  for (int workers : {1, 3}) {
    PushRenderer renderer(autocolor_test::TheModule(), TheParams(), SettingsOf(p.kind, p.mode),
                          workers);
    const std::vector<RgbaImage> out = Pushed(renderer, clip);
    renderer.Finish();
    ASSERT_EQ(out.size(), expected.size()) << workers << " workers";
    for (size_t f = 0; f < out.size(); ++f)
      EXPECT_TRUE(out[f] == expected[f]) << workers << " workers, frame " << f;
  }
}

INSTANTIATE_TEST_SUITE_P(HostsDepthsModes, PushRendererIdentity,
                         ::testing::ValuesIn(IdentityCases()), CaseName);

// A causal frame sees no frame after it: it is the last frame of the clip
// that ends there, rendered in order by one session.
TEST(PushRendererCausal, EachFrameIsTheLastOfTheClipThatEndsThere) {
  for (const Mode& mode : {kSmoothing, kKeyedWindow}) {
    const std::vector<RgbaImage> clip = CutFlickerClip(8);
    PushRenderer renderer(autocolor_test::TheModule(), TheParams(),
                          SettingsOf(HostKind::kCompositing, mode), 1, true);
    EXPECT_EQ(renderer.limit(), 3) << "nothing waits for frames ahead";
    const std::vector<RgbaImage> out = Pushed(renderer, clip);
    renderer.Finish();
    ASSERT_EQ(out.size(), clip.size());
    for (size_t f = 0; f < clip.size(); f += 5) {
      const std::vector<RgbaImage> head(clip.begin(), clip.begin() + ptrdiff_t(f) + 1);
      EXPECT_TRUE(out[f] == OneSession(head, HostKind::kCompositing, mode).back())
          << mode.name << ", frame " << f;
    }
    const std::vector<RgbaImage> centred = OneSession(clip, HostKind::kCompositing, mode);
    EXPECT_FALSE(out[3] == centred[3]) << mode.name << ": the window should look ahead there";
  }
}

// After a flush the frames pushed before are gone and the next frame is the
// first of a new clip: the clip pushed again comes out as at the start.
TEST(PushRendererFlush, StartsAFreshClip) {
  const std::vector<RgbaImage> clip = CutFlickerClip(16);
  const std::vector<RgbaImage> expected = OneSession(clip, HostKind::kCompositing, kSmoothing);
  PushRenderer renderer(autocolor_test::TheModule(), TheParams(),
                        SettingsOf(HostKind::kCompositing, kSmoothing), 1);
  for (size_t f = 11; f < 17; ++f) {
    if (renderer.Full()) renderer.Pop(true);
    renderer.Push(clip[f]);
  }
  renderer.Flush();
  EXPECT_FALSE(renderer.Pop(false)) << "nothing of the old clip is left";
  const std::vector<RgbaImage> out = Pushed(renderer, clip);
  renderer.Finish();
  ASSERT_EQ(out.size(), expected.size());
  for (size_t f = 0; f < out.size(); ++f) EXPECT_TRUE(out[f] == expected[f]) << "frame " << f;
}

}  // namespace
}  // namespace autocolor::engine
