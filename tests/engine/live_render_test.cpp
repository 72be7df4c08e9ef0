// A clip pushed frame by frame through the live renderer, each frame with
// its own parameter values, gives exactly the frames one effect session
// gives rendering the whole clip in order (what `autocolor apply` renders),
// with smoothing over cuts, flicker and keyed parameters, in both hosts and
// depths, for any number of sessions; frames leave as soon as the window
// after them has arrived; a run ended early is a clip of its own, a cleared
// one leaves nothing behind; a window outgrowing the frames held starts the
// clip again; skipped and failing frames are said.
#include <gtest/gtest.h>

#include <memory>
#include <optional>

#include "engine/render/live_render.h"
#include "engine_clip.h"

namespace autocolor::engine {
namespace {

using namespace clip_test;

constexpr int32_t kHalf = 4;  // 0.3 s at 25 fps: N = 8
constexpr ParamKind kSlider = ParamKind::kSlider, kCheckbox = ParamKind::kCheckbox;

// 0.3 s of smoothing with scene detection.
const ParamTimelines kSmoothed = {{1, Constant(0.3, kSlider)}, {2, Constant(1, kCheckbox)}};

LiveOptions OptionsFor(int sessions, int32_t unit, HostKind kind = HostKind::kCompositing,
                       WindowShape window = WindowShape::kCentred) {
  LiveOptions o;
  o.module = &autocolor_test::TheModule();
  o.params = &TheParams();
  o.kind = kind;
  o.time = kClock;
  o.window = window;
  o.sessions = sessions;
  o.unitFrames = unit;
  o.limit = 2 * kHalf + 3;
  return o;
}

// What keyframes tell a renderer in advance.
void TellKeys(const ParamTimelines& timelines, LiveOptions* o) {
  o->maxSmoothing = MaximumSmoothing(TheParams(), timelines);
  for (const auto& [index, t] : timelines) o->varying = o->varying || t.keyed;
}

LiveFrame FrameOf(const RgbaImage& image, std::vector<double> values, int32_t index) {
  LiveFrame frame;
  frame.input = std::make_shared<hostkit::SharedFrame>(
      hostkit::HostFrame::FromRgba(image, hostkit::PixelOrder::kArgb));
  frame.values = std::move(values);
  frame.tag = std::make_shared<int32_t>(index);
  return frame;
}

int32_t IndexOf(const LiveOutput& output) {
  return *static_cast<const int32_t*>(output.tag.get());
}

// Pushes the clip as a pipeline does (taking what is ready, and waiting
// for a frame once `limit` are pending) and gives the outputs in order.
std::vector<LiveOutput> Stream(LiveRenderer& renderer, const std::vector<RgbaImage>& clip,
                               const std::vector<std::vector<double>>& values) {
  std::vector<LiveOutput> out;
  for (size_t f = 0; f < clip.size(); ++f) {
    renderer.Push(FrameOf(clip[f], values[f], int32_t(f)));
    for (;;) {
      const bool wait = renderer.NextRenderable() && renderer.Pending() >= renderer.Limit();
      std::optional<LiveOutput> o = renderer.Take(wait);
      if (!o) break;
      out.push_back(std::move(*o));
    }
  }
  renderer.EndRun();
  while (std::optional<LiveOutput> o = renderer.Take(true)) out.push_back(std::move(*o));
  return out;
}

void ExpectFrames(const std::vector<LiveOutput>& out, const std::vector<RgbaImage>& expected,
                  const std::string& what) {
  ASSERT_EQ(out.size(), expected.size()) << what;
  for (size_t f = 0; f < out.size(); ++f) {
    ASSERT_EQ(out[f].status, LiveStatus::kRendered)
        << what << ", frame " << f << ": " << out[f].failure;
    EXPECT_EQ(IndexOf(out[f]), int32_t(f)) << what;
    EXPECT_TRUE(out[f].pixels.ToRgba() == expected[f]) << what << ", frame " << f;
  }
}

class LiveRenderIdentity : public ::testing::TestWithParam<IdentityCase> {};

TEST_P(LiveRenderIdentity, EqualsOneSessionOverTheWholeClipForAnyNumberOfSessions) {
  const IdentityCase& p = GetParam();
  const std::vector<RgbaImage> clip = CutFlickerClip(p.bits);
  const ParamTimelines timelines = TimelinesOf(p.mode);
  const std::vector<RgbaImage> expected = OneSession(clip, p.kind, timelines);
  const std::vector<std::vector<double>> values = ValuesOf(timelines, kClipFrames);
  const struct {
    int sessions;
    int32_t unit;
  } shapes[] = {{1, 1}, {2, 5}, {3, 4}, {7, 2}};
  for (const auto& shape : shapes) {
    LiveOptions options = OptionsFor(shape.sessions, shape.unit, p.kind);
    TellKeys(timelines, &options);
    LiveRenderer renderer(options);
    ExpectFrames(Stream(renderer, clip, values), expected,
                 std::to_string(shape.sessions) + " sessions");
  }
  EXPECT_FALSE(expected[3] == clip[3]) << "the clip should need a correction";
}

INSTANTIATE_TEST_SUITE_P(HostsDepthsModes, LiveRenderIdentity, ::testing::ValuesIn(IdentityCases()),
                         CaseName);

// Smoothing that jumps from none to 1 s (13 frames a side) at frame 12:
// the frames before it were rendered without smoothing, so the module has
// no analyses of them, and they were let go.  Not told in advance, the
// clip starts again at the jump, every frame still rendered; told (as
// keyframes tell), one session or several are exact.
TEST(LiveRender, AWindowGrowingBeyondWhatIsHeld) {
  const std::vector<RgbaImage> clip = autocolor_test::FlickerCutClip(40, 30, 8, true);
  const ParamTimelines timelines = {{1, Keys({{0, 0.0}, {11, 0.0}, {12, 1.0}}, kSlider)}};
  const std::vector<RgbaImage> expected = OneSession(clip, HostKind::kCompositing, timelines);
  const std::vector<std::vector<double>> values = ValuesOf(timelines, 40);
  for (int sessions : {1, 3}) {
    {
      LiveRenderer renderer(OptionsFor(sessions, 2));
      const std::vector<LiveOutput> out = Stream(renderer, clip, values);
      ASSERT_EQ(out.size(), clip.size());
      for (const LiveOutput& o : out) EXPECT_EQ(o.status, LiveStatus::kRendered) << o.failure;
      EXPECT_TRUE(out[11].pixels.ToRgba() == expected[11]);
      EXPECT_FALSE(out[12].pixels.ToRgba() == expected[12]) << "the clip did not start again";
    }
    LiveOptions told = OptionsFor(sessions, 2);
    TellKeys(timelines, &told);
    LiveRenderer renderer(told);
    ExpectFrames(Stream(renderer, clip, values), expected,
                 std::to_string(sessions) + " sessions, told");
  }
}

// A centred window holds each frame until the frame `half` after it has
// arrived, and no longer; a causal one holds nothing.
TEST(LiveRender, AFrameLeavesOnceTheWindowAfterItHasArrived) {
  const std::vector<RgbaImage> clip = CutFlickerClip(8);
  const std::vector<std::vector<double>> values =
      ValuesOf(TimelinesOf(kSmoothing), kClipFrames);  // keyed: frames behind kept too
  for (WindowShape window : {WindowShape::kCentred, WindowShape::kCausal}) {
    const int32_t ahead = window == WindowShape::kCentred ? kHalf : 0;
    LiveRenderer renderer(OptionsFor(1, 1, HostKind::kCompositing, window));
    int32_t next = 0;  // the next frame expected out
    for (int32_t f = 0; f < kClipFrames; ++f) {
      renderer.Push(FrameOf(clip[size_t(f)], values[size_t(f)], f));
      while (std::optional<LiveOutput> o = renderer.Take(true)) EXPECT_EQ(IndexOf(*o), next++);
      EXPECT_EQ(next, std::max(0, f + 1 - ahead)) << "after frame " << f;
    }
    renderer.EndRun();
    while (std::optional<LiveOutput> o = renderer.Take(true)) EXPECT_EQ(IndexOf(*o), next++);
    EXPECT_EQ(next, kClipFrames);
    // The window ahead, the current frame and, since the parameters differ
    // from frame to frame, the window behind and one more.
    EXPECT_LE(renderer.PeakHeldFrames(), size_t(ahead + 1 + kHalf + 1 + 1));
  }
}

TEST(LiveRender, AnEndedRunIsAClipOfItsOwn) {
  const std::vector<RgbaImage> clip = CutFlickerClip(8);
  const std::vector<RgbaImage> first(clip.begin(), clip.begin() + 9),
      second(clip.begin() + 9, clip.end());
  std::vector<RgbaImage> expected = OneSession(first, HostKind::kCompositing, kSmoothed);
  const std::vector<RgbaImage> expected2 = OneSession(second, HostKind::kCompositing, kSmoothed);
  expected.insert(expected.end(), expected2.begin(), expected2.end());
  const std::vector<std::vector<double>> values = ValuesOf(kSmoothed, kClipFrames);
  for (int sessions : {1, 3}) {
    LiveRenderer renderer(OptionsFor(sessions, 4));
    std::vector<LiveOutput> out;
    for (size_t f = 0; f < clip.size(); ++f) {
      if (f == first.size()) renderer.EndRun();
      renderer.Push(FrameOf(clip[f], values[f], int32_t(f)));
    }
    renderer.EndRun();
    while (std::optional<LiveOutput> o = renderer.Take(true)) out.push_back(std::move(*o));
    ExpectFrames(out, expected, std::to_string(sessions) + " sessions");
  }
}

TEST(LiveRender, ClearLeavesNoStaleFrame) {
  const std::vector<RgbaImage> clip = CutFlickerClip(8);
  const std::vector<RgbaImage> later(clip.begin() + 12, clip.end());
  const std::vector<RgbaImage> expected = OneSession(later, HostKind::kCompositing, kSmoothed);
  const std::vector<std::vector<double>> values = ValuesOf(kSmoothed, kClipFrames);
  LiveRenderer renderer(OptionsFor(2, 4));
  for (int32_t f = 0; f < 10; ++f) renderer.Push(FrameOf(clip[size_t(f)], values[0], f));
  renderer.Clear();
  EXPECT_EQ(renderer.Pending(), 0);
  EXPECT_FALSE(renderer.Take(true));
  std::vector<LiveOutput> out;
  for (size_t f = 0; f < later.size(); ++f) renderer.Push(FrameOf(later[f], values[f], int32_t(f)));
  renderer.EndRun();
  while (std::optional<LiveOutput> o = renderer.Take(true)) out.push_back(std::move(*o));
  ExpectFrames(out, expected, "after the flush");
}

// Frames skipped (QoS) are said and not rendered; the others stay the
// frames of the whole clip, their windows analysed through the skipped.
TEST(LiveRender, SkippedFramesLeaveTheOthersAsTheyWere) {
  const std::vector<RgbaImage> clip = CutFlickerClip(8);
  const ParamTimelines timelines = TimelinesOf(kSmoothing);
  const std::vector<RgbaImage> expected = OneSession(clip, HostKind::kCompositing, timelines);
  const std::vector<std::vector<double>> values = ValuesOf(timelines, kClipFrames);
  for (int sessions : {1, 3}) {
    LiveOptions options = OptionsFor(sessions, 4);
    TellKeys(timelines, &options);
    options.skip = [](const void* tag) {
      const int32_t f = *static_cast<const int32_t*>(tag);
      return f >= 5 && f <= 12;
    };
    LiveRenderer renderer(options);
    const std::vector<LiveOutput> out = Stream(renderer, clip, values);
    ASSERT_EQ(out.size(), clip.size());
    for (size_t f = 0; f < out.size(); ++f) {
      if (f >= 5 && f <= 12) {
        EXPECT_EQ(out[f].status, LiveStatus::kSkipped) << f;
        continue;
      }
      ASSERT_EQ(out[f].status, LiveStatus::kRendered) << f << ": " << out[f].failure;
      EXPECT_TRUE(out[f].pixels.ToRgba() == expected[f]) << sessions << " sessions, frame " << f;
    }
  }
}

TEST(LiveRender, AFailingModuleIsSaidForEachFrame) {
  std::string error;
  std::unique_ptr<hostkit::Module> failing = hostkit::Module::Load(FAILING_MODULE_PATH, &error);
  ASSERT_TRUE(failing) << error;
  LiveOptions options = OptionsFor(1, 1);
  options.module = failing.get();
  const std::vector<RgbaImage> clip(3, CutFlickerClip(8)[0]);
  LiveRenderer renderer(options);
  const std::vector<LiveOutput> out =
      Stream(renderer, clip, std::vector<std::vector<double>>(3, std::vector<double>(7, 0.0)));
  ASSERT_EQ(out.size(), 3u);
  for (const LiveOutput& o : out) {
    EXPECT_EQ(o.status, LiveStatus::kFailed);
    EXPECT_NE(o.failure.find("no frames today"), std::string::npos) << o.failure;
    EXPECT_TRUE(o.input);  // for passing the frame on unchanged
  }
}

}  // namespace
}  // namespace autocolor::engine
