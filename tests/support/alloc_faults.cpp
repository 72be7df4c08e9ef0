#include "alloc_faults.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace autocolor_test {
namespace {

std::atomic<int64_t> gCount{0};  // allocations since armed
std::atomic<int64_t> gNth{0};    // allocation that fails, 0 for none
std::atomic<bool> gFired{false};
std::atomic<bool> gCounting{true};  // allocations count now  // the failure has happened

bool ShouldFail() {
  const int64_t nth = gNth.load(std::memory_order_relaxed);
  if (nth == 0 || !gCounting.load(std::memory_order_relaxed)) return false;
  if (gCount.fetch_add(1, std::memory_order_relaxed) + 1 != nth) return false;
  gFired = true;
  return true;
}

void* Allocate(std::size_t size) {
  if (ShouldFail()) throw std::bad_alloc();
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}

void* AllocateAligned(std::size_t size, std::align_val_t align) {
  if (ShouldFail()) throw std::bad_alloc();
  const std::size_t a = static_cast<std::size_t>(align);
  if (void* p = std::aligned_alloc(a, (size + a - 1) / a * a)) return p;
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
void CountAllocations(bool on) {
  gCounting = on;
}

}  // namespace autocolor_test

using autocolor_test::Allocate;
using autocolor_test::AllocateAligned;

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
  std::free(p);
}
void operator delete[](void* p) noexcept {
  std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
  std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
  std::free(p);
}
void operator delete(void* p, std::align_val_t) noexcept {
  std::free(p);
}
void operator delete[](void* p, std::align_val_t) noexcept {
  std::free(p);
}
void operator delete(void* p, std::size_t, std::align_val_t) noexcept {
  std::free(p);
}
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept {
  std::free(p);
}
