#include "alloc_fault_plan.h"

#include <atomic>

#include "alloc_faults.h"

namespace autocolor_test {
namespace {

std::atomic<int64_t> gCount{0};      // allocations since armed
std::atomic<int64_t> gNth{0};        // allocation that fails, 0 for none
std::atomic<bool> gFired{false};     // the failure has happened
std::atomic<bool> gCounting{true};   // allocations count now
std::atomic<int64_t> gLiveBytes{0};  // bytes handed out and not yet freed

}  // namespace

namespace alloc_plan {

bool CountAndCheckFailure() {
  const int64_t nth = gNth.load(std::memory_order_relaxed);
  if (nth == 0 || !gCounting.load(std::memory_order_relaxed)) return false;
  if (gCount.fetch_add(1, std::memory_order_relaxed) + 1 != nth) return false;
  gFired = true;
  return true;
}

void AddLiveBytes(int64_t delta) {
  gLiveBytes.fetch_add(delta, std::memory_order_relaxed);
}

}  // namespace alloc_plan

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
