#include "hostkit/module.h"

#if defined(_WIN32)
#include <windows.h>

#include "pe_resources.h"
#else
#include <dlfcn.h>
#endif

#include "hostkit/property_list.h"

namespace hostkit {
namespace {

// The system's loader: a library opened for execution (which runs its
// initialisation), a symbol looked up in it, the library closed.
#if defined(_WIN32)
void* OpenLibrary(const std::string& path, std::string* error) {
  HMODULE library = LoadLibraryW(WidePath(path).c_str());
  if (!library && error) *error = path + ": cannot load: " + LastErrorText();
  return library;
}
void* FindSymbol(void* library, const char* name) {
  return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(library), name));
}
void CloseLibrary(void* library) {
  FreeLibrary(static_cast<HMODULE>(library));
}
#else
void* OpenLibrary(const std::string& path, std::string* error) {
  void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!library && error) *error = dlerror();
  return library;
}
void* FindSymbol(void* library, const char* name) {
  return dlsym(library, name);
}
void CloseLibrary(void* library) {
  dlclose(library);
}
#endif

}  // namespace

std::unique_ptr<Module> Module::Load(const std::string& path, std::string* error) {
  auto properties = ReadPropertyList(path, error);
  if (!properties) return nullptr;
  std::unique_ptr<Module> module(new Module);  // private constructor
  module->path_ = path;
  module->properties_ = *properties;
  module->library_ = OpenLibrary(path, error);
  if (!module->library_) return nullptr;
  void* entry = FindSymbol(module->library_, module->properties_.entryPoint);
  if (!entry) {
    if (error) *error = path + ": no entry point " + module->properties_.entryPoint;
    return nullptr;
  }
  module->entry_ = reinterpret_cast<KxEffectMainFn>(entry);
  return module;
}

Module::~Module() {
  if (library_) CloseLibrary(library_);
}

}  // namespace hostkit
