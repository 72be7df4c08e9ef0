// The descriptions editors read say what the module declares: MLT's YAML
// of the filter (`melt -query filter=autocolor`) and Kdenlive's effect
// descriptions of it and of the frei0r filter name each parameter, its
// range and its default as the module's parameter setup gives them.
#include <framework/mlt.h>
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "mlt_test_support.h"
#include "property_timelines.h"

namespace autocolor::mlt {
namespace {

using autocolor_test::BuiltModule;

// The attributes of every <parameter> element of a Kdenlive description.
std::vector<std::map<std::string, std::string>> KdenliveParameters(const char* path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  const std::string xml = text.str();
  EXPECT_FALSE(xml.empty()) << path;
  std::vector<std::map<std::string, std::string>> parameters;
  const std::regex element("<parameter\\s([^>]*)>"), attribute("([\\w.]+)=\"([^\"]*)\"");
  for (std::sregex_iterator e(xml.begin(), xml.end(), element), end; e != end; ++e) {
    const std::string attributes = (*e)[1];
    std::map<std::string, std::string> parameter;
    for (std::sregex_iterator a(attributes.begin(), attributes.end(), attribute); a != end; ++a)
      parameter[(*a)[1]] = (*a)[2];
    parameters.push_back(parameter);
  }
  return parameters;
}

double Number(const std::string& text) {
  return std::stod(text);
}

using Attributes = std::map<std::string, std::string>;

// Checks each <parameter> of the Kdenlive description at `path` against
// the module's parameter at its place.
template <typename Check>
void CheckKdenliveParameters(const char* path, Check check) {
  const auto parameters = KdenliveParameters(path);
  const auto& options = BuiltModule()->table.options();
  ASSERT_EQ(parameters.size(), options.size());
  for (size_t i = 0; i < options.size(); ++i) {
    SCOPED_TRACE(options[i].name);
    Attributes p = parameters[i];
    check(options[i], p);
  }
}

TEST(Descriptions, MltsYamlGivesEachPropertyTheModulesRangeAndDefault) {
  mlt_properties yaml = mlt_properties_parse_yaml(FILTER_DESCRIPTION);
  ASSERT_NE(yaml, nullptr);
  EXPECT_STREQ(mlt_properties_get(yaml, "identifier"), "autocolor");
  EXPECT_STREQ(mlt_properties_get(yaml, "type"), "filter");
  auto* parameters =
      static_cast<mlt_properties>(mlt_properties_get_data(yaml, "parameters", nullptr));
  ASSERT_NE(parameters, nullptr);
  const auto& options = BuiltModule()->table.options();
  ASSERT_EQ(size_t(mlt_properties_count(parameters)), options.size());
  for (size_t i = 0; i < options.size(); ++i) {
    const engine::ParamOption& option = options[i];
    auto* p = static_cast<mlt_properties>(
        mlt_properties_get_data(parameters, std::to_string(i).c_str(), nullptr));
    ASSERT_NE(p, nullptr);
    SCOPED_TRACE(option.name);
    EXPECT_EQ(mlt_properties_get(p, "identifier"), PropertyName(option));
    EXPECT_STREQ(mlt_properties_get(p, "type"),
                 option.kind == engine::ParamKind::kCheckbox ? "boolean" : "float");
    EXPECT_EQ(mlt_properties_get_double(p, "default"), option.defaultValue);
    EXPECT_STREQ(mlt_properties_get(p, "animation"), "yes");
    EXPECT_NE(mlt_properties_get(p, "description"), nullptr);
    if (option.kind == engine::ParamKind::kSlider) {
      EXPECT_EQ(mlt_properties_get_double(p, "minimum"), option.minimum);
      EXPECT_EQ(mlt_properties_get_double(p, "maximum"), option.maximum);
      EXPECT_STREQ(mlt_properties_get(p, "unit"), option.percent ? "percent" : "seconds");
    }
  }
  mlt_properties_close(yaml);
}

TEST(Descriptions, KdenliveShowsTheFilterInSecondsAndPercent) {
  CheckKdenliveParameters(KDENLIVE_FILTER, [](const engine::ParamOption& option, Attributes& p) {
    EXPECT_EQ(p["name"], PropertyName(option));
    EXPECT_EQ(Number(p["default"]), option.defaultValue);
    if (option.kind == engine::ParamKind::kCheckbox) {
      EXPECT_EQ(p["type"], "bool");
      return;
    }
    EXPECT_EQ(p["type"], "animated");
    EXPECT_EQ(p.count("factor"), 0u) << "values are shown as the filter takes them";
    EXPECT_EQ(Number(p["min"]), option.minimum);
    EXPECT_EQ(Number(p["max"]), option.maximum);
    EXPECT_EQ(p["suffix"], option.percent ? "%" : " s");
  });
}

TEST(Descriptions, KdenliveShowsTheFrei0rFiltersValuesScaledToTheModules) {
  // frei0r carries each slider as 0..1 over its range, and each of the
  // module's ranges starts at 0: Kdenlive shows value x maximum.  MLT's
  // instance per render thread leaves the frei0r filter no smoothing, so
  // the description holds it at 0 instead of offering it.
  CheckKdenliveParameters(KDENLIVE_FREI0R, [](const engine::ParamOption& option, Attributes& p) {
    EXPECT_EQ(p["name"], option.name);
    if (option.name == engine::kSmoothingName || option.name == engine::kSceneDetectName) {
      EXPECT_EQ(p["type"], "fixed");
      EXPECT_EQ(Number(p["default"]), 0.0);
      return;
    }
    if (option.kind == engine::ParamKind::kCheckbox) {
      EXPECT_EQ(p["type"], "bool");
      EXPECT_EQ(Number(p["default"]), option.defaultValue);
      return;
    }
    ASSERT_EQ(option.minimum, 0.0);
    EXPECT_EQ(p["type"], "animated");
    EXPECT_EQ(Number(p["factor"]), option.maximum);
    EXPECT_EQ(Number(p["min"]), 0.0);
    EXPECT_EQ(Number(p["max"]), option.maximum);
    EXPECT_DOUBLE_EQ(Number(p["default"]) * option.maximum, option.defaultValue);
  });
}

}  // namespace
}  // namespace autocolor::mlt
