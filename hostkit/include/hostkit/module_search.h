// Where a host finds the effect module file.
//
// The module is a file of its own, installed once; every host built for
// Linux (the command-line tool, the frei0r, MLT and GStreamer plug-ins)
// looks for it the same way, in this order, and the first that applies
// wins:
//
//   1. the file the environment variable AUTOCOLOR_MODULE names, when it
//      is set and not empty (the tool's --plugin comes before it).  It is
//      then the only place looked at: a variable that names a missing file
//      is an error, not a reason to load another module;
//   2. the host's places relative to its own file, in the host's order:
//      where the build tree keeps the module beside the host, and where an
//      installation puts it (the install tree is relocatable: a copy of the
//      whole prefix, or one staged under DESTDIR, finds its own module);
//   3. the module's installed path under the install prefix, for a host
//      copied elsewhere on its own.
#pragma once

#include <string>
#include <vector>

namespace hostkit {

// The environment variable that names the module file.
inline constexpr const char* kModuleVariable = "AUTOCOLOR_MODULE";

// What a host knows of where the module may be.
struct ModuleSearch {
  std::string named;                   // AUTOCOLOR_MODULE's value; empty: unset
  std::string ownFolder;               // the folder of the host's own file
  std::vector<std::string> besideOwn;  // the module's paths relative to that folder, in order
  std::string installed;               // the module's installed path; empty: none
};

// The files to try, in order: the variable's alone when it is set, else
// those beside the host's file, then the installed one.
std::vector<std::string> ModuleCandidates(const ModuleSearch& search);

// The first candidate that exists; empty, with the reason (the places
// looked at, and how to name the module) in `error`, when none does.
std::string FindModule(const ModuleSearch& search, std::string* error);

// A search for a host whose file is in `ownFolder` and finds the module at
// `besideOwn` relative to it: AUTOCOLOR_MODULE from the environment, and
// the path this build installs the module at.
ModuleSearch HostModuleSearch(const std::string& ownFolder, std::vector<std::string> besideOwn);

// Where this build installs the module (the install prefix's), empty when
// it was built without an installation in view.
std::string InstalledModulePath();

}  // namespace hostkit
