// Several effect sessions rendering one clip side by side give exactly the
// frames one session gives rendering it in order: with smoothing over cuts,
// flicker and keyed analysis parameters, each session on runs of frames
// from an empty cache; without smoothing, on any frame.  Also the first
// failure of a session or of the decoder stops the run and is the one
// reported.  Runs under ThreadSanitizer too (the tsan preset).
#include <gtest/gtest.h>

#include <map>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "engine/errors.h"
#include "engine/pipeline/in_order_queue.h"
#include "engine/render/parallel_render.h"
#include "engine_clip.h"
#include "hostkit/session.h"

namespace autocolor::engine {
namespace {

using namespace clip_test;

void Configure(hostkit::EffectSession& s, const Mode& mode) {
  SetTimelines(s, TimelinesOf(mode));
}

// What the tool asks for with smoothing 0.3 s at 25 fps and keyed analysis
// parameters, or without smoothing.
RenderNeeds NeedsOf(const Mode& mode) {
  RenderNeeds needs;
  needs.frames = kClipFrames;
  if (mode.smoothing) {
    needs.ahead = 4;
    needs.margin = 5;
    needs.behind = 5;
  }
  return needs;
}

// Publishes `clip` into `window` from its first decoded frame, as the
// decoder's pipeline does, converting each frame once.
class Feeder {
 public:
  Feeder(FrameWindow& window, const std::vector<RgbaImage>& clip) {
    thread_ = std::thread([&window, &clip] {
      for (size_t f = size_t(window.FirstDecoded()); f < clip.size(); ++f) {
        auto frame = std::make_shared<hostkit::SharedFrame>(
            hostkit::HostFrame::FromRgba(clip[f], hostkit::PixelOrder::kArgb));
        if (!window.Publish(std::move(frame))) return;
      }
      window.End();
    });
  }
  ~Feeder() { thread_.join(); }

 private:
  std::thread thread_;  // the "decoder"
};

// Renders `clip` with `plan` and gives the frames in clip order.
std::vector<RgbaImage> Parallel(const std::vector<RgbaImage>& clip, HostKind kind, const Mode& mode,
                                const RenderPlan& plan) {
  const std::atomic<bool> stop{false};
  FrameWindow window(plan, 0, kClipFrames - 1, kClipFrames, stop);
  SessionSetup setup;
  setup.module = &autocolor_test::TheModule();
  setup.options = {kind, kClock, kClipFrames};
  setup.configure = [&](hostkit::EffectSession& s) { Configure(s, mode); };
  setup.clipName = "clip";
  std::mutex mutex;
  std::map<int32_t, RgbaImage> rendered;
  Feeder feeder(window, clip);
  ParallelRenderer renderer(
      setup, plan, window,
      [&](int32_t f, hostkit::HostFrame& output, const hostkit::SharedFramePtr&) {
        RgbaImage image = output.ToRgba();
        std::lock_guard<std::mutex> lock(mutex);
        EXPECT_TRUE(rendered.emplace(f, std::move(image)).second) << "frame " << f << " twice";
      },
      stop);
  renderer.Join();
  EXPECT_LE(window.peakFrames(), plan.windowFrames);
  std::vector<RgbaImage> out;
  for (auto& [f, image] : rendered) out.push_back(std::move(image));
  return out;
}

class ParallelRenderIdentity : public ::testing::TestWithParam<IdentityCase> {};

TEST_P(ParallelRenderIdentity, EqualsOneSessionForAnyNumberOfSessions) {
  const IdentityCase& p = GetParam();
  const std::vector<RgbaImage> clip = CutFlickerClip(p.bits);
  const std::vector<RgbaImage> expected = OneSession(clip, p.kind, p.mode);
  // Units from the whole clip down to shorter than the smoothing window.
  const struct {
    int sessions;
    int32_t unitFrames;
  } shapes[] = {{1, kClipFrames}, {2, 5}, {3, 4}, {7, 2}};
  for (const auto& shape : shapes) {
    const RenderPlan plan =
        PlanWith(NeedsOf(p.mode), shape.sessions, p.mode.smoothing ? shape.unitFrames : 1);
    const std::vector<RgbaImage> out = Parallel(clip, p.kind, p.mode, plan);
    ASSERT_EQ(out.size(), expected.size()) << shape.sessions << " sessions";
    for (size_t f = 0; f < out.size(); ++f)
      EXPECT_TRUE(out[f] == expected[f]) << shape.sessions << " sessions, frame " << f;
  }
  EXPECT_FALSE(expected[3] == clip[3]) << "the clip should need a correction";
}

INSTANTIATE_TEST_SUITE_P(HostsDepthsModes, ParallelRenderIdentity,
                         ::testing::ValuesIn(IdentityCases()), CaseName);

// The first failure stops every session and is what Join reports: a module
// whose render fails, and a decoder that fails mid-clip.
TEST(ParallelRenderFailure, TheFirstFailureStopsTheRun) {
  const std::vector<RgbaImage> clip = CutFlickerClip(8);
  const RenderPlan plan = PlanWith(NeedsOf(kSmoothing), 3, 4);
  const std::atomic<bool> stop{false};
  std::string error;
  auto module = hostkit::Module::Load(FAILING_MODULE_PATH, &error);
  ASSERT_TRUE(module) << error;
  {
    FrameWindow window(plan, 0, kClipFrames - 1, kClipFrames, stop);
    SessionSetup setup;
    setup.module = module.get();
    setup.options = {HostKind::kCompositing, kClock, kClipFrames};
    Feeder feeder(window, clip);
    ParallelRenderer renderer(
        setup, plan, window,
        [](int32_t, hostkit::HostFrame, const hostkit::SharedFramePtr&) {
          ADD_FAILURE() << "nothing renders";
        },
        stop);
    try {
      renderer.Join();
      ADD_FAILURE() << "no failure reported";
    } catch (const RunError& e) {
      EXPECT_NE(std::string(e.what()).find("render of frame"), std::string::npos) << e.what();
      EXPECT_NE(std::string(e.what()).find("no frames today"), std::string::npos) << e.what();
    }
  }
  FrameWindow window(plan, 0, kClipFrames - 1, kClipFrames, stop);
  SessionSetup setup;
  setup.module = &autocolor_test::TheModule();
  setup.options = {HostKind::kCompositing, kClock, kClipFrames};
  setup.configure = [](hostkit::EffectSession& s) { Configure(s, kSmoothing); };
  std::thread decoder([&] {
    for (int32_t f = 0; f < 9; ++f)
      window.Publish(std::make_shared<hostkit::SharedFrame>(
          hostkit::HostFrame::FromRgba(clip[size_t(f)], hostkit::PixelOrder::kArgb)));
    window.Fail(std::make_exception_ptr(RunError("clip: corrupt frame 9")));
  });
  bool stopped = false;
  ParallelRenderer renderer(
      setup, plan, window,
      [](int32_t f, hostkit::HostFrame, const hostkit::SharedFramePtr&) {
        EXPECT_LT(f, 9) << "rendered without its neighbours";
      },
      stop, [&] { stopped = true; });
  EXPECT_THROW(
      try { renderer.Join(); } catch (const RunError& e) {
        EXPECT_STREQ(e.what(), "clip: corrupt frame 9");
        throw;
      },
      RunError);
  EXPECT_TRUE(stopped);
  decoder.join();
}

// The plan fits the budget with as many sessions as pay, says when it had
// to use fewer, and holds as many frames for a long clip as for a short one.
TEST(RenderPlan, FitsTheBudgetWhateverTheClipsLength) {
  RenderNeeds needs;
  needs.frameBytes = size_t(1920) * 1080 * 4;
  needs.sessionsWanted = 15;
  needs.budgetBytes = uint64_t(6) << 30;
  needs.frames = 3000;
  // Without smoothing every core renders, a frame at a time.
  RenderPlan plan = PlanRender(needs);
  EXPECT_EQ(plan.sessions, 15);
  EXPECT_EQ(plan.unitFrames, 1);
  EXPECT_FALSE(plan.freshSessions || plan.fewerForMemory || plan.overBudget);
  EXPECT_LE(plan.heldBytes, needs.budgetBytes);
  // Smoothing 10 s at 30 fps: a window of 301 frames.
  needs.ahead = 150;
  needs.margin = 151;
  needs.behind = 1;
  for (int32_t frames : {300, 3000, 30000}) {
    needs.frames = frames;
    plan = PlanRender(needs);
    EXPECT_TRUE(plan.freshSessions);
    EXPECT_LE(plan.heldBytes, needs.budgetBytes) << frames;
    EXPECT_GE(plan.windowFrames, size_t(needs.margin + needs.ahead + 1)) << frames;
    EXPECT_GE(plan.unitFrames, needs.ahead) << frames;
    // A short clip has room for few units; a long one is held back by the
    // budget alone.
    EXPECT_EQ(plan.fewerForMemory, frames > 300) << frames;
    EXPECT_FALSE(plan.overBudget) << frames;
  }
  const RenderPlan longer = plan;
  needs.frames = 3000;
  EXPECT_EQ(PlanRender(needs).heldBytes, longer.heldBytes);
  // A budget below one session's window: one session, and a note.
  needs.budgetBytes = uint64_t(1) << 30;
  plan = PlanRender(needs);
  EXPECT_EQ(plan.sessions, 1);
  EXPECT_TRUE(plan.overBudget);
  // Smoothing 1 s: many short units beat few long ones.
  needs.budgetBytes = uint64_t(6) << 30;
  needs.ahead = 15;
  needs.margin = 16;
  plan = PlanRender(needs);
  EXPECT_GT(plan.sessions, 8);
  EXPECT_GE(plan.unitFrames, needs.ahead);
  EXPECT_LE(plan.heldBytes, needs.budgetBytes);
}

// Frames of 1000 bytes in host samples, 300 decoded, 50 prepared for the
// writer (70 more while preparing), 9 held by the codecs; 15 cores.
RenderNeeds SmallFrames() {
  RenderNeeds needs;
  needs.frameBytes = 1000;
  needs.decodedBytes = 300;
  needs.preparedBytes = 50;
  needs.preparingBytes = 70;
  needs.fixedBytes = 9;
  needs.sessionsWanted = 15;
  return needs;
}

// Every frame held is counted in the samples it is held in, and no count
// passes the frames the clip has: a still holds its frame in the window,
// once more while it is converted (besides its file's samples) and once
// as the session's result, whatever the sessions wanted.
TEST(RenderPlan, AStillIsCountedByItsOwnFrames) {
  RenderNeeds needs = SmallFrames();
  needs.budgetBytes = 1 << 20;
  const RenderPlan still = PlanRender(needs);
  EXPECT_EQ(still.sessions, 1);
  EXPECT_EQ(still.windowFrames, 1u);
  EXPECT_EQ(still.conversionTokens, 1u);
  EXPECT_EQ(still.waitingFrames, 1u);
  EXPECT_EQ(still.heldBytes, 1000u + (300u + 1000u) + (1000u + 70u) + 50u + 9u);
  needs.budgetBytes = still.heldBytes - 1;
  EXPECT_TRUE(PlanRender(needs).overBudget);
  // Two frames with smoothing: no more than they and the frames smoothing
  // reads around them.
  needs.frames = 2;
  needs.ahead = 5;
  needs.margin = 6;
  needs.behind = 1;
  EXPECT_EQ(PlanWith(needs, 1, 2).windowFrames, 2u + 6u + 5u);
}

// Where one session's usual frames do not fit the budget, it converts a
// frame at a time rather than being refused; below that the run is refused
// and the plan holds the least a run needs, for the message.
TEST(RenderPlan, OneSessionConvertsAFrameAtATimeBeforeARefusal) {
  RenderNeeds needs = SmallFrames();
  needs.frames = 60;
  const RenderPlan usual = PlanWith(needs, 1, 1);
  const RenderPlan leanest = LeanestPlan(needs);
  EXPECT_EQ(usual.conversionTokens, 2u);
  EXPECT_EQ(leanest.conversionTokens, 1u);
  EXPECT_EQ(leanest.heldBytes, usual.heldBytes - 1000u - 300u);
  needs.budgetBytes = usual.heldBytes - 1;
  RenderPlan plan = PlanRender(needs);
  EXPECT_FALSE(plan.overBudget);
  EXPECT_TRUE(plan.fewerForMemory);
  EXPECT_EQ(plan.conversionTokens, 1u);
  EXPECT_EQ(plan.heldBytes, leanest.heldBytes);
  needs.budgetBytes = leanest.heldBytes - 1;
  plan = PlanRender(needs);
  EXPECT_TRUE(plan.overBudget);
  EXPECT_EQ(plan.heldBytes, leanest.heldBytes);
}

// Frames go in in any order and come out in frame order; the frame taken
// next always gets in; closing leaves what is left to take up to the first
// gap; a raised stop flag ends a wait nobody signals (Ctrl-C).
TEST(InOrderQueue, TakesInOrderAndEndsOnCloseOrStop) {
  std::atomic<bool> stop{false};
  InOrderQueue<int> queue(10, 1);
  std::thread late([&] {
    EXPECT_TRUE(queue.Put(11, 111));  // waits for room until 10 is taken
    EXPECT_TRUE(queue.Put(13, 113));  // after 11 is taken
  });
  EXPECT_TRUE(queue.Put(10, 110));  // the next one: always let in
  EXPECT_EQ(queue.Take(stop), 110);
  EXPECT_EQ(queue.Take(stop), 111);
  late.join();
  queue.Close();
  EXPECT_FALSE(queue.Take(stop)) << "12 never came";
  EXPECT_FALSE(queue.Put(12, 112));
  InOrderQueue<int> waiting(0, 4);
  std::thread raise([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    stop.store(true);
  });
  EXPECT_FALSE(waiting.Take(stop));
  raise.join();
}

}  // namespace
}  // namespace autocolor::engine
