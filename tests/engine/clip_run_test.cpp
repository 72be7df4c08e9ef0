// A clip run from its decoder to its encoder (RunClip) with sessions that
// grow as the writer needs them: where the encoder is the slower side only a
// few sessions render; however many are let in, the frames are the ones one
// session gives rendering the clip in order.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <thread>

#include "engine/pipeline/clip_run.h"
#include "engine_clip.h"

namespace autocolor::engine {
namespace {

using namespace clip_test;

// The clip's frames as a decoder gives them, converted on the pipeline's
// threads.
class ClipDecoder final : public FrameDecoder {
 public:
  explicit ClipDecoder(const std::vector<RgbaImage>& clip) : clip_(clip) {}
  const std::string& name() const override { return name_; }
  FrameShape shape() const override { return {clip_[0].width, clip_[0].height, clip_[0].bits, 0}; }
  void SkipTo(int32_t index) override { next_ = index; }
  bool Next(int32_t index, std::unique_ptr<PendingFrame>* frame) override {
    if (size_t(index) >= clip_.size()) return false;
    *frame = std::make_unique<Pending>(clip_[size_t(index)]);
    return true;
  }

 private:
  class Pending final : public PendingFrame {
   public:
    explicit Pending(const RgbaImage& image) : image_(image) {}
    void ConvertInto(const hostkit::HostPixels& out) override {
      RgbaImage copy = image_;
      const hostkit::HostPixels in = hostkit::HostPixels::Of(copy);
      const size_t sample = out.bits / 8;
      for (int32_t y = 0; y < out.height; ++y)
        for (int32_t x = 0; x < out.width; ++x)
          for (int c = 0; c < 4; ++c)
            std::memcpy(out.data + y * out.rowBytes + (size_t(x) * 4 + out.position[c]) * sample,
                        in.data + y * in.rowBytes + (size_t(x) * 4 + size_t(c)) * sample, sample);
    }

   private:
    const RgbaImage& image_;
  };

  const std::vector<RgbaImage>& clip_;
  const std::string name_ = "clip";
  int32_t next_ = 0;
};

// Keeps the frames written, in order, taking `perFrame` over each.
class SlowEncoder final : public FrameEncoder {
 public:
  explicit SlowEncoder(std::chrono::milliseconds perFrame) : perFrame_(perFrame) {}
  std::unique_ptr<PreparedFrame> Prepare(int32_t, hostkit::HostFrame& output,
                                         const hostkit::SharedFramePtr&) override {
    auto prepared = std::make_unique<Image>();
    prepared->image = output.ToRgba();
    return prepared;
  }
  void Write(int32_t frame, std::unique_ptr<PreparedFrame> prepared) override {
    EXPECT_EQ(size_t(frame), written.size());
    written.push_back(std::move(static_cast<Image&>(*prepared).image));
    std::this_thread::sleep_for(perFrame_);
  }
  std::vector<RgbaImage> written;

 private:
  struct Image final : PreparedFrame {
    RgbaImage image;
  };
  const std::chrono::milliseconds perFrame_;
};

struct GrowthCase {
  const char* name;
  int encoderMs;  // what the encoder takes a frame
  int fewest;     // sessions let render at least
  int most;       // and at most
};

class SessionGrowthTest : public ::testing::TestWithParam<GrowthCase> {};

TEST_P(SessionGrowthTest, LetsInTheSessionsTheWriterWaitsFor) {
  const GrowthCase& c = GetParam();
  const std::vector<RgbaImage> clip = CutFlickerClip(8);
  RenderNeeds needs;
  needs.frames = kClipFrames;
  needs.frameBytes = size_t(clip[0].width) * size_t(clip[0].height) * 4;
  needs.sessionsWanted = 8;
  needs.budgetBytes = uint64_t(1) << 30;
  ClipRun run;
  run.plan = PlanRender(needs);
  ASSERT_EQ(run.plan.sessions, 8);
  run.setup.module = &autocolor_test::TheModule();
  run.setup.options = {HostKind::kCompositing, kClock, kClipFrames};
  run.setup.configure = [](hostkit::EffectSession& s) { SetTimelines(s, TimelinesOf(kPerFrame)); };
  run.setup.clipName = "clip";
  run.range = {0, kClipFrames - 1};
  run.growSessions = true;
  ClipDecoder decoder(clip);
  SlowEncoder encoder{std::chrono::milliseconds(c.encoderMs)};
  const ClipRunReport report = RunClip(run, decoder, encoder);
  EXPECT_GE(report.sessions, c.fewest);
  EXPECT_LE(report.sessions, c.most);
  const std::vector<RgbaImage> expected = OneSession(clip, HostKind::kCompositing, kPerFrame);
  ASSERT_EQ(encoder.written.size(), expected.size());
  for (size_t f = 0; f < expected.size(); ++f)
    EXPECT_TRUE(encoder.written[f] == expected[f]) << "frame " << f;
}

// A render of these frames takes about a millisecond: an encoder taking 40
// keeps two or three sessions busy at most.  One taking none waits for the
// sessions, which are let in as the timing of the run has it.
INSTANTIATE_TEST_SUITE_P(Encoders, SessionGrowthTest,
                         ::testing::Values(GrowthCase{"SlowerThanTheSessions", 40, 2, 4},
                                           GrowthCase{"FasterThanTheSessions", 0, 2, 8}),
                         [](const ::testing::TestParamInfo<GrowthCase>& info) {
                           return std::string(info.param.name);
                         });

// The plan a tight budget falls back on, one session and one frame in
// conversion at a time, gives the frames of one session, with smoothing
// too.
TEST(LeanestClipRun, GivesTheFramesOfOneSession) {
  const std::vector<RgbaImage> clip = CutFlickerClip(8);
  for (const Mode& mode : {kPerFrame, kSmoothing}) {
    RenderNeeds needs;
    needs.frames = kClipFrames;
    needs.frameBytes = size_t(clip[0].width) * size_t(clip[0].height) * 4;
    if (mode.smoothing) {
      needs.ahead = 4;
      needs.margin = 5;
      needs.behind = 5;
    }
    ClipRun run;
    run.plan = LeanestPlan(needs);
    ASSERT_EQ(run.plan.conversionTokens, 1u);
    run.setup.module = &autocolor_test::TheModule();
    run.setup.options = {HostKind::kCompositing, kClock, kClipFrames};
    run.setup.configure = [&](hostkit::EffectSession& s) { SetTimelines(s, TimelinesOf(mode)); };
    run.setup.clipName = "clip";
    run.range = {0, kClipFrames - 1};
    ClipDecoder decoder(clip);
    SlowEncoder encoder{std::chrono::milliseconds(0)};
    RunClip(run, decoder, encoder);
    const std::vector<RgbaImage> expected = OneSession(clip, HostKind::kCompositing, mode);
    ASSERT_EQ(encoder.written.size(), expected.size()) << mode.name;
    for (size_t f = 0; f < expected.size(); ++f)
      EXPECT_TRUE(encoder.written[f] == expected[f]) << mode.name << ", frame " << f;
  }
}

}  // namespace
}  // namespace autocolor::engine
