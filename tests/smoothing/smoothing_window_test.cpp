// The frame arithmetic of the smoothing window and of the cache check's
// look-back.
#include <gtest/gtest.h>

#include <limits>

#include "smoothing/temporal_smoothing.h"

namespace {

using autocolor::SmoothingWindow;

const double kInf = std::numeric_limits<double>::infinity();

struct WindowCase {
  const char* name;
  uint32_t timeScale;
  int32_t timeStep;
  int32_t currentFrame, totalFrames;  // times are these times the step (step 0: times 1)
  double seconds;
  int32_t n;  // expected smoothing length
  SmoothingWindow expected;
};

InData InDataFor(uint32_t timeScale, int32_t timeStep, int32_t currentFrame, int32_t totalFrames) {
  InData in = {};
  in.timeScale = timeScale;
  in.timeStep = timeStep;
  const int32_t step = timeStep != 0 ? timeStep : 1;
  in.currentTime = currentFrame * step;
  in.totalTime = totalFrames * step;
  return in;
}

class Window : public ::testing::TestWithParam<WindowCase> {};

TEST_P(Window, FollowsTheFrameArithmetic) {
  const WindowCase& c = GetParam();
  const InData in = InDataFor(c.timeScale, c.timeStep, c.currentFrame, c.totalFrames);
  EXPECT_EQ(autocolor::SmoothingLength(in, c.seconds), c.n);
  const SmoothingWindow w = autocolor::ComputeSmoothingWindow(in, c.seconds);
  EXPECT_EQ(w.current, c.expected.current);
  EXPECT_EQ(w.total, c.expected.total);
  EXPECT_EQ(w.backStart, c.expected.backStart);
  EXPECT_EQ(w.forwardEnd, c.expected.forwardEnd);
  EXPECT_EQ(w.backCount, c.expected.backCount);
  EXPECT_EQ(w.forwardCount, c.expected.forwardCount);
}

// Expected windows: {current, total, backStart, forwardEnd, backCount, forwardCount}.
INSTANTIATE_TEST_SUITE_P(
    Cases, Window,
    ::testing::Values(
        WindowCase{"ThirtyFpsOneSecond", 30, 1, 50, 300, 1.0, 30, {50, 300, 35, 65, 15, 15}},
        // 0.3 + 0.5 truncates to 0: no frame on either side.
        WindowCase{"HundredthOfASecond", 30, 1, 50, 300, 0.01, 0, {50, 300, 50, 50, 0, 0}},
        WindowCase{"TwoHundredths", 30, 1, 50, 300, 0.02, 1, {50, 300, 49, 51, 1, 1}},
        WindowCase{"LengthTwo", 30, 1, 50, 300, 2.0 / 30, 2, {50, 300, 49, 51, 1, 1}},
        WindowCase{"LengthThree", 30, 1, 50, 300, 0.1, 3, {50, 300, 48, 52, 2, 2}},
        // 29.97 frames rounded.
        WindowCase{"NtscOneSecond", 30000, 1001, 50, 300, 1.0, 30, {50, 300, 35, 65, 15, 15}},
        WindowCase{"FirstFrame", 30, 1, 0, 300, 1.0, 30, {0, 300, 0, 15, 0, 15}},
        WindowCase{"NearTheStart", 30, 1, 5, 300, 1.0, 30, {5, 300, 0, 20, 5, 15}},
        WindowCase{"LastFrame", 30, 1, 299, 300, 1.0, 30, {299, 300, 284, 299, 15, 0}},
        WindowCase{"NearTheEnd", 30, 1, 290, 300, 1.0, 30, {290, 300, 275, 299, 15, 9}},
        WindowCase{"AtTheEnd", 30, 1, 300, 300, 1.0, 30, {300, 300, 285, 299, 15, -1}},
        // Beyond the end the backward side ends at the last frame, 299..290.
        WindowCase{"BeyondTheEnd", 30, 1, 305, 300, 1.0, 30, {305, 300, 290, 299, 10, -6}},
        // A time step of 0 counts as 1 here as well.
        WindowCase{"TimeStepZero", 30, 0, 50, 300, 1.0, 30, {50, 300, 35, 65, 15, 15}},
        // Durations whose frame count does not fit are clamped to 10 s first.
        WindowCase{"InfiniteSeconds", 30, 1, 500, 1000, kInf, 300, {500, 1000, 350, 650, 150, 150}},
        WindowCase{"AbsurdSeconds", 30, 1, 500, 1000, 1e300, 300, {500, 1000, 350, 650, 150, 150}},
        // Too long even at 10 s: the length saturates, the layer bounds it.
        WindowCase{"LengthSaturates",
                   4000000000u,
                   1,
                   100,
                   200,
                   10.0,
                   std::numeric_limits<int32_t>::max(),
                   {100, 200, 0, 199, 100, 99}}),
    [](const auto& info) { return std::string(info.param.name); });

struct LookBackCase {
  const char* name;
  uint32_t timeScale;
  int32_t timeStep;
  double seconds;
  uint32_t lookBack;
};

class LookBack : public ::testing::TestWithParam<LookBackCase> {};

TEST_P(LookBack, TruncatesThenHalves) {
  const LookBackCase& c = GetParam();
  EXPECT_EQ(autocolor::LookBackFrames(InDataFor(c.timeScale, c.timeStep, 0, 0), c.seconds),
            c.lookBack);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LookBack,
    ::testing::Values(LookBackCase{"ThirtyFpsOneSecond", 30, 1, 1.0, 15},
                      // 2.6 frames: a look-back of 1, where the window's half is 2.
                      LookBackCase{"TwoPointSixFrames", 10, 1, 0.26, 1},
                      LookBackCase{"BelowOneFrame", 30, 1, 0.02, 0},
                      LookBackCase{"TimeStepZero", 30, 0, 1.0, 15},
                      LookBackCase{"InfiniteSeconds", 30, 1, kInf, 150}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(LookBack, TwoPointSixFramesGiveAWindowHalfOfTwo) {
  const SmoothingWindow w = autocolor::ComputeSmoothingWindow(InDataFor(10, 1, 20, 40), 0.26);
  EXPECT_EQ(w.backCount, 2);
  EXPECT_EQ(w.forwardCount, 2);
}

}  // namespace
