// The six parameters as the host sees them, and the module's reactions to
// parameter changes and UI updates.
#include "params/params.h"

#include <cmath>
#include <limits>

#include "cache/sequence_cache.h"
#include "module_fixture.h"

namespace {

using autocolor::SequenceCache;
using autocolor_test::TheModule;
using hostkit::Callback;
using hostkit::Host;

struct Expected {
  int32_t id;
  const char* name;
  int32_t type;
  uint32_t flags;
  double value;
  float validMax, defaultValue;
  int16_t precision, displayFlags;
};

// Each id is also the parameter's index in the host's list, where index 0 is the input layer. In
// the checkbox rows the columns after flags are fillers that the test does not read.
const Expected kExpected[] = {
    {1, "Temporal Smoothing (seconds)", 10, 96, 0.0, 10, 0.0f, 2, 0},
    {2, "Scene Detect", 4, 64, 0, 0, 0, 0, 0},
    {3, "Black Clip", 10, 96, 0.1, 10, 0.1f, 2, 1},
    {4, "White Clip", 10, 96, 0.1, 10, 0.1f, 2, 1},
    {5, "Snap Neutral Midtones", 4, 64, 0, 0, 0, 0, 0},
    {6, "Blend With Original", 10, 32, 0.0, 100, 0.0f, 1, 1},
};

TEST(ParamsSetup, DeclaresTheSixParametersExactly) {
  Host host(TheModule());
  ASSERT_EQ(host.GlobalSetup(), kKxErrNone);
  ASSERT_EQ(host.Call(kKxCmdParamsSetup), kKxErrNone);
  EXPECT_EQ(host.out().numParams, 7);
  // The count is the six parameters plus the input; stopping here on a mismatch keeps the lookups
  // by id below within the list.
  ASSERT_EQ(host.paramCount(), 7);
  for (const Expected& e : kExpected) {
    SCOPED_TRACE(e.name);
    const ParamDef& d = host.paramDefs()[size_t(e.id)];
    EXPECT_EQ(d.id, e.id);
    EXPECT_STREQ(d.name, e.name);
    EXPECT_EQ(d.type, e.type);
    EXPECT_EQ(d.flags, e.flags);
    EXPECT_EQ(d.uiFlags, 0u);
    EXPECT_EQ(d.uiWidth, 0);
    EXPECT_EQ(d.uiHeight, 0);
    // The definition keeps its slider and checkbox data under one member u, so the type decides
    // which of them may be read.
    if (e.type == kKxParamFloatSlider) {
      EXPECT_EQ(d.u.slider.value, e.value);  // the double 0.1, not 0.1f widened
      EXPECT_EQ(d.u.slider.validMin, 0.0f);
      EXPECT_EQ(d.u.slider.validMax, e.validMax);
      EXPECT_EQ(d.u.slider.sliderMin, 0.0f);
      EXPECT_EQ(d.u.slider.sliderMax, e.validMax);
      EXPECT_EQ(d.u.slider.defaultValue, e.defaultValue);
      EXPECT_EQ(d.u.slider.precision, e.precision);
      EXPECT_EQ(d.u.slider.displayFlags, e.displayFlags);
    } else {
      EXPECT_EQ(d.u.checkbox.value, 0);
      EXPECT_EQ(d.u.checkbox.defaultValue, 0);
      ASSERT_NE(d.u.checkbox.text, nullptr);
      EXPECT_STREQ(d.u.checkbox.text, "");
    }
  }
  host.GlobalSetdown();
  EXPECT_TRUE(host.ledger().Clean()) << host.ledger().Report();
}

// The host's error code has to come back unchanged. The parameter added before the refusal stays
// with the host, but the module must not report the full count for a setup that did not finish.
TEST(ParamsSetup, ARefusedSecondDefinitionStopsThere) {
  Host host(TheModule());
  ASSERT_EQ(host.GlobalSetup(), kKxErrNone);
  host.faults().FailNth(Callback::kAddParam, 2, 1234);
  EXPECT_EQ(host.Call(kKxCmdParamsSetup), 1234);
  EXPECT_EQ(host.paramCount(), 2);  // the input and "Temporal Smoothing (seconds)"
  EXPECT_STREQ(host.paramDefs()[1].name, "Temporal Smoothing (seconds)");
  EXPECT_EQ(host.out().numParams, 1);  // as the host left it: input only
  EXPECT_EQ(host.out().flags, uint32_t(kKxOutFlagShowMessage));
  host.GlobalSetdown();
}

TEST(ParamsSetup, LongLocalisedNamesAreCutTo31Characters) {
  Host host(TheModule());
  // The translation has to be in place before the parameters are set up, as that is when the names
  // are copied into the definitions. The cut is by length alone: 19 letters, " in" and " Prozent"
  // make 30, so the 31st character is the space before "des".
  host.SetTranslation("$$$/Vantorium/QxFilters/QxAutoColor/kStrBlackClip",
                      "Schwarzbeschneidung in Prozent des Kanals");
  ASSERT_EQ(host.GlobalSetup(), kKxErrNone);
  ASSERT_EQ(host.Call(kKxCmdParamsSetup), kKxErrNone);
  EXPECT_STREQ(host.paramDefs()[3].name, "Schwarzbeschneidung in Prozent ");
  EXPECT_EQ(std::string(host.paramDefs()[3].name).size(), 31u);
  host.GlobalSetdown();
}

// --- User changed a parameter -------------------------------------------

class UserChanged : public autocolor_test::SetUpHost {
 protected:
  // sequenceData is a handle, a pointer to the pointer, hence the dereference before the cast. The
  // reference is to the module's own cache, so tests seed and inspect the very entries the command
  // works on.
  SequenceCache& Cache() { return *static_cast<SequenceCache*>(*host_.in().sequenceData); }
  void Fill(std::initializer_list<int32_t> frames) {
    for (int32_t f : frames) Cache().Insert(f, std::make_unique<autocolor::FrameEntry>());
  }
  // Frames come in the order the cache iterates them; the expected lists are written in ascending
  // order to match.
  std::vector<int32_t> Stale() {
    std::vector<int32_t> frames;
    for (const auto& [f, e] : Cache().Entries())
      if (e->stale) frames.push_back(f);
    return frames;
  }
  KxErr Change(int32_t index, int32_t frame) {
    // The host's time is in ticks, not frames: with a step of 1001, frame 15 is 15015.
    host_.in().currentTime = frame * host_.in().timeStep;
    KxUserChangedParamExtra extra = {index};
    return host_.Call(kKxCmdUserChangedParam, nullptr, &extra);
  }
};

// Smoothing, scene detection and blending leave cached analyses valid, so the module should not
// even look up a keyframe. A command without its extra data is accepted and does nothing.
TEST_F(UserChanged, NonAnalysisParametersTouchNothing) {
  Fill({0, 5, 10});
  for (int32_t index : {1, 2, 6}) EXPECT_EQ(Change(index, 5), kKxErrNone);
  EXPECT_TRUE(Stale().empty());
  EXPECT_EQ(host_.faults().Calls(Callback::kFindKeyframe), 0);
  EXPECT_EQ(host_.Call(kKxCmdUserChangedParam, nullptr, nullptr), kKxErrNone);
}

TEST_F(UserChanged, WithoutKeyframesEveryCachedFrameGoesStale) {
  for (int32_t index : {3, 4, 5}) {
    // Stale marks from the previous index would otherwise let the next one pass without marking
    // anything.
    Cache().Clear();
    Fill({2, 5, 40});
    EXPECT_EQ(Change(index, 5), kKxErrNone) << index;
    EXPECT_EQ(Stale(), (std::vector<int32_t>{2, 5, 40})) << index;
  }
}

// The interval includes its first key and excludes its last: the change at frame 15 lies between
// the keys at 10 and 20, so 10, 15 and 19 go stale while 20 belongs to the next interval. The
// 30000/1001 clock checks that key times in ticks are turned back into the right frames.
TEST_F(UserChanged, WithKeyframesTheIntervalAroundTheTimeGoesStale) {
  host_.in().timeScale = 30000;
  host_.in().timeStep = 1001;
  Fill({0, 5, 10, 15, 19, 20, 30});
  host_.SetParamKeys(4, {{10 * 1001, 0.1}, {20 * 1001, 2.0}, {30 * 1001, 1.0}});
  EXPECT_EQ(Change(4, 15), kKxErrNone);
  EXPECT_EQ(Stale(), (std::vector<int32_t>{10, 15, 19}));
}

TEST_F(UserChanged, AHostWithoutKeyframeLookupMarksEverything) {
  Fill({1, 2, 3});
  host_.SetParamKeys(3, {{1, 0.5}, {2, 1.0}});
  // Keys exist, but their interval cannot be found, so marking every entry is the fallback; it
  // counts as success and raises no message flag.
  host_.SetKeyframeLookupUnsupported(true);
  EXPECT_EQ(Change(3, 1), kKxErrNone);
  EXPECT_EQ(Stale(), (std::vector<int32_t>{1, 2, 3}));
  EXPECT_EQ(host_.out().flags, 0u);
}

TEST_F(UserChanged, FailuresOfTheHostAreReported) {
  Fill({1, 2});
  const KxSuiteBroker* broker = host_.in().broker;
  host_.in().broker = nullptr;
  EXPECT_EQ(Change(3, 1), kKxErrNoSuiteBroker);
  host_.in().broker = broker;
  // The first lookup succeeds and the second fails. No entry may be stale afterwards, so marking
  // has to wait until both ends of the interval are known, and the suite must still be released.
  host_.faults().FailNth(Callback::kFindKeyframe, 2, kKxErrInternal);
  EXPECT_EQ(Change(3, 1), kKxErrInternal);
  EXPECT_TRUE(Stale().empty());
  EXPECT_TRUE(host_.ledger().SuitesBalanced()) << host_.ledger().Report();
}

// --- Update parameter UI ------------------------------------------------

struct UiCase {
  double smoothing;
  bool disabled;
};

// SetUpHost already brings the GoogleTest base class, so the parameter comes from
// WithParamInterface; TestWithParam would add a second Test base.
class UpdateUi : public autocolor_test::SetUpHost, public ::testing::WithParamInterface<UiCase> {};

TEST_P(UpdateUi, SceneDetectIsGreyedWhileSmoothingIsZero) {
  host_.SetParamValue(1, GetParam().smoothing);
  EXPECT_EQ(host_.Call(kKxCmdUpdateParamsUi), kKxErrNone);
  ASSERT_EQ(host_.uiUpdates().size(), 1u);
  EXPECT_EQ(host_.uiUpdates()[0].index, 2);
  // The flag is checked twice, in the update the module sent and in the definition the host then
  // holds; masking leaves other UI bits out of it.
  EXPECT_EQ((host_.uiUpdates()[0].def.uiFlags & kKxParamUiDisabled) != 0, GetParam().disabled);
  EXPECT_EQ((host_.paramDefs()[2].uiFlags & kKxParamUiDisabled) != 0, GetParam().disabled);
  EXPECT_TRUE(host_.ledger().SuitesBalanced());
}

// Negative zero compares equal to zero and greys the control, while NaN compares unequal to it and
// leaves the control enabled.
INSTANTIATE_TEST_SUITE_P(Values, UpdateUi,
                         ::testing::Values(UiCase{0.0, true}, UiCase{-0.0, true},
                                           UiCase{0.01, false}, UiCase{5.0, false},
                                           UiCase{std::nan(""), false}));

// Greying first and then raising the smoothing on the same host shows that the flag is cleared
// again, not merely left unset. Each fault counts calls from when it is armed, so 1 means the next
// call although updates have already gone through.
TEST_F(UserChanged, UpdateUiReenablesAndReportsHostFailures) {
  host_.SetParamValue(1, 0.0);
  ASSERT_EQ(host_.Call(kKxCmdUpdateParamsUi), kKxErrNone);
  host_.SetParamValue(1, 0.01);
  ASSERT_EQ(host_.Call(kKxCmdUpdateParamsUi), kKxErrNone);
  EXPECT_EQ(host_.paramDefs()[2].uiFlags & kKxParamUiDisabled, 0u);
  host_.faults().FailNth(Callback::kUpdateParamUi, 1, 1234);
  EXPECT_EQ(host_.Call(kKxCmdUpdateParamsUi), 1234);
  host_.faults().FailNth(Callback::kAcquireSuite, 1, 4321);
  EXPECT_EQ(host_.Call(kKxCmdUpdateParamsUi), 4321);
  EXPECT_TRUE(host_.ledger().SuitesBalanced()) << host_.ledger().Report();
}

// --- Slider conversions -------------------------------------------------

struct ConversionCase {
  double value;
  int32_t clip;   // hundredths of a percent
  int32_t blend;  // 1/65536
};

class SliderConversion : public ::testing::TestWithParam<ConversionCase> {};

TEST_P(SliderConversion, ConvertsAsTheRenderNeedsIt) {
  ParamDef defs[7] = {};
  ParamDef* params[7];
  for (int i = 0; i < 7; ++i) {
    params[i] = &defs[i];
    // The same value goes into every slot, so both conversions read it whichever parameter they
    // look up.
    defs[i].u.slider.value = GetParam().value;
  }
  EXPECT_EQ(autocolor::ClipInHundredths(params, autocolor::kParamBlackClip), GetParam().clip);
  EXPECT_EQ(autocolor::BlendFactor(params), GetParam().blend);
}

constexpr double kInf = std::numeric_limits<double>::infinity();

// Conversions drop the fraction toward zero: 0.125 gives 12.5 and so 12 hundredths, and 81.92 and
// so 81 for the blend; -0.5 gives -327.68 and so -327. A finite value beyond the slider's range,
// such as 1e6, is still converted as it is, but 1e300 could not fit the 32-bit result and ends at
// the maximum like infinity: 10 percent, or 1000, for the clip and 65536 for the blend.
INSTANTIATE_TEST_SUITE_P(
    Values, SliderConversion,
    ::testing::Values(ConversionCase{0.125, 12, 81}, ConversionCase{0.1, 10, 65},
                      ConversionCase{50, 5000, 32768}, ConversionCase{100, 10000, 65536},
                      ConversionCase{-0.5, -50, -327},  // finite: kept as it is
                      ConversionCase{1e6, 100000000, 655360000},
                      ConversionCase{std::nan(""), 10, 0},  // the defaults
                      ConversionCase{kInf, 1000, 65536},    // clamped to the valid range
                      ConversionCase{-kInf, 0, 0}, ConversionCase{1e300, 1000, 65536}));

}  // namespace
