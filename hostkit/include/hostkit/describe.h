// A module described as a host sees it: its property list read from the
// file, its version, and its about text, read by running global setup, about
// and global setdown in the reference host.  The property list's name and
// category are shown as a host shows them, their keys resolved through the
// string table the module registers; with `keys`, as the module writes them
// ("$$$/.../Name=Auto Color"), followed by that string table, key by key.
#pragma once

#include <string>

namespace hostkit {

// The description as text; returns false with the reason in `error` when
// the module cannot be read or loaded, or a command fails, or the module
// leaves anything behind in the host.
bool DescribeModule(const std::string& path, std::string* text, std::string* error,
                    bool keys = false);

}  // namespace hostkit
