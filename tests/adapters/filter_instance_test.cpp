// A filter instance as frei0r drives it: the real module's output against
// an effect session's, the window of earlier frames a module can reach
// (through a probe module that renders the farthest one), the runs that
// seeks and growing smoothing start, and pass-through when the module fails.
#include "filter_instance.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <thread>

#include "adapter_test_support.h"
#include "module_fixture.h"

namespace autocolor::frei0r {
namespace {

using autocolor_test::CastFrame;
using autocolor_test::FlatFrame;
using hostkit::RgbaImage;

constexpr int32_t kWidth = 64;
constexpr int32_t kHeight = 32;

// One update of `filter` with `input` at `time`; returns the output.
RgbaImage UpdateWith(FilterInstance& filter, double time, const RgbaImage& input) {
  const std::vector<uint32_t> in = autocolor_test::Frei0rPixels(input);
  std::vector<uint32_t> out(in.size(), 0xDEADBEEFu);
  filter.Update(time, in.data(), out.data());
  RgbaImage output = input;
  std::memcpy(output.bytes.data(), out.data(), output.bytes.size());
  return output;
}

std::shared_ptr<const FilterModule> RealModule() {
  static std::shared_ptr<const FilterModule> module =
      autocolor_test::LoadFilter(AUTOCOLOR_MODULE_PATH);
  return module;
}

// frei0r values of the six parameters, in order.
using Frei0rValues = std::array<double, autocolor_test::kParamCount>;

void SetAll(FilterInstance& filter, const Frei0rValues& values) {
  for (size_t i = 0; i < values.size(); ++i) filter.SetParam(int(i), values[i]);
}

// Frames rendered by the filter are the frames an effect session renders
// with the scaled values, through a change of the clips and the snap midway;
// tearing down leaves nothing with the host (nothing reported).
TEST(FilterInstance, RendersAsAnEffectSession) {
  const Frei0rValues first = {0, 0, 0.05, 0.02, 1, 0.25};
  const Frei0rValues second = {0, 0, 0.011, 0.029, 0, 0.25};
  const autocolor_test::EffectValues firstEffect = {0, 0, 0.5, 0.2, 1, 25};
  const autocolor_test::EffectValues secondEffect = {0, 0, 0.11, 0.29, 0, 25};
  std::vector<RgbaImage> frames;
  std::vector<autocolor_test::EffectValues> values;
  for (int32_t f = 0; f < 4; ++f) {
    frames.push_back(CastFrame(kWidth, kHeight, f));
    values.push_back(f < 2 ? firstEffect : secondEffect);
  }
  const std::vector<RgbaImage> expected =
      autocolor_test::SessionOutputs(autocolor_test::TheModule(), frames, values);

  ::testing::internal::CaptureStderr();
  {
    FilterInstance filter(RealModule(), kWidth, kHeight);
    ASSERT_TRUE(filter.rendering());
    for (int32_t f = 0; f < 4; ++f) {
      SetAll(filter, f < 2 ? first : second);
      const RgbaImage output = UpdateWith(filter, f * 0.04, frames[size_t(f)]);
      EXPECT_EQ(output, expected[size_t(f)]) << "frame " << f;
      EXPECT_NE(output, frames[size_t(f)]) << "frame " << f << " passed through";
    }
  }
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

TEST(FilterInstance, KeepsTheValuesSet) {
  FilterInstance filter(RealModule(), kWidth, kHeight);
  EXPECT_EQ(filter.GetParam(2), 0.01);  // the default
  filter.SetParam(2, 0.3);
  filter.SetParam(2, std::numeric_limits<double>::quiet_NaN());  // ignored
  filter.SetParam(5, 7.0);                                       // clamped
  filter.SetParam(6, 0.5);                                       // no such parameter
  EXPECT_EQ(filter.GetParam(2), 0.3);
  EXPECT_EQ(filter.GetParam(5), 1.0);
  EXPECT_EQ(filter.GetParam(6), 0.0);
}

struct WindowCase {
  std::string name;
  double frameTime;    // time from one update to the next; NaN: no time stamps
  double smoothing;    // frei0r value of "Temporal Smoothing (seconds)"
  int32_t framesBack;  // how far back the window reaches
};

void PrintTo(const WindowCase& c, std::ostream* os) {
  *os << c.name;
}

class FilterWindow : public ::testing::TestWithParam<WindowCase> {};

// The probe renders the farthest frame of the window: frame k shows the
// input of frame k - framesBack (frame 0 while the run is younger).
TEST_P(FilterWindow, ServesEveryEarlierFrameTheWindowReaches) {
  const WindowCase& c = GetParam();
  FilterInstance filter(autocolor_test::LoadFilter(WINDOW_PROBE_PATH), kWidth, kHeight);
  ASSERT_TRUE(filter.rendering());
  filter.SetParam(0, c.smoothing);
  for (int32_t f = 0; f < 40; ++f) {
    const double time = std::isnan(c.frameTime) ? c.frameTime : f * c.frameTime;
    const RgbaImage output = UpdateWith(filter, time, FlatFrame(kWidth, kHeight, uint8_t(f)));
    ASSERT_EQ(output, FlatFrame(kWidth, kHeight, uint8_t(std::max(0, f - c.framesBack))))
        << "frame " << f;
  }
  EXPECT_EQ(filter.currentFrame(), 39);
  EXPECT_EQ(filter.ring().size(), size_t(c.framesBack) + 1);
}

// One second of smoothing is 25 frames at 25 frames a second, 13 of them
// behind; 30 at 29.97 (15 behind); 60 at 60 (30 behind).
INSTANTIATE_TEST_SUITE_P(
    Rates, FilterWindow,
    ::testing::Values(
        WindowCase{"Seconds25", 0.04, 0.1, 13}, WindowCase{"Milliseconds25", 40.0, 0.1, 13},
        WindowCase{"Seconds60", 1.0 / 60.0, 0.1, 30}, WindowCase{"Ntsc", 1001.0 / 30000.0, 0.1, 15},
        WindowCase{"HalfSecond", 0.04, 0.05, 7}, WindowCase{"NoSmoothing", 0.04, 0.0, 0},
        WindowCase{"NoTimeStamps", std::numeric_limits<double>::quiet_NaN(), 0.1, 13}));

class FilterRuns : public ::testing::Test {
 protected:
  FilterRuns() : filter_(autocolor_test::LoadFilter(WINDOW_PROBE_PATH), kWidth, kHeight) {}
  // Renders a flat frame of `value` at `time`; returns the value the probe
  // rendered.
  int Render(double time, int value) {
    const RgbaImage output = UpdateWith(filter_, time, FlatFrame(kWidth, kHeight, uint8_t(value)));
    return output.bytes[0];
  }
  FilterInstance filter_;
};

// 0.004 is 0.04 s: one frame back at 25 frames a second.
TEST_F(FilterRuns, ARepeatedTimeReplacesTheCurrentFrame) {
  filter_.SetParam(0, 0.004);
  EXPECT_EQ(Render(0.00, 10), 10);
  EXPECT_EQ(Render(0.04, 11), 10);
  EXPECT_EQ(Render(0.08, 12), 11);
  EXPECT_EQ(Render(0.08, 42), 11);  // the same frame, new content
  EXPECT_EQ(filter_.currentFrame(), 2);
  EXPECT_EQ(Render(0.12, 13), 42);
}

TEST_F(FilterRuns, ASeekStartsANewRun) {
  filter_.SetParam(0, 0.1);
  for (int f = 0; f < 20; ++f) Render(f * 0.04, f);
  EXPECT_EQ(Render(10.0, 100), 100);  // nothing before it in this run
  EXPECT_EQ(filter_.currentFrame(), 0);
  EXPECT_EQ(Render(10.04, 101), 100);
  EXPECT_EQ(Render(0.0, 200), 200);  // and back
  EXPECT_EQ(filter_.currentFrame(), 0);
}

// A window that grows beyond the frames kept starts a new run; one that
// shrinks keeps it.
TEST_F(FilterRuns, SmoothingThatGrowsStartsANewRun) {
  filter_.SetParam(0, 0.05);  // 7 frames back
  for (int f = 0; f < 20; ++f) ASSERT_EQ(Render(f * 0.04, f), std::max(0, f - 7));
  filter_.SetParam(0, 0.1);  // 13 back: frames 7 to 12 are gone
  EXPECT_EQ(Render(20 * 0.04, 20), 20);
  EXPECT_EQ(filter_.currentFrame(), 0);
  for (int f = 21; f < 40; ++f) ASSERT_EQ(Render(f * 0.04, f), std::max(20, f - 13));
  filter_.SetParam(0, 0.05);
  EXPECT_EQ(Render(40 * 0.04, 40), 33);
  EXPECT_EQ(filter_.currentFrame(), 20);
}

// What a host that always sits at the newest frame renders: frame k with a
// clip that ends at k and every earlier frame at hand, at 25 frames a second
// on the filter's clock.
std::vector<RgbaImage> NewestFrameOutputs(const std::vector<RgbaImage>& frames,
                                          const autocolor_test::EffectValues& values) {
  hostkit::SessionOptions options;
  options.time = {TimeScaleFor(0.04), kTimeStep};
  hostkit::EffectSession session(autocolor_test::TheModule(), options);
  int32_t current = 0;
  session.SetFrameSource([&](int32_t frame, RgbaImage* image) {
    if (frame < 0 || frame > current) return false;
    *image = frames[size_t(frame)];
    return true;
  });
  EXPECT_EQ(session.Start(), kKxErrNone);
  for (size_t i = 0; i < values.size(); ++i) session.SetParam(int32_t(i) + 1, values[i]);
  std::vector<RgbaImage> outputs(frames.size());
  for (current = 0; current < int32_t(frames.size()); ++current) {
    session.host().in().totalTime = (current + 1) * kTimeStep;
    EXPECT_EQ(session.Render(current, frames[size_t(current)], &outputs[size_t(current)]),
              kKxErrNone);
  }
  EXPECT_EQ(session.Finish(), kKxErrNone);
  EXPECT_TRUE(session.host().ledger().Clean()) << session.host().ledger().Report();
  return outputs;
}

std::vector<RgbaImage> CastClip(int32_t frames) {
  std::vector<RgbaImage> clip;
  for (int32_t f = 0; f < frames; ++f) clip.push_back(CastFrame(kWidth, kHeight, f));
  return clip;
}

// One second of smoothing with scene detection: the filter's ring serves
// every frame the module's window reaches, and the result is that of a host
// with the whole past at hand.  Smoothing changes nearly every frame after
// the first (a frame whose blended levels round to its own stays as it is).
TEST(FilterSmoothing, MatchesAHostAtTheNewestFrame) {
  const std::vector<RgbaImage> clip = CastClip(30);
  const std::vector<RgbaImage> expected = NewestFrameOutputs(clip, {1, 1, 0.1, 0.1, 0, 0});
  const std::vector<RgbaImage> unsmoothed = autocolor_test::SessionOutputs(
      autocolor_test::TheModule(), clip,
      std::vector<autocolor_test::EffectValues>(clip.size(), autocolor_test::kDefaultEffectValues));
  ::testing::internal::CaptureStderr();
  int smoothed = 0;
  {
    FilterInstance filter(RealModule(), kWidth, kHeight);
    filter.SetParam(0, 0.1);
    filter.SetParam(1, 1.0);
    for (size_t f = 0; f < clip.size(); ++f) {
      const RgbaImage output = UpdateWith(filter, double(f) * 0.04, clip[f]);
      EXPECT_EQ(output, expected[f]) << "frame " << f;
      smoothed += output != unsmoothed[f];
    }
    EXPECT_EQ(filter.ring().size(), 14u);
  }
  EXPECT_GE(smoothed, 25);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

// A clip changed midway reaches the module as a user change: the frames it
// analysed before are analysed again with the new value, so from then on
// the output is that of an instance that had the new value all along.
TEST(FilterSmoothing, AChangedClipTurnsEarlierAnalysesStale) {
  const std::vector<RgbaImage> clip = CastClip(20);
  FilterInstance changed(RealModule(), kWidth, kHeight);
  FilterInstance constant(RealModule(), kWidth, kHeight);
  for (FilterInstance* filter : {&changed, &constant}) filter->SetParam(0, 0.1);
  changed.SetParam(2, 0.05);
  constant.SetParam(2, 0.011);
  for (size_t f = 0; f < clip.size(); ++f) {
    if (f == 10) changed.SetParam(2, 0.011);
    const RgbaImage a = UpdateWith(changed, double(f) * 0.04, clip[f]);
    const RgbaImage b = UpdateWith(constant, double(f) * 0.04, clip[f]);
    if (f == 9) {
      EXPECT_NE(a, b) << "the two clips give the same result";
    } else if (f >= 10) {
      EXPECT_EQ(a, b) << "frame " << f;
    }
  }
}

// Under a host with an instance per render thread (MLT), smoothing asked
// for corrects every frame on its own, as the same instance would in any
// thread, and the filter says once why; every frame then equals the
// unsmoothed session's.
TEST(FilterUnderMlt, SmoothingCorrectsEachFrameOnItsOwnAndSaysSo) {
  const std::vector<RgbaImage> clip = CastClip(6);
  const std::vector<RgbaImage> unsmoothed = autocolor_test::SessionOutputs(
      autocolor_test::TheModule(), clip,
      std::vector<autocolor_test::EffectValues>(clip.size(), autocolor_test::kDefaultEffectValues));
  ::testing::internal::CaptureStderr();
  FilterInstance filter(RealModule(), kWidth, kHeight, {true, false});
  filter.SetParam(0, 0.1);
  for (size_t f = 0; f < clip.size(); ++f)
    EXPECT_EQ(UpdateWith(filter, double(f) * 0.04, clip[f]), unsmoothed[f]) << "frame " << f;
  const std::string said = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(said.find("every frame is corrected on its own"), std::string::npos) << said;
}

// A host that slices frames updates the instance with strips from threads
// of its own; the instance's own thread updates whole frames.  A strip
// passes unchanged, a whole frame is corrected.
TEST(FilterUnderMlt, AStripFromAnotherThreadPassesUnchanged) {
  const RgbaImage frame = CastFrame(kWidth, kHeight, 0);
  const std::vector<RgbaImage> corrected = autocolor_test::SessionOutputs(
      autocolor_test::TheModule(), {frame}, {autocolor_test::kDefaultEffectValues});
  ::testing::internal::CaptureStderr();
  FilterInstance filter(RealModule(), kWidth, kHeight, {true, true});
  RgbaImage strip;
  std::thread slicer([&] { strip = UpdateWith(filter, 0.0, frame); });
  slicer.join();
  EXPECT_EQ(strip, frame);
  EXPECT_EQ(UpdateWith(filter, 0.0, frame), corrected[0]);
  const std::string said = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(said.find("strips pass unchanged"), std::string::npos) << said;
}

TEST(FrameInRun, CountsOnUntilTheRunMustStartAgain) {
  FrameRing ring;
  ring.SetCapacity(4);
  for (int32_t f = 5; f <= 8; ++f) ring.Push(f, 1, 1);
  EXPECT_EQ(FrameInRun(ClockStep::kNext, 8, 3, ring), 9);
  EXPECT_EQ(FrameInRun(ClockStep::kNext, 8, 4, ring), 9);  // reaches 5 to 8, all held
  EXPECT_EQ(FrameInRun(ClockStep::kNext, 8, 5, ring), 0);  // reaches 4, not held
  EXPECT_EQ(FrameInRun(ClockStep::kSame, 8, 3, ring), 8);
  EXPECT_EQ(FrameInRun(ClockStep::kJump, 8, 0, ring), 0);
  EXPECT_EQ(FrameInRun(ClockStep::kFirst, -1, 0, ring), 0);
  // The host's 32-bit clock ends the run before frame x step overflows.
  ring.Clear();
  ring.Push(kLastRunFrame - 1, 1, 1);
  EXPECT_EQ(FrameInRun(ClockStep::kNext, kLastRunFrame - 1, 1, ring), kLastRunFrame);
  ring.Push(kLastRunFrame, 1, 1);
  EXPECT_EQ(FrameInRun(ClockStep::kNext, kLastRunFrame, 1, ring), 0);
}

// The module slot refuses a module whose setup fails (its parameters cannot
// be read); an instance given one all the same passes frames through.
TEST(FilterFailures, AFailedSetupPassesFramesThroughAndReportsOnce) {
  std::string error;
  EXPECT_FALSE(LoadFilterModule(SETUP_FAILING_PROBE_PATH, &error));
  EXPECT_NE(error.find("global setup failed with result 512: no setup today"), std::string::npos)
      << error;
  auto module = std::make_shared<FilterModule>();
  module->module = hostkit::Module::Load(SETUP_FAILING_PROBE_PATH, &error);
  ASSERT_TRUE(module->module) << error;
  ::testing::internal::CaptureStderr();
  {
    FilterInstance filter(module, kWidth, kHeight);
    EXPECT_FALSE(filter.rendering());
    for (int32_t f = 0; f < 3; ++f) {
      const RgbaImage input = CastFrame(kWidth, kHeight, f);
      EXPECT_EQ(UpdateWith(filter, f * 0.04, input), input);
    }
  }
  autocolor_test::ExpectOneReport(::testing::internal::GetCapturedStderr(),
                                  {"setup failed with result 512: no setup today"});
}

TEST(FilterFailures, AFailedRenderPassesThatFrameThroughAndReportsOnce) {
  ::testing::internal::CaptureStderr();
  {
    FilterInstance filter(autocolor_test::LoadFilter(ODD_FAILING_PROBE_PATH), kWidth, kHeight);
    ASSERT_TRUE(filter.rendering());
    for (int32_t f = 0; f < 5; ++f) {
      const RgbaImage input = FlatFrame(kWidth, kHeight, uint8_t(f));
      const uint8_t expected = f % 2 ? uint8_t(f) : uint8_t(255 - f);  // the probe inverts
      EXPECT_EQ(UpdateWith(filter, f * 0.04, input), FlatFrame(kWidth, kHeight, expected)) << f;
    }
  }
  autocolor_test::ExpectOneReport(::testing::internal::GetCapturedStderr(),
                                  {"render failed with result 512: odd frames fail"});
}

// Without a module (its loading failed and was reported), or at a size the
// host cannot render, frames pass through; missing buffers are ignored.
TEST(FilterFailures, NoModuleOrNoSizePassesThrough) {
  ::testing::internal::CaptureStderr();
  FilterInstance unloaded(nullptr, kWidth, kHeight);
  EXPECT_FALSE(unloaded.rendering());
  const RgbaImage input = CastFrame(kWidth, kHeight, 0);
  EXPECT_EQ(UpdateWith(unloaded, 0.0, input), input);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");

  ::testing::internal::CaptureStderr();
  FilterInstance empty(RealModule(), 0, kHeight);
  EXPECT_FALSE(empty.rendering());
  empty.Update(0.0, nullptr, nullptr);
  autocolor_test::ExpectOneReport(::testing::internal::GetCapturedStderr(),
                                  {"frames of 0x32 cannot be rendered"});

  ::testing::internal::CaptureStderr();
  FilterInstance wide(RealModule(), 1u << 17, 1);
  EXPECT_FALSE(wide.rendering());
  std::vector<uint32_t> row(size_t(1) << 17, 0x11223344u), copy(row.size());
  wide.Update(0.0, row.data(), copy.data());
  EXPECT_EQ(copy, row);
  autocolor_test::ExpectOneReport(::testing::internal::GetCapturedStderr(),
                                  {"frames of 131072x1 cannot be rendered"});

  FilterInstance filter(RealModule(), kWidth, kHeight);
  std::vector<uint32_t> out(size_t(kWidth) * kHeight);
  filter.Update(0.0, nullptr, out.data());
  EXPECT_EQ(filter.currentFrame(), -1);
}

TEST(SmoothingFramesBack, CountsAsTheModulesWindow) {
  EXPECT_EQ(SmoothingFramesBack(1.0, TimeScaleFor(0.04)), 13);
  EXPECT_EQ(SmoothingFramesBack(0.5, TimeScaleFor(0.04)), 7);  // 12.5 frames round to 13
  EXPECT_EQ(SmoothingFramesBack(0.02, TimeScaleFor(0.04)), 1);
  EXPECT_EQ(SmoothingFramesBack(0.01, TimeScaleFor(0.04)), 0);  // half a frame
  EXPECT_EQ(SmoothingFramesBack(10.0, TimeScaleFor(0.04)), 125);
  EXPECT_EQ(SmoothingFramesBack(10.0, TimeScaleFor(1e-6)), 5000);  // 1000 frames a second
  EXPECT_EQ(SmoothingFramesBack(std::numeric_limits<double>::quiet_NaN(), 25025), 0);
  EXPECT_EQ(SmoothingFramesBack(-1.0, 25025), 0);
}

TEST(TimeScaleFor, IsExactForCommonRatesAndBounded) {
  EXPECT_EQ(TimeScaleFor(1.0 / 25.0), 25025u);
  EXPECT_EQ(TimeScaleFor(1001.0 / 30000.0), 30000u);
  EXPECT_EQ(TimeScaleFor(1001.0 / 24000.0), 24000u);
  EXPECT_EQ(TimeScaleFor(1.0 / 60.0), 60060u);
  EXPECT_EQ(TimeScaleFor(5.0), 1001u);      // below 1 frame a second
  EXPECT_EQ(TimeScaleFor(1e-6), 1001000u);  // above 1000
  EXPECT_EQ(TimeScaleFor(0.0), 1001000u);
  EXPECT_EQ(TimeScaleFor(std::nan("")), 1001u);
}

}  // namespace
}  // namespace autocolor::frei0r
