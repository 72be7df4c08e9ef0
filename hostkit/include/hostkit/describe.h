// A module described as a host sees it: its property list read from the
// file, its version, and its about text, read by running global setup, about
// and global setdown in the reference host.
#pragma once

#include <string>

namespace hostkit {

// The description as text; returns false with the reason in `error` when
// the module cannot be read or loaded, or a command fails, or the module
// leaves anything behind in the host.
bool DescribeModule(const std::string& path, std::string* text, std::string* error);

}  // namespace hostkit
