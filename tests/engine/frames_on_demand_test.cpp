// A run whose window does not fit its budget decodes frames again as its
// renders ask for them: it gives the frames one session gives rendering the
// clip in order, whatever the sessions, the units and the frames kept; each
// frame asked for is the clip's own, whatever the order of the asking; the
// frames kept never pass the plan's room, and frames that follow the ones
// rendered or analysed are decoded forward rather than from a seek point.
// The plan turns to this where one session's window does not fit, and
// refuses only where even this does not.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>
#include <random>

#include "engine/pipeline/clip_run.h"
#include "engine/pipeline/frames_on_demand.h"
#include "engine_clip.h"

namespace autocolor::engine {
namespace {

using namespace clip_test;

// Seek points of the fake clip: every 5 frames.
constexpr int32_t kGroup = 5;

// What a fake clip's decoders did, over all of them.
struct Counts {
  std::mutex mutex;
  std::map<int32_t, int> decoded;  // frame: times decoded
  int moves = 0;                   // MoveTo calls
  int reopened = 0;                // decoders opened again
};

// A decoded frame of the fake clip: its image, converted on demand.
class FakePending final : public PendingFrame {
 public:
  explicit FakePending(const RgbaImage& image) : image_(image) {}
  void ConvertInto(const hostkit::HostPixels& out) override {
    hostkit::HostFrame frame = hostkit::HostFrame::FromRgba(image_, hostkit::PixelOrder::kArgb);
    const hostkit::HostPixels in = hostkit::HostPixels::Of(frame);
    for (int32_t y = 0; y < in.height; ++y)
      std::memcpy(out.data + y * out.rowBytes, in.data + y * in.rowBytes,
                  size_t(in.width) * 4 * size_t(in.bits / 8));
  }

 private:
  const RgbaImage& image_;
};

// A decoder of `clip` that keeps its counts in `counts`.
class FakeDecoder final : public FrameDecoder {
 public:
  FakeDecoder(const std::vector<RgbaImage>& clip, Counts& counts) : clip_(clip), counts_(counts) {}
  const std::string& name() const override { return name_; }
  FrameShape shape() const override { return {clip_[0].width, clip_[0].height, clip_[0].bits, 0}; }
  void SkipTo(int32_t index) override { next_ = index; }
  bool Next(int32_t index, std::unique_ptr<PendingFrame>* frame) override {
    EXPECT_EQ(index, next_) << "frames are asked for in order";
    if (next_ >= int32_t(clip_.size())) return false;
    {
      std::lock_guard<std::mutex> lock(counts_.mutex);
      ++counts_.decoded[next_];
    }
    *frame = std::make_unique<FakePending>(clip_[size_t(next_++)]);
    return true;
  }
  std::unique_ptr<FrameDecoder> Reopen() override {
    std::lock_guard<std::mutex> lock(counts_.mutex);
    ++counts_.reopened;
    return std::make_unique<FakeDecoder>(clip_, counts_);
  }
  int32_t StartBefore(int32_t index) const override { return index / kGroup * kGroup; }
  void MoveTo(int32_t start) override {
    EXPECT_EQ(start % kGroup, 0) << "decoding starts at a seek point";
    std::lock_guard<std::mutex> lock(counts_.mutex);
    ++counts_.moves;
    next_ = start;
  }

 private:
  const std::vector<RgbaImage>& clip_;
  Counts& counts_;
  const std::string name_ = "clip";
  int32_t next_ = 0;
};

// Keeps each rendered frame by its index, and checks that they are
// written in order.
class Collector final : public FrameEncoder {
 public:
  std::unique_ptr<PreparedFrame> Prepare(int32_t frame, hostkit::HostFrame& output,
                                         const hostkit::SharedFramePtr&) override {
    RgbaImage image = output.ToRgba();
    std::lock_guard<std::mutex> lock(mutex_);
    EXPECT_TRUE(rendered_.emplace(frame, std::move(image)).second) << "frame " << frame;
    return std::make_unique<PreparedFrame>();
  }
  void Write(int32_t frame, std::unique_ptr<PreparedFrame>) override {
    EXPECT_EQ(frame, written_ + 1);
    written_ = frame;
  }
  std::vector<RgbaImage> Frames() {
    std::vector<RgbaImage> out;
    for (auto& [f, image] : rendered_) out.push_back(std::move(image));
    return out;
  }

 private:
  std::mutex mutex_;
  std::map<int32_t, RgbaImage> rendered_;
  int32_t written_ = -1;
};

// What the tool asks for with smoothing 0.3 s at 25 fps over keyed analysis
// parameters.
RenderNeeds SmoothingNeeds() {
  RenderNeeds needs;
  needs.frames = kClipFrames;
  needs.ahead = 4;
  needs.margin = 5;
  needs.behind = 5;
  needs.frameBytes = 1000;
  needs.againDecoderBytes = 10;
  return needs;
}

class DecodingAgainIdentity : public ::testing::TestWithParam<IdentityCase> {};

TEST_P(DecodingAgainIdentity, EqualsOneSessionWhateverIsKept) {
  const IdentityCase& p = GetParam();
  const std::vector<RgbaImage> clip = CutFlickerClip(p.bits);
  const std::vector<RgbaImage> expected = OneSession(clip, p.kind, p.mode);
  const struct {
    int sessions;
    int32_t unitFrames;
    size_t kept;
  } shapes[] = {{1, kClipFrames, 0}, {1, kClipFrames, 3}, {2, 6, 0}, {3, 4, 8}};
  for (const auto& shape : shapes) {
    SCOPED_TRACE(std::to_string(shape.sessions) + " sessions, " + std::to_string(shape.kept) +
                 " kept");
    Counts counts;
    FakeDecoder decoder(clip, counts);
    Collector collector;
    ClipRun run;
    run.plan = PlanDecodingAgain(SmoothingNeeds(), shape.sessions, shape.unitFrames, shape.kept);
    run.setup.module = &autocolor_test::TheModule();
    run.setup.options = {p.kind, kClock, kClipFrames};
    run.setup.configure = [&](hostkit::EffectSession& s) { SetTimelines(s, TimelinesOf(p.mode)); };
    run.setup.clipName = "clip";
    run.range = {0, kClipFrames - 1};
    const ClipRunReport report = RunClip(run, decoder, collector);
    EXPECT_LE(report.peakFrames, shape.kept);
    EXPECT_EQ(counts.reopened, 2 * shape.sessions);
    const std::vector<RgbaImage> out = collector.Frames();
    ASSERT_EQ(out.size(), expected.size());
    for (size_t f = 0; f < out.size(); ++f) EXPECT_TRUE(out[f] == expected[f]) << "frame " << f;
  }
}

// Only smoothing decodes frames again.
std::vector<IdentityCase> SmoothingCases() {
  std::vector<IdentityCase> cases;
  for (const IdentityCase& c : IdentityCases())
    if (c.mode.smoothing) cases.push_back(c);
  return cases;
}

INSTANTIATE_TEST_SUITE_P(HostsDepthsModes, DecodingAgainIdentity,
                         ::testing::ValuesIn(SmoothingCases()), CaseName);

// Frames asked for in any order are the clip's own.  Two streams a window
// apart (the frames rendered and the frames analysed ahead) are each
// decoded forward by a decoder of their own, about once a frame, with no
// seek after the first; a walk backwards decodes each group of frames
// once, from its seek point, and finds the rest of the group kept.
TEST(FramesOnDemand, GivesEachFrameAskedForAndFollowsTwoStreams) {
  const std::vector<RgbaImage> clip = autocolor_test::FlickerCutClip(60, 30, 8);
  const auto same = [&](const hostkit::SharedFramePtr& frame, int32_t f) {
    return frame && frame->full().ToRgba() == clip[size_t(f)];
  };
  {
    Counts counts;
    FakeDecoder decoder(clip, counts);
    FramesOnDemand frames(decoder, 2, 4, 60);
    for (int32_t f = 0; f + 20 < 60; ++f) {
      ASSERT_TRUE(same(frames.Get(f + 20), f + 20)) << f + 20;
      ASSERT_TRUE(same(frames.Get(f), f)) << f;
      ASSERT_TRUE(same(frames.Get(std::max(0, f - 1)), std::max(0, f - 1)));
    }
    for (const auto& [f, times] : counts.decoded) EXPECT_LE(times, 2) << "frame " << f;
    EXPECT_LE(counts.moves, 1);
    EXPECT_LE(frames.peakFrames(), 4u);
  }
  {
    Counts counts;
    FakeDecoder decoder(clip, counts);
    FramesOnDemand frames(decoder, 2, 20, 60);
    for (int32_t f = 39; f >= 20; --f) ASSERT_TRUE(same(frames.Get(f), f)) << f;
    int decodes = 0;
    for (const auto& [f, times] : counts.decoded) decodes += times;
    EXPECT_EQ(decodes, 20) << "frames 20-39 once each, each group from its seek point";
  }
  Counts counts;
  FakeDecoder decoder(clip, counts);
  FramesOnDemand frames(decoder, 3, 7, 60);
  std::mt19937 random(7);
  for (int i = 0; i < 300; ++i) {
    const int32_t f = int32_t(random() % 60);
    ASSERT_TRUE(same(frames.Get(f), f)) << f;
  }
  EXPECT_LE(frames.peakFrames(), 7u);
}

// The plan decodes frames again only where one session holding its window
// does not fit, stays within the budget doing so, and is over budget only
// where even that does not fit (or the clip cannot be read again).
TEST(RenderPlan, DecodesFramesAgainWhereTheWindowDoesNotFit) {
  RenderNeeds needs;
  needs.frameBytes = size_t(3840) * 2160 * 8;
  needs.decodedBytes = size_t(3840) * 2160 * 3;
  needs.preparedBytes = needs.decodedBytes * 2;
  needs.decoderBytes = 32 * needs.decodedBytes;
  needs.againDecoderBytes = 6 * needs.decodedBytes;
  needs.fixedBytes = uint64_t(1330) << 20;
  needs.sessionsWanted = 15;
  needs.frames = 300;
  needs.ahead = 150;
  needs.margin = 151;
  needs.behind = 1;
  for (uint64_t budget : {uint64_t(6) << 30, uint64_t(2) << 30}) {
    needs.budgetBytes = budget;
    const RenderPlan plan = PlanRender(needs);
    EXPECT_TRUE(plan.decodesAgain) << budget;
    EXPECT_FALSE(plan.overBudget) << budget;
    EXPECT_LE(plan.heldBytes, budget);
    EXPECT_EQ(plan.againDecoders, 2 * plan.sessions);
    EXPECT_LE(plan.keptFrames, size_t(needs.margin + needs.ahead + 1 + 2));
  }
  needs.budgetBytes = uint64_t(1) << 30;
  EXPECT_TRUE(PlanRender(needs).overBudget);
  needs.budgetBytes = uint64_t(6) << 30;
  needs.againDecoderBytes = 0;
  EXPECT_TRUE(PlanRender(needs).overBudget) << "a clip that cannot be read again";
  // A window that fits is held, as before.
  needs.againDecoderBytes = 6 * needs.decodedBytes;
  needs.ahead = 15;
  needs.margin = 16;
  EXPECT_FALSE(PlanRender(needs).decodesAgain);
}

}  // namespace
}  // namespace autocolor::engine
