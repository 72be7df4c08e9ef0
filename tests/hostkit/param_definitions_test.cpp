// What a host learns of an effect's parameters from the module's own
// declarations: the definitions read agree with what a host that ran
// parameter setup holds and serves, and each field is taken as declared.
#include "hostkit/param_definitions.h"

#include <gtest/gtest.h>

#include <cstring>

#include "hostkit/host.h"
#include "module_fixture.h"

namespace hostkit {
namespace {

// Each definition is the host's parameter at its position, and its default
// is the value the host serves a fresh instance.
TEST(ParamDefinitions, AreWhatAHostHoldsAfterParameterSetup) {
  std::vector<ParamDefinition> defs;
  std::string error;
  ASSERT_TRUE(ReadParamDefinitions(autocolor_test::TheModule(), &defs, &error)) << error;
  Host host(autocolor_test::TheModule());
  ASSERT_EQ(host.GlobalSetup(), kKxErrNone);
  ASSERT_EQ(host.Call(kKxCmdParamsSetup), kKxErrNone);
  ASSERT_EQ(defs.size(), host.paramDefs().size());
  EXPECT_TRUE(defs[0].IsLayer());
  for (size_t i = 1; i < defs.size(); ++i) {
    SCOPED_TRACE(defs[i].name);
    EXPECT_EQ(defs[i].index, int32_t(i));
    EXPECT_EQ(defs[i].name, host.paramDefs()[i].name);
    EXPECT_TRUE(defs[i].IsSlider() || defs[i].IsCheckbox());
    EXPECT_EQ(defs[i].defaultValue, host.ParamValueAt(int32_t(i), 0));
  }
  EXPECT_EQ(host.GlobalSetdown(), kKxErrNone);
  EXPECT_TRUE(host.ledger().Clean()) << host.ledger().Report();
}

// A slider starts at its double value, not at the float default that
// rounds 0.1; a name may fill its whole field; a checkbox is 0 or 1.
TEST(ParamDefinitions, TakeEachFieldAsDeclared) {
  ParamDef slider = {};
  slider.type = kKxParamFloatSlider;
  slider.flags = kKxParamFlagSlider;
  std::memset(slider.name, 'x', sizeof slider.name);
  slider.u.slider.value = 0.1;
  slider.u.slider.defaultValue = 0.1f;
  slider.u.slider.validMin = 1.0f;
  slider.u.slider.validMax = 10.0f;
  slider.u.slider.sliderMin = 2.0f;
  slider.u.slider.sliderMax = 5.0f;
  slider.u.slider.precision = 2;
  slider.u.slider.displayFlags = kKxSliderDisplayPercent;
  const ParamDefinition s = DefinitionOf(4, slider);
  EXPECT_EQ(s.index, 4);
  EXPECT_EQ(s.name, std::string(sizeof slider.name, 'x'));
  EXPECT_EQ(s.defaultValue, 0.1);
  EXPECT_EQ(s.minimum, 1.0);
  EXPECT_EQ(s.maximum, 10.0);
  EXPECT_EQ(s.sliderMinimum, 2.0);
  EXPECT_EQ(s.sliderMaximum, 5.0);
  EXPECT_EQ(s.precision, 2);
  EXPECT_TRUE(s.IsPercent());
  EXPECT_EQ(s.flags, uint32_t(kKxParamFlagSlider));

  ParamDef box = {};
  box.type = kKxParamCheckbox;
  box.u.checkbox.value = 5;
  const ParamDefinition b = DefinitionOf(2, box);
  EXPECT_TRUE(b.IsCheckbox());
  EXPECT_FALSE(b.IsPercent());
  EXPECT_EQ(b.defaultValue, 1.0);
}

}  // namespace
}  // namespace hostkit
