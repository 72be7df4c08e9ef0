#include "alloc_faults.h"

#include <malloc.h>
#include <atomic>
#include <cstdlib>
#include <new>

namespace autocolor_test {
namespace {

std::atomic<int64_t> gCount{0};  // allocations since armed
std::atomic<int64_t> gNth{0};    // allocation that fails, 0 for none
std::atomic<bool> gFired{false};
std::atomic<bool> gCounting{true};   // allocations count now
std::atomic<int64_t> gLiveBytes{0};  // bytes handed out and not yet freed

void* Track(void* p) {
  gLiveBytes.fetch_add(int64_t(malloc_usable_size(p)), std::memory_order_relaxed);
  return p;
}

void Release(void* p) noexcept {
  if (!p) return;
  gLiveBytes.fetch_sub(int64_t(malloc_usable_size(p)), std::memory_order_relaxed);
  std::free(p);
}  // the failure has happened

bool ShouldFail() {
  const int64_t nth = gNth.load(std::memory_order_relaxed);
  if (nth == 0 || !gCounting.load(std::memory_order_relaxed)) return false;
  if (gCount.fetch_add(1, std::memory_order_relaxed) + 1 != nth) return false;
  gFired = true;
  return true;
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

void FailNthAllocation(int64_t nth) {
  gCount = 0;
  gFired = false;
  gNth = nth;
}

int64_t AllocationsSinceArmed() {
  return gCount;
}
bool AllocationFailureFired() {
  return gFired;
}
int64_t LiveAllocatedBytes() {
  return gLiveBytes;
}
void CountAllocations(bool on) {
  gCounting = on;
}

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
