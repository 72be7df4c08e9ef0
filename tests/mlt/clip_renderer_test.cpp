// The renderer MLT's threads share: whatever the order and however many
// threads ask at once, every frame gets the bytes one session rendering
// the clip in order gives it, as `autocolor apply` renders; and the
// neighbours' analyses are made once for all threads.
#include "clip_renderer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <random>
#include <thread>

#include "mlt_test_support.h"

namespace autocolor::mlt {
namespace {

using autocolor_test::BuiltModule;
using autocolor_test::FlickerFrame;
using autocolor_test::Option;

constexpr int32_t kFrames = 30;
const hostkit::TimeBase kClock = {25, 1};

cli::ParamTimeline Keyed(const cli::ParamOption& option, std::vector<hostkit::Keyframe> keys) {
  return {std::move(keys), true, option.kind};
}

cli::ParamTimeline Constant(const cli::ParamOption& option, double value) {
  return {{{0, value}}, false, option.kind};
}

// Smoothing over 0.4 s (five frames each side at 25 fps) but for frames
// 19 to 22, scene detection from frame 4, and White Clip moving.
cli::ParamTimelines KeyedParams() {
  cli::ParamTimelines params;
  const auto& smoothing = Option("smoothing");
  const auto& scene = Option("scene-detect");
  const auto& white = Option("white-clip");
  params[smoothing.index] =
      Keyed(smoothing, {{0, 0.4}, {18, 0.4}, {19, 0.0}, {22, 0.0}, {23, 0.4}});
  params[scene.index] = Keyed(scene, {{0, 0.0}, {4, 1.0}});
  params[white.index] = Keyed(white, {{0, 0.1}, {29, 2.5}});
  return params;
}

// The frames of one session over the clip in order, as the tool renders.
std::vector<hostkit::RgbaImage> InOrder(const cli::ParamTimelines& params) {
  hostkit::SessionOptions options;
  options.time = kClock;
  options.frameCount = kFrames;
  hostkit::EffectSession session(*BuiltModule()->module, options);
  session.SetFrameSource([](int32_t f, hostkit::RgbaImage* image) {
    if (f < 0 || f >= kFrames) return false;
    *image = FlickerFrame(f);
    return true;
  });
  EXPECT_EQ(session.Start(), kKxErrNone);
  cli::SetTimelines(session, params);
  std::vector<hostkit::RgbaImage> out(kFrames);
  for (int32_t f = 0; f < kFrames; ++f)
    EXPECT_EQ(session.Render(f, FlickerFrame(f), &out[f]), kKxErrNone);
  return out;
}

hostkit::SharedFramePtr Shared(int32_t f) {
  return std::make_shared<hostkit::SharedFrame>(
      hostkit::HostFrame::FromRgba(FlickerFrame(f), hostkit::PixelOrder::kArgb));
}

// A renderer over the clip whose frame source counts what it serves.
class Rig {
 public:
  explicit Rig(const cli::ParamTimelines& params)
      : served_(kFrames),
        renderer_(BuiltModule()->module, BuiltModule()->table, {kClock, kFrames}, params,
                  [this](int32_t f) -> hostkit::SharedFramePtr {
                    if (f < 0 || f >= kFrames) return nullptr;
                    ++served_[size_t(f)];
                    return Shared(f);
                  }) {}

  // Renders the frames of `order` on `threads` threads, each taking the
  // next frame of the order.
  std::vector<hostkit::RgbaImage> Render(const std::vector<int32_t>& order, int threads) {
    std::vector<hostkit::RgbaImage> out(kFrames);
    std::atomic<size_t> next{0};
    std::atomic<int> failed{0};
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t)
      workers.emplace_back([&] {
        for (size_t i; (i = next++) < order.size();) {
          hostkit::HostFrame output(0, 0, 8, hostkit::PixelOrder::kArgb);
          std::string error;
          if (!renderer_.Render(order[i], Shared(order[i]), &output, true, &error)) ++failed;
          out[size_t(order[i])] = output.ToRgba();
        }
      });
    for (std::thread& w : workers) w.join();
    EXPECT_EQ(failed, 0);
    return out;
  }

  int MostServed() const {
    int most = 0;
    for (const auto& n : served_) most = std::max(most, n.load());
    return most;
  }
  ClipRenderer& renderer() { return renderer_; }

 private:
  std::vector<std::atomic<int>> served_;  // check-outs of each frame
  ClipRenderer renderer_;
};

std::vector<int32_t> Forward() {
  std::vector<int32_t> order(kFrames);
  for (int32_t f = 0; f < kFrames; ++f) order[size_t(f)] = f;
  return order;
}

struct OrderCase {
  const char* name;
  std::vector<int32_t> order;
  int threads;
};

void PrintTo(const OrderCase& c, std::ostream* os) {
  *os << c.name;
}

class AnyOrderTest : public ::testing::TestWithParam<OrderCase> {};

TEST_P(AnyOrderTest, GivesTheBytesOfOneSessionInOrder) {
  const cli::ParamTimelines params = KeyedParams();
  const std::vector<hostkit::RgbaImage> expected = InOrder(params);
  Rig rig(params);
  const std::vector<hostkit::RgbaImage> got = rig.Render(GetParam().order, GetParam().threads);
  for (int32_t f = 0; f < kFrames; ++f) EXPECT_EQ(got[f], expected[f]) << "frame " << f;
}

std::vector<int32_t> Shuffled() {
  std::vector<int32_t> order = Forward();
  std::shuffle(order.begin(), order.end(), std::mt19937(26));
  return order;
}

std::vector<int32_t> Backward() {
  std::vector<int32_t> order = Forward();
  std::reverse(order.begin(), order.end());
  return order;
}

// A sub-range first (frames 10 to 20), then the rest, as a render of part
// of a clip and then of the whole.
std::vector<int32_t> RangeFirst() {
  std::vector<int32_t> order;
  for (int32_t f = 10; f <= 20; ++f) order.push_back(f);
  for (int32_t f = 0; f < kFrames; ++f)
    if (f < 10 || f > 20) order.push_back(f);
  return order;
}

INSTANTIATE_TEST_SUITE_P(Orders, AnyOrderTest,
                         ::testing::Values(OrderCase{"ForwardOnOneThread", Forward(), 1},
                                           OrderCase{"ForwardOnFourThreads", Forward(), 4},
                                           OrderCase{"BackwardOnOneThread", Backward(), 1},
                                           OrderCase{"ShuffledOnFourThreads", Shuffled(), 4},
                                           OrderCase{"SubRangeFirst", RangeFirst(), 2}),
                         [](const ::testing::TestParamInfo<OrderCase>& info) {
                           return info.param.name;
                         });

TEST(ClipRenderer, AnalysesEachNeighbourOnceForAllThreads) {
  // Constant values: no analysis goes stale, so every check-out of a frame
  // beyond the first is the module comparing its nearest cached frame with
  // the footage.  One session per thread would analyse each frame once per
  // thread.
  cli::ParamTimelines params;
  params[Option("smoothing").index] = Constant(Option("smoothing"), 0.4);
  Rig rig(params);
  rig.Render(Forward(), 4);
  EXPECT_LE(rig.MostServed(), 2);
}

TEST(ClipRenderer, WithoutSmoothingGivesEachFrameOnItsOwn) {
  const cli::ParamTimelines params = KeyedParams();
  cli::ParamTimelines perFrame = params;
  perFrame[Option("smoothing").index] = Constant(Option("smoothing"), 0.0);
  const std::vector<hostkit::RgbaImage> expected = InOrder(perFrame);
  Rig rig(params);
  for (int32_t f : {3, 20, 27}) {
    hostkit::HostFrame output(0, 0, 8, hostkit::PixelOrder::kArgb);
    std::string error;
    ASSERT_TRUE(rig.renderer().Render(f, Shared(f), &output, false, &error)) << error;
    EXPECT_EQ(output.ToRgba(), expected[size_t(f)]) << "frame " << f;
  }
  EXPECT_EQ(rig.MostServed(), 0) << "a frame on its own needs no neighbour";
}

TEST(ClipRenderer, ReachesHalfTheWindowAndOneMore) {
  cli::ParamTimelines params = KeyedParams();
  Rig rig(params);
  EXPECT_EQ(rig.renderer().Reach(0), 6);  // 0.4 s at 25 fps: 10 frames, 5 each side
  EXPECT_EQ(rig.renderer().Reach(20), 0);
  EXPECT_EQ(rig.renderer().MaximumReach(), 6);
  EXPECT_EQ(SmoothingHalf(1.0, {30000, 1001}), 15);  // 29.97 frames round to 30
  EXPECT_EQ(SmoothingHalf(0.01, {30, 1}), 0);
  EXPECT_EQ(SmoothingHalf(0.02, {30, 1}), 1);
}

}  // namespace
}  // namespace autocolor::mlt
