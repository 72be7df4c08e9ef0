// The frame clock: how updates are classed from the times hosts really pass
// (seconds, ffmpeg's milliseconds, missing time stamps) and the frame
// duration it learns.
#include "frame_clock.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace autocolor::frei0r {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// What ffmpeg passes for a frame without a time stamp (INT64_MIN as a double).
constexpr double kNoTimeStamp = -9223372036854775808.0;

using S = ClockStep;

struct ClockCase {
  std::string name;           // what the host does
  std::vector<double> times;  // the times of successive updates
  std::vector<S> steps;       // how each update is classed
  double frameSeconds;        // the frame duration learnt at the end
};

void PrintTo(const ClockCase& c, std::ostream* os) {
  *os << c.name;
}

class FrameClockCases : public ::testing::TestWithParam<ClockCase> {};

TEST_P(FrameClockCases, ClassesEachUpdateAndLearnsTheRate) {
  const ClockCase& c = GetParam();
  ASSERT_EQ(c.times.size(), c.steps.size());
  FrameClock clock;
  for (size_t i = 0; i < c.times.size(); ++i)
    EXPECT_EQ(clock.Advance(c.times[i]), c.steps[i]) << "update " << i << " at " << c.times[i];
  EXPECT_NEAR(clock.frameSeconds(), c.frameSeconds, 1e-9);
}

const double k30 = 1001.0 / 30000.0;  // one frame at 29.97 frames a second

INSTANTIATE_TEST_SUITE_P(
    Hosts, FrameClockCases,
    ::testing::Values(
        ClockCase{
            "SecondsAt25", {0, 0.04, 0.08, 0.12}, {S::kFirst, S::kNext, S::kNext, S::kNext}, 0.04},
        ClockCase{
            "MillisecondsAt25", {0, 40, 80, 120}, {S::kFirst, S::kNext, S::kNext, S::kNext}, 0.04},
        // 29.97 in whole milliseconds, as a 1/1000 time base rounds it: the
        // average of the steps approaches the true rate.
        ClockCase{"RoundedMilliseconds",
                  {0, 33, 67, 100, 133, 167},
                  {S::kFirst, S::kNext, S::kNext, S::kNext, S::kNext, S::kNext},
                  0.0334},
        ClockCase{
            "NtscSeconds", {10 * k30, 11 * k30, 12 * k30}, {S::kFirst, S::kNext, S::kNext}, k30},
        // A paused editor redraws a frame; a consumer repeats the last one.
        ClockCase{"RepeatedFrames",
                  {0, 0, 0.04, 0.04, 0.08},
                  {S::kFirst, S::kSame, S::kNext, S::kSame, S::kNext},
                  0.04},
        // A step within half a frame either way is the same frame; one and a
        // half frames on, or any step back, is a seek.
        ClockCase{"Seeks",
                  {0, 0.04, 0.059, 0.12, 0.0, 2.0, 2.04},
                  {S::kFirst, S::kNext, S::kSame, S::kJump, S::kJump, S::kJump, S::kNext},
                  0.04},
        // Before the rate is known a step back is a seek too.
        ClockCase{"EarlySeekBack", {5.0, 1.0, 1.04}, {S::kFirst, S::kJump, S::kNext}, 0.04},
        // Frames without time stamps count on at 25 frames a second.
        ClockCase{"NoTimeStamps",
                  {kNoTimeStamp, kNoTimeStamp, kNoTimeStamp},
                  {S::kFirst, S::kNext, S::kNext},
                  0.04},
        ClockCase{"NotFinite",
                  {kNaN, INFINITY, -INFINITY, kNaN},
                  {S::kFirst, S::kNext, S::kNext, S::kNext},
                  0.04},
        // A missing stamp between good ones breaks no rate: the steps on
        // either side of it are not compared with it.
        ClockCase{"MissingStampMidway",
                  {0, 0.02, kNaN, 0.06, 0.08},
                  {S::kFirst, S::kNext, S::kNext, S::kNext, S::kNext},
                  0.02},
        // Steps that give no plausible rate (above 1000 ms, below 1 ms)
        // count on and teach nothing.
        ClockCase{"ImplausibleSteps",
                  {0, 5000, 5000.0001, 5000.0401},
                  {S::kFirst, S::kNext, S::kNext, S::kNext},
                  0.04}));

// The rate learnt at 60 frames a second keeps the classing right over a
// long run, and a later seek does not forget it.
TEST(FrameClock, KeepsItsRateAcrossASeek) {
  FrameClock clock;
  for (int i = 0; i < 600; ++i)
    ASSERT_EQ(clock.Advance(i / 60.0), i == 0 ? S::kFirst : S::kNext) << i;
  EXPECT_EQ(clock.Advance(3.0), S::kJump);
  EXPECT_EQ(clock.Advance(3.0 + 1 / 60.0), S::kNext);
  EXPECT_NEAR(clock.frameSeconds(), 1 / 60.0, 1e-12);
}

}  // namespace
}  // namespace autocolor::frei0r
