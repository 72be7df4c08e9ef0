// A loaded effect module.
#pragma once

#include <memory>
#include <string>

#include "kx_properties.h"
#include "kx_records.h"

namespace hostkit {

class Module {
 public:
  // Reads and validates the property list from the file, then loads the
  // library and looks up the entry point the list names.  Returns null with
  // the reason in `error` on any failure; no module code runs before the
  // property list has been accepted.
  static std::unique_ptr<Module> Load(const std::string& path, std::string* error);

  // A module linked into this process: its entry point and the property
  // list it declares (for fuzzers and benchmarks that want no loader).
  static std::unique_ptr<Module> FromEntry(KxEffectMainFn entry, const KxPropertyList& properties);

  ~Module();
  Module(const Module&) = delete;
  Module& operator=(const Module&) = delete;

  const std::string& path() const { return path_; }
  const KxPropertyList& properties() const { return properties_; }
  KxEffectMainFn entry() const { return entry_; }

 private:
  Module() = default;

  std::string path_;                // file the module was loaded from
  KxPropertyList properties_ = {};  // what the file declares
  void* library_ = nullptr;         // the loader's handle
  KxEffectMainFn entry_ = nullptr;  // the module's entry point
};

// The folder of the loaded file (program or library) that holds
// `address`, for a plug-in that looks for the module beside itself; "."
// when it cannot be told.
std::string FolderOf(const void* address);

}  // namespace hostkit
