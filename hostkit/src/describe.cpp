#include "hostkit/describe.h"

#include <sstream>

#include "hostkit/host.h"
#include "hostkit/property_list.h"

namespace hostkit {
namespace {

// The module's string tables as registered: one "key  text" a line.
std::string StringTables(const Host& host) {
  std::ostringstream s;
  s << "\nString table\n";
  for (const TableRegistration& table : host.tableRegistrations())
    for (size_t i = 0; i < table.keys.size(); ++i) {
      std::string text = table.texts[i];
      for (size_t at = 0; (at = text.find('\n', at)) != std::string::npos; at += 2)
        text.replace(at, 1, "\\n");
      s << table.keys[i] << "  " << text << '\n';
    }
  return s.str();
}

}  // namespace

bool DescribeModule(const std::string& path, std::string* text, std::string* error, bool keys) {
  auto module = Module::Load(path, error);
  if (!module) return false;
  const KxPropertyList& props = module->properties();

  Host host(*module);
  std::string about;
  if (KxErr err = host.GlobalSetup()) {
    if (error) *error = "global setup failed with " + std::to_string(err);
    return false;
  }
  // Shown while the table the module registered in global setup is there.
  std::ostringstream s;
  s << "Module " << path << "\n\nProperty list\n"
    << FormatPropertyList(
           props, keys ? std::function<std::string(const char*)>()
                       : [&host](const char* entry) { return host.ShownText(entry); });
  if (keys) s << StringTables(host);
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
