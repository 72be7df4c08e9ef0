// autocolor info: the module as a host sees it (property list, version and
// about text, hostkit's description) and the six parameters it declares in
// parameter setup, with their ranges and defaults.
#include <sstream>

#include "cli_errors.h"
#include "commands.h"
#include "hostkit/describe.h"
#include "hostkit/host.h"

namespace autocolor::cli {
namespace {

std::string DescribeParam(int32_t index, const ParamDef& def) {
  std::ostringstream s;
  s << "  " << index << " \"" << def.name << "\": ";
  if (def.type == kKxParamFloatSlider) {
    const KxFloatSliderDef& d = def.u.slider;
    s << "slider " << d.validMin << " to " << d.validMax << ", default " << d.defaultValue << ", "
      << d.precision << " decimals";
  } else if (def.type == kKxParamCheckbox) {
    s << "checkbox, default " << (def.u.checkbox.defaultValue ? "on" : "off");
  } else {
    s << "type " << def.type;
  }
  if (def.flags & kKxParamFlagSupervise) s << "; changes are reported to the module";
  return s.str();
}

// Runs global and parameter setup and lists what the module declared.
std::string DescribeParams(const std::string& path) {
  std::unique_ptr<hostkit::Module> module = LoadModule(path);
  hostkit::Host host(*module);
  if (KxErr err = host.GlobalSetup())
    throw RunError("module " + path + ": global setup failed with result " + std::to_string(err));
  const KxErr err = host.Call(kKxCmdParamsSetup);
  const KxErr down = host.GlobalSetdown();
  if (err || down)
    throw RunError("module " + path + ": parameter setup failed with result " +
                   std::to_string(err ? err : down));
  std::ostringstream s;
  s << "\nParameters\n";
  const std::vector<ParamDef>& defs = host.paramDefs();
  for (size_t i = 1; i < defs.size(); ++i) s << DescribeParam(int32_t(i), defs[i]) << "\n";
  return s.str();
}

}  // namespace

void RunInfo(const Options& options, std::ostream& out) {
  const std::string path = ModulePath(options);
  std::string text, error;
  if (!hostkit::DescribeModule(path, &text, &error))
    throw RunError("module " + path + ": " + error);
  out << text << DescribeParams(path);
}

}  // namespace autocolor::cli
