// Out-of-memory on demand and live-memory accounting for the Windows module
// (the alloc_faults.h interface, in the Windows test programs in place of
// alloc_faults.cpp).
//
// On Linux the module takes operator new from the process, so replacing it in
// the test program reaches the module's allocations too.  A Windows DLL is
// linked with its own copy of the C++ runtime and nothing the test program
// defines can replace its operator new.  What the DLL does share is the C
// library: its operator new ends in msvcrt's malloc, called through the DLL's
// import table.  So this file points the module's imports of malloc, calloc,
// realloc and free at functions of its own: malloc returns null for the n-th
// call once armed (the DLL's operator new then throws std::bad_alloc exactly
// as on a real shortage), and all four keep the count of live bytes, sized
// with _msize.  Only the module's memory is seen; the test program's own is
// left alone.
//
// The hooks go in when the test program starts, by loading the module once
// (kept loaded, so hostkit's later load finds it at the same place) before
// any of its commands has run; the C runtime's own start-up allocations are
// the only ones they miss.
#include <windows.h>

#include <malloc.h>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "alloc_fault_plan.h"
#include "alloc_faults.h"

namespace autocolor_test {
namespace {

using MallocFn = void* (*)(size_t);
using CallocFn = void* (*)(size_t, size_t);
using ReallocFn = void* (*)(void*, size_t);
using FreeFn = void (*)(void*);

// The C library's functions whose import-table entries we replaced.
MallocFn gMalloc = nullptr;
CallocFn gCalloc = nullptr;
ReallocFn gRealloc = nullptr;
FreeFn gFree = nullptr;

bool ShouldFail() {
  return alloc_plan::CountAndCheckFailure();
}

int64_t BlockSize(void* p) {
  return p ? int64_t(_msize(p)) : 0;
}

void* ModuleMalloc(size_t size) {
  if (ShouldFail()) return nullptr;
  void* p = gMalloc(size);
  alloc_plan::AddLiveBytes(BlockSize(p));
  return p;
}

void* ModuleCalloc(size_t count, size_t size) {
  void* p = gCalloc(count, size);
  alloc_plan::AddLiveBytes(BlockSize(p));
  return p;
}

void* ModuleRealloc(void* old, size_t size) {
  const int64_t before = BlockSize(old);
  void* p = gRealloc(old, size);
  if (p || size == 0) alloc_plan::AddLiveBytes(BlockSize(p) - before);
  return p;
}

void ModuleFree(void* p) {
  alloc_plan::AddLiveBytes(-BlockSize(p));
  gFree(p);
}

[[noreturn]] void Fail(const std::string& why) {
  std::fprintf(stderr, "alloc_faults: %s\n", why.c_str());
  std::abort();
}

// The import-table slot through which `module` calls msvcrt's `function`.
ULONGLONG* ImportSlot(HMODULE module, const char* function) {
  auto* base = reinterpret_cast<uint8_t*>(module);
  const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
  const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS64*>(base + dos->e_lfanew);
  const IMAGE_DATA_DIRECTORY& imports =
      nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
  auto* library = reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(base + imports.VirtualAddress);
  for (; library->Name; ++library) {
    if (_stricmp(reinterpret_cast<const char*>(base + library->Name), "msvcrt.dll") != 0) continue;
    auto* names = reinterpret_cast<const IMAGE_THUNK_DATA64*>(base + library->OriginalFirstThunk);
    auto* slots = reinterpret_cast<IMAGE_THUNK_DATA64*>(base + library->FirstThunk);
    for (; names->u1.AddressOfData; ++names, ++slots) {
      if (IMAGE_SNAP_BY_ORDINAL64(names->u1.Ordinal)) continue;
      const auto* byName =
          reinterpret_cast<const IMAGE_IMPORT_BY_NAME*>(base + names->u1.AddressOfData);
      if (std::strcmp(reinterpret_cast<const char*>(byName->Name), function) == 0)
        return &slots->u1.Function;
    }
  }
  Fail(std::string("the module does not import ") + function + " from msvcrt.dll");
}

// Points the module's import of `function` at `hook`; `original` receives
// what it pointed at.
template <typename Fn>
void Hook(HMODULE module, const char* function, Fn hook, Fn* original) {
  ULONGLONG* slot = ImportSlot(module, function);
  DWORD protection = 0;
  if (!VirtualProtect(slot, sizeof *slot, PAGE_READWRITE, &protection))
    Fail("cannot make the import table writable");
  *original = reinterpret_cast<Fn>(*slot);
  *slot = reinterpret_cast<ULONGLONG>(hook);
  VirtualProtect(slot, sizeof *slot, protection, &protection);
}

bool InstallHooks() {
  const std::string path = AUTOCOLOR_MODULE_PATH;
  std::wstring wide(path.begin(), path.end());
  HMODULE module = LoadLibraryW(wide.c_str());  // kept loaded until the process ends
  if (!module) Fail("cannot load " + path);
  Hook(module, "malloc", &ModuleMalloc, &gMalloc);
  Hook(module, "calloc", &ModuleCalloc, &gCalloc);
  Hook(module, "realloc", &ModuleRealloc, &gRealloc);
  Hook(module, "free", &ModuleFree, &gFree);
  return true;
}

[[maybe_unused]] const bool gHooksInstalled = InstallHooks();

}  // namespace

}  // namespace autocolor_test
