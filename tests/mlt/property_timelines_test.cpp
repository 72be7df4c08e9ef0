// The filter's properties as the module's timelines: the tool's option
// names, MLT's kinds of keys moved onto the clip's frames, and the values
// that cannot be used.
#include "property_timelines.h"

#include <gtest/gtest.h>

#include "mlt_test_support.h"

namespace autocolor::mlt {
namespace {

using autocolor_test::Option;
using Keys = std::vector<hostkit::Keyframe>;

// Comparing whole vectors pins the order and the number of the names too, so a parameter that is
// added, dropped, moved or renamed in the module fails here, not only a hyphen left in a name.
TEST(PropertyName, IsTheToolsOptionWithUnderscores) {
  std::vector<std::string> names;
  for (const engine::ParamOption& option : autocolor_test::BuiltModule()->table.options())
    names.push_back(PropertyName(option));
  EXPECT_EQ(names, (std::vector<std::string>{"smoothing", "scene_detect", "black_clip",
                                             "white_clip", "snap_neutral", "blend"}));
}

// MLT's smooth curve, for the tests: twice the position.
double Curve(int32_t position) {
  // The argument is a position of the filter, before the offset is added. With an offset of 1,
  // clip frame 4 is position 3 and takes 6.
  return 2.0 * position;
}

// The values stay text because reading them is part of what is tested; a key that names no shape
// takes PropertyKey's default.
struct KeysCase {
  const char* name;               // what the case shows
  const char* option;             // the module's parameter, as the tool's option
  std::vector<PropertyKey> keys;  // as MLT parsed them
  // When false, the one value is a constant and the offset must not move it: the case with offset
  // 7 still expects its key at frame 0.
  bool keyed;                     // keys rather than one value
  int32_t offset;                 // clip frame at the filter's start
  Keys expected;                  // the timeline's keys
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of the
// type; without it a failure would print the raw bytes of the case.
void PrintTo(const KeysCase& c, std::ostream* os) {
  *os << c.name;
}

class TimelineOfKeysTest : public ::testing::TestWithParam<KeysCase> {};

TEST_P(TimelineOfKeysTest, MovesEachKindOfKeyOntoTheClip) {
  const KeysCase& c = GetParam();
  engine::ParamTimeline timeline;
  std::string error;
  ASSERT_TRUE(TimelineOfKeys(Option(c.option), c.keys, c.keyed, c.offset, Curve, &timeline, &error))
      << error;
  EXPECT_EQ(timeline.keyed, c.keyed);
  // Stops the test on a wrong count, since the loop below indexes both vectors by the expected
  // size.
  ASSERT_EQ(timeline.keys.size(), c.expected.size());
  for (size_t k = 0; k < c.expected.size(); ++k) {
    EXPECT_EQ(timeline.keys[k].frame, c.expected[k].frame) << "key " << k;
    EXPECT_EQ(timeline.keys[k].value, c.expected[k].value) << "key " << k;
  }
}

// A discrete key gets a second key one frame before the next, so 0.5 at 0 followed by 2 at 10 also
// needs 0.5 at 9. The checkbox does the same without being marked discrete, but keys at 4 and 5
// are neighbours and leave no frame to add. Smooth keys are sampled at each frame up to the next
// key: with offset 1, positions 2 to 6 land on frames 3 to 7, where the curve's 12 at position 6
// is held to the maximum of 10, and the last key keeps its own 9.
INSTANTIATE_TEST_SUITE_P(
    Cases, TimelineOfKeysTest,
    ::testing::Values(KeysCase{"OneValue", "white-clip", {{0, "0.25"}}, false, 7, {{0, 0.25}}},
                      KeysCase{"LinearKeysAsTheToolsKeys",
                               "white-clip",
                               {{0, "0.1"}, {48, "2.5"}},
                               true,
                               0,
                               {{0, 0.1}, {48, 2.5}}},
                      KeysCase{"KeysMoveByTheOffset",
                               "black-clip",
                               {{0, "0.1"}, {10, "1"}},
                               true,
                               20,
                               {{20, 0.1}, {30, 1.0}}},
                      KeysCase{"DiscreteKeysHoldUpToTheNext",
                               "smoothing",
                               {{0, "0.5", KeyShape::kDiscrete}, {10, "2"}},
                               true,
                               0,
                               {{0, 0.5}, {9, 0.5}, {10, 2.0}}},
                      KeysCase{"ACheckboxHoldsWhateverTheKeys",
                               "scene-detect",
                               {{0, "1"}, {4, "0"}, {5, "1"}},
                               true,
                               0,
                               {{0, 1.0}, {3, 1.0}, {4, 0.0}, {5, 1.0}}},
                      KeysCase{"SmoothKeysTakeMltsCurveWithinTheRange",
                               "white-clip",
                               {{2, "4", KeyShape::kSmooth}, {7, "9"}},
                               true,
                               1,
                               {{3, 4.0}, {4, 6.0}, {5, 8.0}, {6, 10.0}, {7, 10.0}, {8, 9.0}}}),
    [](const ::testing::TestParamInfo<KeysCase>& info) { return info.param.name; });

struct BadCase {
  const char* name;               // what the case shows
  const char* option;             // the module's parameter, as the tool's option
  std::vector<PropertyKey> keys;  // as MLT parsed them
  const char* error;              // what the filter says
};

void PrintTo(const BadCase& c, std::ostream* os) {
  *os << c.name;
}

class BadValuesTest : public ::testing::TestWithParam<BadCase> {};

TEST_P(BadValuesTest, AreRefusedInOneLineNamingTheProperty) {
  const BadCase& c = GetParam();
  engine::ParamTimeline timeline;
  std::string error;
  // A case with a single key is passed as a constant and one with several as keyed, so both ways
  // in are covered without a field for it.
  EXPECT_FALSE(
      TimelineOfKeys(Option(c.option), c.keys, c.keys.size() > 1, 0, Curve, &timeline, &error));
  EXPECT_EQ(error, c.error);
}

// The whole text has to be one finite number: "5%" fails for what follows the digits, and "nan"
// and "1e400" are refused as no number rather than as out of range. The range check comes after
// that, and a checkbox has its own message because 0.5 lies between its two values. Two keys on
// the same frame already break the order, as frames must strictly ascend. Messages use the
// property's name with underscores, not the option's.
INSTANTIATE_TEST_SUITE_P(
    Cases, BadValuesTest,
    ::testing::Values(
        BadCase{"Negative", "smoothing", {{0, "-1"}}, "smoothing \"-1\" is outside 0 to 10"},
        BadCase{"NotANumber", "black-clip", {{0, "nan"}}, "black_clip \"nan\" is not a number"},
        BadCase{"Text", "white-clip", {{0, "abc"}}, "white_clip \"abc\" is not a number"},
        BadCase{"TextAfterANumber", "blend", {{0, "5%"}}, "blend \"5%\" is not a number"},
        BadCase{"Infinite", "smoothing", {{0, "1e400"}}, "smoothing \"1e400\" is not a number"},
        BadCase{"Empty", "blend", {{0, ""}}, "blend \"\" is not a number"},
        BadCase{"AboveTheRange", "blend", {{0, "100.5"}}, "blend \"100.5\" is outside 0 to 100"},
        BadCase{
            "CheckboxHalfOn", "snap-neutral", {{0, "0.5"}}, "snap_neutral \"0.5\" is not 0 or 1"},
        BadCase{
            "OneBadKey", "white-clip", {{0, "0.1"}, {48, "x"}}, "white_clip \"x\" is not a number"},
        BadCase{"KeysOutOfOrder",
                "white-clip",
                {{10, "0.1"}, {10, "2"}},
                "white_clip: keys must ascend (10 follows 10)"}),
    [](const ::testing::TestParamInfo<BadCase>& info) { return info.param.name; });

}  // namespace
}  // namespace autocolor::mlt
