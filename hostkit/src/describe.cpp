#include "hostkit/describe.h"

#include <sstream>

#include "hostkit/host.h"
#include "hostkit/property_list.h"

namespace hostkit {

bool DescribeModule(const std::string& path, std::string* text, std::string* error) {
  auto module = Module::Load(path, error);
  if (!module) return false;
  const KxPropertyList& props = module->properties();
  std::ostringstream s;
  s << "Module " << path << "\n\nProperty list\n" << FormatPropertyList(props);

  Host host(*module);
  std::string about;
  if (KxErr err = host.GlobalSetup()) {
    if (error) *error = "global setup failed with " + std::to_string(err);
    return false;
  }
  const KxErr aboutErr = host.About(&about);
  const KxErr setdownErr = host.GlobalSetdown();
  if (aboutErr || setdownErr) {
    if (error) *error = "about or global setdown failed";
    return false;
  }
  if (!host.ledger().Clean()) {
    if (error) *error = "the module left resources in the host:\n" + host.ledger().Report();
    return false;
  }
  s << "\nVersion " << FileVersionText(props) << " (product " << ProductVersionText(props)
    << ")\n\nAbout\n"
    << about;
  if (!about.empty() && about.back() != '\n') s << '\n';
  *text = s.str();
  return true;
}

}  // namespace hostkit
