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

// The folder part of a file's path: "/" for a file at the root, "." for
// a bare name.
std::string FolderOfPath(const std::string& path) {
  const size_t slash = path.find_last_of(
#if defined(_WIN32)
      "/\\"
#else
      "/"
#endif
  );
  if (slash == std::string::npos) return ".";
  return slash == 0 ? path.substr(0, 1) : path.substr(0, slash);
}

}  // namespace

std::string FolderOf(const void* address) {
#if defined(_WIN32)
  HMODULE library = nullptr;
  if (!GetModuleHandleExW(
          GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
          static_cast<LPCWSTR>(address), &library))
    return ".";
  wchar_t wide[MAX_PATH];
  const DWORD length = GetModuleFileNameW(library, wide, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return ".";
  const int count =
      WideCharToMultiByte(CP_UTF8, 0, wide, int(length), nullptr, 0, nullptr, nullptr);
  std::string path(size_t(count > 0 ? count : 0), '\0');
  if (count > 0)
    WideCharToMultiByte(CP_UTF8, 0, wide, int(length), &path[0], count, nullptr, nullptr);
  return path.empty() ? "." : FolderOfPath(path);
#else
  Dl_info info = {};
  if (!dladdr(address, &info) || !info.dli_fname) return ".";
  return FolderOfPath(info.dli_fname);
#endif
}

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
