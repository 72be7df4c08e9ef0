// The frei0r parameters against the effect's own: names, kinds, defaults
// and ranges as the module declares them, and the exact values the effect
// receives for the decimals hosts pass.
#include "param_map.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "hostkit/session.h"
#include "module_fixture.h"

namespace autocolor::frei0r {
namespace {

// Each frei0r parameter is the module's parameter of the same position:
// same name, a double for a slider and a boolean for a checkbox, the
// effect's default at the frei0r default, and frei0r's 1 at the slider's
// top.
TEST(FilterParams, AreTheModulesParameters) {
  hostkit::EffectSession session(autocolor_test::TheModule(), {});
  ASSERT_EQ(session.Start(), kKxErrNone);
  const std::vector<ParamDef>& defs = session.host().paramDefs();
  ASSERT_EQ(defs.size(), size_t(kFilterParamCount) + 1);
  for (int i = 0; i < kFilterParamCount; ++i) {
    const FilterParam& p = FilterParams()[size_t(i)];
    const ParamDef& def = defs[size_t(i) + 1];
    SCOPED_TRACE(p.name);
    EXPECT_STREQ(p.name, def.name);
    if (def.type == kKxParamFloatSlider) {
      EXPECT_EQ(p.type, Frei0rType::kDouble);
      EXPECT_EQ(ToEffectValue(i, p.frei0rDefault), def.u.slider.value);
      EXPECT_EQ(ToEffectValue(i, 1.0), double(def.u.slider.validMax));
      EXPECT_EQ(ToEffectValue(i, 0.0), double(def.u.slider.validMin));
    } else {
      ASSERT_EQ(def.type, kKxParamCheckbox);
      EXPECT_EQ(p.type, Frei0rType::kBool);
      EXPECT_EQ(ToEffectValue(i, p.frei0rDefault), double(def.u.checkbox.value));
    }
  }
  EXPECT_EQ(session.Finish(), kKxErrNone);
}

struct MappingCase {
  int index;           // frei0r parameter
  double frei0rValue;  // as the host parsed it
  double effectValue;  // what the effect must receive
};

class ToEffectValueCases : public ::testing::TestWithParam<MappingCase> {};

TEST_P(ToEffectValueCases, GivesTheDecimalMeant) {
  const MappingCase& c = GetParam();
  EXPECT_EQ(ToEffectValue(c.index, c.frei0rValue), c.effectValue)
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
