// The frei0r parameters against the effect's own: names, kinds, defaults
// and ranges as the module declares them, the same for any declaration,
// and the exact values the effect receives for the decimals hosts pass.
#include "param_map.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "hostkit/param_definitions.h"
#include "hostkit/session.h"
#include "module_fixture.h"

namespace autocolor::frei0r {
namespace {

// The filter's parameters for the real module.
const FilterParams& ModuleParams() {
  static const FilterParams params = [] {
    std::vector<hostkit::ParamDefinition> definitions;
    std::string error;
    EXPECT_TRUE(hostkit::ReadParamDefinitions(autocolor_test::TheModule(), &definitions, &error))
        << error;
    return FilterParamsOf(definitions);
  }();
  return params;
}

// Each frei0r parameter is a parameter the module declares, in order: same
// name, a double for a slider and a boolean for a checkbox, the effect's
// default at the frei0r default, and frei0r's 0 and 1 at the slider's ends.
TEST(FilterParams, AreTheModulesParameters) {
  hostkit::EffectSession session(autocolor_test::TheModule(), {});
  ASSERT_EQ(session.Start(), kKxErrNone);
  const std::vector<ParamDef>& defs = session.host().paramDefs();
  const FilterParams& params = ModuleParams();
  ASSERT_EQ(params.size() + 1, defs.size());  // all but the input layer
  for (size_t i = 0; i < params.size(); ++i) {
    const FilterParam& p = params[i];
    const ParamDef& def = defs[size_t(p.effectIndex)];
    SCOPED_TRACE(p.name);
    EXPECT_EQ(p.effectIndex, int32_t(i) + 1);
    EXPECT_STREQ(p.name.c_str(), def.name);
    if (def.type == kKxParamFloatSlider) {
      EXPECT_EQ(p.type, Frei0rType::kDouble);
      EXPECT_EQ(ToEffectValue(p, p.frei0rDefault), def.u.slider.value);
      EXPECT_EQ(ToEffectValue(p, 1.0), double(def.u.slider.validMax));
      EXPECT_EQ(ToEffectValue(p, 0.0), double(def.u.slider.validMin));
    } else {
      ASSERT_EQ(def.type, kKxParamCheckbox);
      EXPECT_EQ(p.type, Frei0rType::kBool);
      EXPECT_EQ(ToEffectValue(p, p.frei0rDefault), double(def.u.checkbox.value));
    }
  }
  EXPECT_EQ(session.Finish(), kKxErrNone);
}

// A module's parameter the filter has no words for, and a slider that does
// not start at 0, are offered all the same; frames and other kinds are not.
TEST(FilterParams, FollowWhatAnyModuleDeclares) {
  std::vector<hostkit::ParamDefinition> defs(4);
  defs[0].type = kKxParamLayer;
  defs[1] = {1, "Strength", kKxParamFloatSlider, 0, 2.5, 2.0, 4.0};
  defs[2] = {2, "Mystery", 7};
  defs[3] = {3, "Sharpen Too", kKxParamCheckbox, 0, 1.0};
  const FilterParams params = FilterParamsOf(defs);
  ASSERT_EQ(params.size(), 2u);
  EXPECT_EQ(params[0].effectIndex, 1);
  EXPECT_EQ(params[0].frei0rDefault, 0.25);
  EXPECT_EQ(ToEffectValue(params[0], 0.0), 2.0);
  EXPECT_EQ(ToEffectValue(params[0], 0.5), 3.0);
  EXPECT_EQ(ToEffectValue(params[0], 1.0), 4.0);
  EXPECT_EQ(params[0].explanation, "Strength: 2 + value x 2");
  EXPECT_EQ(params[1].effectIndex, 3);
  EXPECT_EQ(params[1].type, Frei0rType::kBool);
  EXPECT_EQ(params[1].frei0rDefault, 1.0);
  EXPECT_EQ(params[1].explanation, "Sharpen Too");
  EXPECT_EQ(SmoothingIndex(params), -1);
  EXPECT_EQ(SmoothingIndex(ModuleParams()), 0);
}

struct MappingCase {
  int index;           // frei0r parameter
  double frei0rValue;  // as the host parsed it
  double effectValue;  // what the effect must receive
};

class ToEffectValueCases : public ::testing::TestWithParam<MappingCase> {};

TEST_P(ToEffectValueCases, GivesTheDecimalMeant) {
  const MappingCase& c = GetParam();
  ASSERT_LT(size_t(c.index), ModuleParams().size());
  EXPECT_EQ(ToEffectValue(ModuleParams()[size_t(c.index)], c.frei0rValue), c.effectValue)
      << "parameter " << c.index << " at " << c.frei0rValue;
}

INSTANTIATE_TEST_SUITE_P(
    Values, ToEffectValueCases,
    ::testing::Values(MappingCase{0, 0.1, 1.0}, MappingCase{0, 1.0, 10.0}, MappingCase{0, 0.0, 0.0},
                      // 0.011 x 10 is one unit below 0.11, which the effect would truncate
                      // to 10 hundredths of a percent; 0.029 x 10 one above 0.29.
                      MappingCase{2, 0.011, 0.11}, MappingCase{3, 0.029, 0.29},
                      MappingCase{2, 0.01, 0.1}, MappingCase{3, 0.07, 0.7},
                      MappingCase{5, 0.25, 25.0}, MappingCase{5, 0.333, 33.3},
                      MappingCase{5, 1.0, 100.0},
                      // Booleans: true from 0.5 up.
                      MappingCase{1, 0.49, 0.0}, MappingCase{1, 0.5, 1.0}, MappingCase{4, 1.0, 1.0},
                      MappingCase{4, 0.0, 0.0}));

TEST(AcceptFrei0rValue, ClampsToTheUnitRangeAndRefusesNaN) {
  double kept = 0.5;
  EXPECT_FALSE(AcceptFrei0rValue(std::numeric_limits<double>::quiet_NaN(), &kept));
  EXPECT_EQ(kept, 0.5);
  const double cases[][2] = {
      {-1.0, 0.0}, {2.0, 1.0}, {0.3, 0.3}, {INFINITY, 1.0}, {-INFINITY, 0.0}};
  for (const auto& c : cases) {
    ASSERT_TRUE(AcceptFrei0rValue(c[0], &kept)) << c[0];
    EXPECT_EQ(kept, c[1]) << c[0];
  }
}

}  // namespace
}  // namespace autocolor::frei0r
