// The levels a clip's frames get, worked out without a host (ClipLevels),
// against the module's render of the clip: every frame corrected host-side
// through the table of its reported levels is the frame one session
// renders, smoothed or not, with keys, at 29.97 fps, with a blend; and the
// window the report gives stops at the clip's scene cut.
#include <gtest/gtest.h>

#include "correction_tables.h"
#include "engine/levels/clip_levels.h"
#include "engine_clip.h"

namespace autocolor::engine {
namespace {

using clip_test::Constant;
using clip_test::Keys;
using clip_test::TheParams;
using hostkit::RgbaImage;

constexpr ParamKind kSlider = ParamKind::kSlider, kCheckbox = ParamKind::kCheckbox;

int32_t IndexOf(const char* name) {
  return TheParams().Require(name).index;
}

struct LevelsCase {
  const char* name;
  hostkit::TimeBase clock;
  ParamTimelines params;
  bool softAlpha = false;  // alpha falling to 0 at the right edge
};

void PrintTo(const LevelsCase& c, std::ostream* os) {
  *os << c.name;
}

std::vector<LevelsCase> Cases() {
  const hostkit::TimeBase pal = {25, 1}, ntsc = {30000, 1001};
  return {
      {"SceneDetect",
       pal,
       {{IndexOf(kSmoothingName), Constant(0.3, kSlider)},
        {IndexOf(kSceneDetectName), Constant(1, kCheckbox)}}},
      {"NoSceneDetect", pal, {{IndexOf(kSmoothingName), Constant(0.3, kSlider)}}},
      // The window grows from none, and scene detection turns off mid-way.
      {"KeyedWindow", pal, clip_test::TimelinesOf(clip_test::kKeyedWindow)},
      // Keyed clip values and snapping: each neighbour analysed with its own.
      {"KeyedAnalysis", pal, clip_test::TimelinesOf(clip_test::kSmoothing)},
      // At 29.97 fps the keyed clip values are the host's, to the hundredth.
      {"NtscKeyedBlend",
       ntsc,
       {{IndexOf(kSmoothingName), Constant(0.3, kSlider)},
        {IndexOf(kBlackClipName), Keys({{0, 0.1}, {23, 2.5}}, kSlider)},
        {IndexOf(kBlendName), Keys({{0, 0.0}, {23, 60.0}}, kSlider)}},
       true},
      {"PerFrame", pal, clip_test::TimelinesOf(clip_test::kPerFrame)},
  };
}

// The levels of `range`, the needed frames handed over one by one.
std::vector<AppliedLevels> LevelsOf(const std::vector<RgbaImage>& clip, const LevelsCase& c,
                                    FrameRange range) {
  ClipLevels levels(TheParams(), c.params, c.clock, int32_t(clip.size()), range);
  std::vector<AppliedLevels> out;
  for (int32_t f = levels.Needed().first; f <= levels.Needed().last; ++f) {
    const hostkit::HostFrame frame =
        hostkit::HostFrame::FromRgba(clip[size_t(f)], hostkit::PixelOrder::kArgb);
    levels.Add(f, AnalyzeArgbFrame(*frame.world(), levels.ParamsAt(f)));
    for (AppliedLevels& l : levels.TakeReady()) out.push_back(std::move(l));
  }
  EXPECT_TRUE(levels.TakeReady().empty());
  return out;
}

class ClipLevelsTest : public ::testing::TestWithParam<LevelsCase> {};

TEST_P(ClipLevelsTest, EachFrameCorrectedWithItsLevelsIsTheRender) {
  const LevelsCase& c = GetParam();
  const ParamTimeline blend = TimelineOf(TheParams().Require(kBlendName), c.params);
  for (int bits : {8, 16}) {
    const std::vector<RgbaImage> clip = autocolor_test::FlickerCutClip(
        clip_test::kClipFrames, clip_test::kCutFrame, bits, c.softAlpha);
    const std::vector<RgbaImage> rendered =
        clip_test::OneSession(clip, hostkit::HostKind::kCompositing, c.params, c.clock);
    const std::vector<AppliedLevels> levels = LevelsOf(clip, c, {0, clip_test::kClipFrames - 1});
    ASSERT_EQ(levels.size(), clip.size());
    for (const AppliedLevels& l : levels) {
      const CorrectionTable table =
          CorrectionTableOf(l.applied, bits, blend.ValueAt(l.frame, c.clock));
      EXPECT_TRUE(autocolor_test::CorrectThrough(table, clip[size_t(l.frame)]) ==
                  rendered[size_t(l.frame)])
          << bits << " bits, frame " << l.frame;
      EXPECT_LE(l.window.first, l.frame);
      EXPECT_GE(l.window.last, l.frame);
    }
    // A part of the clip gets the levels it gets within the whole.
    const std::vector<AppliedLevels> part = LevelsOf(clip, c, {9, 14});
    ASSERT_EQ(part.size(), 6u);
    for (const AppliedLevels& l : part) {
      EXPECT_EQ(l.applied, levels[size_t(l.frame)].applied) << "frame " << l.frame;
      EXPECT_EQ(l.window.first, levels[size_t(l.frame)].window.first) << "frame " << l.frame;
      EXPECT_EQ(l.window.last, levels[size_t(l.frame)].window.last) << "frame " << l.frame;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Modes, ClipLevelsTest, ::testing::ValuesIn(Cases()),
                         [](const auto& info) { return std::string(info.param.name); });

// Two steady shots, cut at frame 11 (the flicker of the other clip is a
// cut of its own to scene detection at this size).
std::vector<RgbaImage> SteadyCutClip() {
  std::vector<RgbaImage> clip;
  autocolor_test::CastOptions second;
  second.gain[0] = 0.55;
  second.lift[1] = 0.12;
  for (int32_t f = 0; f < clip_test::kClipFrames; ++f)
    clip.push_back(f < clip_test::kCutFrame ? autocolor_test::PhotoLike(24, 14, 8, 2)
                                            : autocolor_test::PhotoLike(24, 14, 8, 9, second));
  return clip;
}

// Smoothing over 8 frames (4 a side) with scene detection: the frames whose
// window reaches across the cut, other than with its farthest frame, stop
// there.
TEST(ClipWindowTest, StopsAtTheCut) {
  const LevelsCase c = Cases().front();
  const std::vector<RgbaImage> clip = SteadyCutClip();
  const int32_t cut = clip_test::kCutFrame;
  for (const AppliedLevels& l : LevelsOf(clip, c, {0, clip_test::kClipFrames - 1})) {
    ASSERT_TRUE(l.smoothed);
    const bool stopped = l.frame >= cut - 3 && l.frame <= cut + 2;
    EXPECT_EQ(l.window.cuts, stopped ? std::vector<int32_t>{cut} : std::vector<int32_t>{})
        << "frame " << l.frame;
    // The farthest frame of a side that stopped lies just across the cut.
    if (stopped)
      EXPECT_EQ(l.frame < cut ? l.window.last : l.window.first, l.frame < cut ? cut : cut - 1)
          << "frame " << l.frame;
    else
      EXPECT_EQ(l.window.last - l.window.first,
                std::min(l.frame, 4) + std::min(clip_test::kClipFrames - 1 - l.frame, 4))
          << "frame " << l.frame;
  }
}

}  // namespace
}  // namespace autocolor::engine
