#include "alloc_faults.h"
#include "alloc_fault_plan.h"

#include <malloc.h>
#include <cstdlib>
#include <new>

namespace autocolor_test {
namespace {

using alloc_plan::AddLiveBytes;

void* Track(void* p) {
  AddLiveBytes(int64_t(malloc_usable_size(p)));
  return p;
}

void Release(void* p) noexcept {
  if (!p) return;
  AddLiveBytes(-int64_t(malloc_usable_size(p)));
  std::free(p);
}

bool ShouldFail() {
  return alloc_plan::CountAndCheckFailure();
}

void* Allocate(std::size_t size) {
  if (ShouldFail()) throw std::bad_alloc();
  if (void* p = std::malloc(size ? size : 1)) return Track(p);
  throw std::bad_alloc();
}

void* AllocateAligned(std::size_t size, std::align_val_t align) {
  if (ShouldFail()) throw std::bad_alloc();
  const std::size_t a = static_cast<std::size_t>(align);
  if (void* p = std::aligned_alloc(a, (size + a - 1) / a * a)) return Track(p);
  throw std::bad_alloc();
}

}  // namespace

}  // namespace autocolor_test

using autocolor_test::Allocate;
using autocolor_test::AllocateAligned;
using autocolor_test::Release;

void* operator new(std::size_t size) {
  return Allocate(size);
}
void* operator new[](std::size_t size) {
  return Allocate(size);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  try {
    return Allocate(size);
  } catch (...) {
    return nullptr;
  }
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  try {
    return Allocate(size);
  } catch (...) {
    return nullptr;
  }
}
void* operator new(std::size_t size, std::align_val_t a) {
  return AllocateAligned(size, a);
}
void* operator new[](std::size_t size, std::align_val_t a) {
  return AllocateAligned(size, a);
}
void operator delete(void* p) noexcept {
  Release(p);
}
void operator delete[](void* p) noexcept {
  Release(p);
}
void operator delete(void* p, std::size_t) noexcept {
  Release(p);
}
void operator delete[](void* p, std::size_t) noexcept {
  Release(p);
}
void operator delete(void* p, std::align_val_t) noexcept {
  Release(p);
}
void operator delete[](void* p, std::align_val_t) noexcept {
  Release(p);
}
void operator delete(void* p, std::size_t, std::align_val_t) noexcept {
  Release(p);
}
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept {
  Release(p);
}
