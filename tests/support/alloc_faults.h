// Out-of-memory on demand: the test process replaces the global allocation
// functions, so the n-th allocation from now (the module's included: it
// takes operator new from the process) throws std::bad_alloc.  Link
// alloc_faults.cpp into a test binary to use it.
#pragma once

#include <cstdint>

namespace autocolor_test {

// The `nth` allocation from now (1-based) throws; 0 disarms.
void FailNthAllocation(int64_t nth);
// Allocations counted since the last FailNthAllocation.
int64_t AllocationsSinceArmed();
// Whether the armed failure has happened.
bool AllocationFailureFired();
// Bytes allocated through operator new and not yet freed, process-wide.
int64_t LiveAllocatedBytes();

// Allocations are counted (and can fail) only while this is on; it is on
// from the start.
void CountAllocations(bool on);

}  // namespace autocolor_test
