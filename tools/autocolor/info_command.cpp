// autocolor info: the module as a host sees it (property list, version and
// about text, hostkit's description) and the parameters it declares in
// parameter setup, with their ranges and defaults.
#include <sstream>

#include "cli_errors.h"
#include "commands.h"
#include "hostkit/describe.h"
#include "hostkit/param_definitions.h"

namespace autocolor::cli {
namespace {

std::string DescribeParam(const hostkit::ParamDefinition& def) {
  std::ostringstream s;
  s << "  " << def.index << " \"" << def.name << "\": ";
  if (def.IsSlider()) {
    s << "slider " << def.minimum << " to " << def.maximum << ", default " << def.defaultValue
      << ", " << def.precision << " decimals";
  } else if (def.IsCheckbox()) {
    s << "checkbox, default " << (def.defaultValue != 0.0 ? "on" : "off");
  } else {
    s << "type " << def.type;
  }
  if (def.flags & kKxParamFlagSupervise) s << "; changes are reported to the module";
  return s.str();
}

// Lists what the module declares in parameter setup, the input layer aside.
std::string DescribeParams(const std::string& path) {
  std::ostringstream s;
  s << "\nParameters\n";
  for (const hostkit::ParamDefinition& def : ReadDefinitions(path))
    if (!def.IsLayer()) s << DescribeParam(def) << "\n";
  return s.str();
}

}  // namespace

void RunInfo(const Options& options, std::ostream& out) {
  const std::string path = ModulePath(options);
  std::string text, error;
  if (!hostkit::DescribeModule(path, &text, &error, options.stringKeys))
    throw RunError("module " + path + ": " + error);
  out << text << DescribeParams(path);
}

}  // namespace autocolor::cli
